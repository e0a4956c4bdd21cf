import { action, makeObservable, observable } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import { baseNameOfPath, pathsEqual } from './paths';
import { createEmptyScore, importScoreBytes, importScoreBytesWithEncoding, serializeScoreJson, parseScoreJson, type Score } from './scoreModel';
import type { ScoreSource } from './scoreSource';
import { readScoreAheadInWorker } from './renderReplyFence';
import { buildScoreLoadOptions, loadEmptyScoreIntoView, loadScoreIntoView, type ScoreViewApi } from './scoreView';
import type { TabViewState } from './tabViewState';

export type TabPayload = { type: 'empty'; scoreTitle: string } | { type: 'buffer'; buffer: Uint8Array };

export interface ProjectTab {
  id: string;
  label: string;
  payload: TabPayload;
  sourcePath?: string;
  isDirty: boolean;
  dirtySinceAutosave: boolean;
  cachedScoreJson?: string;
  viewState?: TabViewState;
  // Set when none of alphaTab's importers read the tab's bytes: the tab shows the failure instead
  // of a score and is never cached, drafted or saved.
  loadError?: string;
}

export interface PendingLoadAnalytics {
  startedAt: number;
  byteLength: number;
  fileName: string;
}

export interface RecoveryDraft {
  id: string;
  label: string;
  sourcePath?: string;
  scoreJson: string;
  viewState?: TabViewState;
}

function importErrorText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.trim() || 'unknown error';
}

function now(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now();
}

export class ProjectTabsStore {
  tabs: ProjectTab[] = [];
  // Absent is null here, as the root store compares these with null.
  activeTabId: string | null = null;
  pendingViewStateRestoreTabId: string | null = null;
  pendingScoreBaselineTabId: string | null = null;
  pendingLoadAnalyticsByTabId = new Map<string, PendingLoadAnalytics>();
  tabApi: ScoreViewApi | undefined = undefined;
  // Raised on every load into the bound instance, so views reading whether it has a score update.
  loadVersion = 0;
  onBeforeActiveTabChange: ((tabId: string) => void) | undefined = undefined;
  onTabSavedListener: ((tabId: string) => void) | undefined = undefined;
  onTabClosedListener: ((tabId: string) => void) | undefined = undefined;

  // Scores already read from a tab's bytes when it was added, so the first load does not read twice;
  // with what they were read from (for the render worker) and the settings they were read with.
  private readonly importedScores = new Map<string, { score: Score; source: ScoreSource; settings: alphaTab.Settings }>();
  private readonly givenIds = new Set<string>();
  private readonly clock: () => number;

  constructor(options: { clock?: () => number } = {}) {
    this.clock = options.clock ?? Date.now;
    makeObservable<ProjectTabsStore, 'leave' | 'appendTab' | 'markPendingTabLoad'>(this, {
      tabs: observable,
      activeTabId: observable,
      pendingViewStateRestoreTabId: observable,
      pendingScoreBaselineTabId: observable,
      pendingLoadAnalyticsByTabId: observable,
      tabApi: observable.ref,
      loadVersion: observable,
      onBeforeActiveTabChange: observable.ref,
      onTabSavedListener: observable.ref,
      onTabClosedListener: observable.ref,
      bindTabApi: action.bound,
      setActiveTabLifecycleHooks: action.bound,
      setAutosaveHooks: action.bound,
      addEmptyTab: action.bound,
      addBufferTab: action.bound,
      addRecoveryTab: action.bound,
      setActiveTab: action.bound,
      closeTab: action.bound,
      markActiveTabDirty: action.bound,
      markTabSaved: action.bound,
      persistActiveTabScore: action.bound,
      consumePendingLoadAnalytics: action.bound,
      clearPendingViewStateRestore: action.bound,
      clearPendingScoreBaseline: action.bound,
      applyActiveToApi: action.bound,
      persistTabScore: action.bound,
      leave: action,
      appendTab: action,
      markPendingTabLoad: action,
    });
  }

  get activeTab(): ProjectTab | undefined {
    return this.tabs.find((tab) => tab.id === this.activeTabId);
  }

  get hasActiveScoreTab(): boolean {
    void this.loadVersion;
    const tab = this.activeTab;
    return !!tab && !tab.loadError && !!this.tabApi?.score;
  }

  get canSaveActiveTab(): boolean {
    return !!this.activeTab?.isDirty && this.hasActiveScoreTab;
  }

  isTabLoadFailed(id: string): boolean {
    return !!this.tabs.find((tab) => tab.id === id)?.loadError;
  }

  // Ids come from the millisecond clock; a counter keeps two tabs of the same millisecond apart, and
  // an id once given is never given again in this page, even after its tab closed.
  newTabId(): string {
    const base = `tab-${this.clock()}`;
    let id = base;
    for (let n = 1; this.givenIds.has(id) || this.tabs.some((tab) => tab.id === id); n++) id = `${base}-${n}`;
    this.givenIds.add(id);
    return id;
  }

  bindTabApi(api: ScoreViewApi | undefined): void {
    this.tabApi = api;
    if (api && this.activeTab) this.applyActiveToApi(api);
  }

  setActiveTabLifecycleHooks(callback: ((tabId: string) => void) | undefined): void {
    this.onBeforeActiveTabChange = callback;
  }

  setAutosaveHooks(hooks: { onTabSaved?: (id: string) => void; onTabClosed?: (id: string) => void }): void {
    this.onTabSavedListener = hooks.onTabSaved;
    this.onTabClosedListener = hooks.onTabClosed;
  }

  addEmptyTab(title: string): string {
    this.leave();
    const id = this.newTabId();
    this.appendTab({ id, label: title, payload: { type: 'empty', scoreTitle: title }, isDirty: false, dirtySinceAutosave: false });
    this.activeTabId = id;
    this.markPendingTabLoad(id);
    this.startLoadAnalytics(id, 0, title);
    this.applyToBoundApi();
    return id;
  }

  /**
   * Opens the bytes in a tab (or shows the tab that already has the file). `importBytes` are the
   * same score ready for a quicker import (storedArchiveForImport); the tab keeps `data`.
   */
  addBufferTab(data: Uint8Array | ArrayBuffer, name: string, path?: string, importBytes?: Uint8Array): boolean {
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
    const fileName = name.trim() || name;
    const sourcePath = path?.trim() || undefined;
    const label = (sourcePath && baseNameOfPath(sourcePath)) || fileName;
    if (sourcePath) {
      const open = this.tabs.find((tab) => tab.sourcePath !== undefined && pathsEqual(tab.sourcePath, sourcePath));
      if (open) {
        this.setActiveTab(open.id);
        return false;
      }
    }
    const active = this.activeTab;
    let id: string;
    if (active && active.payload.type === 'empty' && !active.isDirty) {
      id = active.id;
      this.onBeforeActiveTabChange?.(id);
      active.label = label;
      active.payload = { type: 'buffer', buffer: bytes };
      active.sourcePath = sourcePath;
      active.isDirty = false;
      active.dirtySinceAutosave = false;
      active.cachedScoreJson = undefined;
      active.viewState = undefined;
      active.loadError = undefined;
    } else {
      this.leave();
      id = this.newTabId();
      this.appendTab({ id, label, payload: { type: 'buffer', buffer: bytes }, sourcePath, isDirty: false, dirtySinceAutosave: false });
      this.activeTabId = id;
    }
    this.readTabBytes(id, bytes, undefined, importBytes);
    this.markPendingTabLoad(id);
    this.startLoadAnalytics(id, bytes.byteLength, fileName);
    this.applyToBoundApi();
    return true;
  }

  addRecoveryTab(draft: RecoveryDraft): string {
    const wanted = draft.id.trim();
    const id = wanted && !this.tabs.some((tab) => tab.id === wanted) ? wanted : this.newTabId();
    this.givenIds.add(id);
    this.leave();
    this.appendTab({
      id,
      label: (draft.sourcePath && baseNameOfPath(draft.sourcePath)) || draft.label,
      payload: { type: 'empty', scoreTitle: draft.label },
      sourcePath: draft.sourcePath,
      isDirty: true,
      dirtySinceAutosave: true,
      cachedScoreJson: draft.scoreJson,
      viewState: draft.viewState,
    });
    if (!this.activeTabId) {
      this.activeTabId = id;
      this.markPendingTabLoad(id);
      this.applyToBoundApi();
    }
    return id;
  }

  setActiveTab(id: string): void {
    if (id === this.activeTabId || !this.tabs.some((tab) => tab.id === id)) return;
    this.leave();
    this.activeTabId = id;
    this.markPendingTabLoad(id);
    this.applyToBoundApi();
  }

  closeTab(id: string): void {
    const index = this.tabs.findIndex((tab) => tab.id === id);
    if (index < 0) return;
    this.tabs.splice(index, 1);
    this.pendingLoadAnalyticsByTabId.delete(id);
    this.importedScores.delete(id);
    this.onTabClosedListener?.(id);
    if (this.activeTabId !== id) return;
    if (this.tabs.length === 0) {
      this.activeTabId = null;
      this.pendingViewStateRestoreTabId = null;
      this.pendingScoreBaselineTabId = null;
      return;
    }
    const next = this.tabs[Math.min(index, this.tabs.length - 1)];
    this.activeTabId = next.id;
    this.markPendingTabLoad(next.id);
    this.applyToBoundApi();
  }

  markActiveTabDirty(): void {
    const tab = this.activeTab;
    if (!tab || tab.loadError) return;
    tab.isDirty = true;
    tab.dirtySinceAutosave = true;
  }

  markTabSaved(id: string, path: string, bytes: Uint8Array): void {
    const tab = this.tabs.find((t) => t.id === id);
    if (!tab) return;
    tab.sourcePath = path;
    tab.isDirty = false;
    tab.dirtySinceAutosave = false;
    tab.payload = { type: 'buffer', buffer: bytes };
    tab.cachedScoreJson = undefined;
    tab.loadError = undefined;
    const base = baseNameOfPath(path);
    if (base) tab.label = base;
    this.onTabSavedListener?.(id);
  }

  persistActiveTabScore(): void {
    const api = this.tabApi;
    if (api?.score && this.activeTabId) this.persistTabScore(this.activeTabId, api.score, api.settings);
  }

  persistTabScore(id: string, score: Score, settings: alphaTab.Settings): void {
    const tab = this.tabs.find((t) => t.id === id);
    // What the view holds for a failed tab is not its score; caching it would save another score
    // (or an empty page) under the tab's file.
    if (!tab || tab.loadError) return;
    tab.cachedScoreJson = serializeScoreJson(score, settings);
    if (tab.sourcePath) {
      const base = baseNameOfPath(tab.sourcePath);
      if (base) tab.label = base;
    } else {
      const title = (score.title ?? '').trim();
      if (title) tab.label = title;
    }
  }

  /**
   * The tab's score as its last load put it into the view, written out again from what that load
   * read (the tab's cached score, its empty page or its file's bytes); null for a failed tab.
   */
  loadedScoreJson(id: string, settings: alphaTab.Settings): string | null {
    const tab = this.tabs.find((t) => t.id === id);
    if (!tab || tab.loadError) return null;
    if (tab.cachedScoreJson) return tab.cachedScoreJson;
    if (tab.payload.type === 'empty') return serializeScoreJson(createEmptyScore(settings, tab.payload.scoreTitle), settings);
    try {
      return serializeScoreJson(importScoreBytes(tab.payload.buffer, settings), settings);
    } catch {
      return null;
    }
  }

  hasPendingLoadAnalytics(id: string | null | undefined): boolean {
    return !!id && this.pendingLoadAnalyticsByTabId.has(id);
  }

  consumePendingLoadAnalytics(id: string): PendingLoadAnalytics | undefined {
    const record = this.pendingLoadAnalyticsByTabId.get(id);
    this.pendingLoadAnalyticsByTabId.delete(id);
    return record;
  }

  clearPendingViewStateRestore(): void {
    this.pendingViewStateRestoreTabId = null;
  }

  clearPendingScoreBaseline(): void {
    this.pendingScoreBaselineTabId = null;
  }

  applyActiveToApi(api: ScoreViewApi | undefined): void {
    const tab = this.activeTab;
    if (!api || !tab) return;
    api.stop();
    const tick =
      typeof tab.viewState?.playbackTick === 'number' && Number.isFinite(tab.viewState.playbackTick)
        ? tab.viewState.playbackTick
        : 0;
    this.bumpLoadVersion();
    if (tab.cachedScoreJson) {
      const json = tab.cachedScoreJson;
      // The view's render worker reads the same score JSON meanwhile.
      const readAhead = readScoreAheadInWorker(api, { kind: 'json', json }, api.settings);
      const score = parseScoreJson(json, api.settings);
      const source: ScoreSource = readAhead ? { kind: 'prepared', key: readAhead, encoding: api.settings.importer.encoding } : { kind: 'json', json };
      loadScoreIntoView(api, score, buildScoreLoadOptions(score, tab.viewState?.selectedTrackIndexes, tick), source);
      return;
    }
    if (tab.payload.type === 'empty') {
      loadEmptyScoreIntoView(api, tab.payload.scoreTitle);
      api.tickPosition = tick;
      return;
    }
    let imported = this.importedScores.get(tab.id);
    this.importedScores.delete(tab.id);
    if (!imported && !tab.loadError) {
      this.readTabBytes(tab.id, tab.payload.buffer, api.settings, undefined, api);
      imported = this.importedScores.get(tab.id);
      this.importedScores.delete(tab.id);
    }
    if (!imported) {
      // An empty page replaces the previous tab's score; the view shows the tab's failure text.
      loadEmptyScoreIntoView(api, tab.label);
      return;
    }
    const { score } = imported;
    // The render worker reads the file again only with the settings the score was read with.
    const source = imported.settings === api.settings ? imported.source : undefined;
    loadScoreIntoView(api, score, { renderTrackArrayIndexes: score.tracks.length > 0 ? [0] : [] }, source);
    api.tickPosition = tick;
  }

  private readTabBytes(
    id: string,
    bytes: Uint8Array,
    settings = this.tabApi?.settings ?? new alphaTab.Settings(),
    importBytes?: Uint8Array,
    api: ScoreViewApi | undefined = this.tabApi,
  ) {
    const tab = this.tabs.find((t) => t.id === id);
    try {
      let read = importBytes ?? bytes;
      // The view's render worker reads the same bytes meanwhile.
      const readAhead = api ? readScoreAheadInWorker(api, { kind: 'bytes', bytes: read }, settings) : null;
      let imported: { score: Score; encoding: string };
      try {
        imported = importScoreBytesWithEncoding(read, settings);
      } catch (error) {
        // The file itself is what a refusal is told about.
        if (read === bytes) throw error;
        read = bytes;
        imported = importScoreBytesWithEncoding(bytes, settings);
      }
      const { score, encoding } = imported;
      const source: ScoreSource =
        readAhead && read === (importBytes ?? bytes) ? { kind: 'prepared', key: readAhead, encoding } : { kind: 'bytes', bytes: read, encoding };
      this.importedScores.set(id, { score, source, settings });
      if (tab) tab.loadError = undefined;
      return score;
    } catch (error) {
      this.importedScores.delete(id);
      if (tab) tab.loadError = importErrorText(error);
      return undefined;
    }
  }

  private bumpLoadVersion = action(() => {
    this.loadVersion += 1;
  });

  private applyToBoundApi(): void {
    if (this.tabApi) this.applyActiveToApi(this.tabApi);
  }

  private leave(): void {
    if (this.activeTabId) this.onBeforeActiveTabChange?.(this.activeTabId);
    this.persistActiveTabScore();
  }

  private appendTab(tab: ProjectTab): void {
    this.tabs.push(tab);
  }

  private markPendingTabLoad(id: string): void {
    this.pendingViewStateRestoreTabId = id;
    this.pendingScoreBaselineTabId = id;
  }

  private startLoadAnalytics(id: string, byteLength: number, fileName: string): void {
    this.pendingLoadAnalyticsByTabId.set(id, { startedAt: now(), byteLength, fileName });
  }
}
