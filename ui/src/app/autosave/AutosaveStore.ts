// Drafts of the scores with changes, written into autosave.json a moment after each burst of edits
// (and at the latest at the interval) with a mark that a run is in progress; a start that finds
// the mark still set offers the drafts back. Only the main
// window has tabs, so only it opens and writes the file: another window's copy of the file would
// be older than the main window's, and writing it would revive or drop the main window's drafts.
import { action, makeObservable, observable, runInAction, toJS, when } from 'mobx';
import { prodLog } from '../../native/frontendLog';
import { getAppBuild } from '../info/appInfo';
import { i18n } from '../i18n/i18n';
import type { WindowKind } from '../boot/windowKind';
import { captureTabViewState, type ViewStateEditor, type ViewStateTrackList } from '../../score/tabViewState';
import type { ProjectTabsStore } from '../../score/ProjectTabsStore';
import { openSettingsFile, type OpenSettingsFile, type SettingsFileHandle } from '../../settings/settingsFile';
import {
  AUTOSAVE_FILE,
  AUTOSAVE_KEY,
  AUTOSAVE_VERSION,
  buildNumberOf,
  emptyAutosaveData,
  intervalMsOf,
  readAutosaveData,
  type AutosaveData,
  type AutosaveDraft,
} from './autosaveData';

export const AUTOSAVE_UNAVAILABLE_KEY = 'toast.warning.autosaveUnavailable';

/**
 * How long the edits rest before their draft is written: long enough that a burst of typing makes
 * one write, short enough that a crash soon after loses nothing.
 */
export const AUTOSAVE_QUIET_MS = 2000;

/** A draft owed after a burst waits at most this long for the page to be idle. */
const QUIET_WRITE_IDLE_WAIT_MS = 1000;

export interface AutosaveRoot {
  readonly windowKind: WindowKind;
  readonly userSettings: { readonly settings: { autoSaveEnabled: boolean; autosaveIntervalMinutes: number } };
  readonly projectTabs: Pick<ProjectTabsStore, 'tabs' | 'activeTab' | 'tabApi' | 'persistActiveTabScore' | 'addRecoveryTab' | 'setActiveTab'>;
  readonly editor: ViewStateEditor;
  readonly trackList: ViewStateTrackList;
  readonly toast: { warning(message: string): unknown };
  readonly bootstrap: { readonly isReady: boolean };
}

export interface AutosaveOptions {
  openFile?: OpenSettingsFile;
  /** Milliseconds since the epoch. */
  now?: () => number;
  appBuild?: string;
  /** How long the edits rest before a draft is written; AUTOSAVE_QUIET_MS unless a test says. */
  quietMs?: number;
}

// Runs `task` once the page is idle, at the latest after `timeout` ms; answers a cancel.
function whenIdle(task: () => void, timeout: number): () => void {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  if (typeof idle === 'function') {
    const id = idle(task, { timeout });
    return () => (globalThis as unknown as { cancelIdleCallback(id: number): void }).cancelIdleCallback(id);
  }
  const id = setTimeout(task, 0);
  return () => clearTimeout(id);
}

export class AutosaveStore {
  store: SettingsFileHandle | undefined = undefined;
  data: AutosaveData = emptyAutosaveData();
  timerId: ReturnType<typeof setInterval> | undefined = undefined;
  isWriting = false;
  isInitialized = false;
  pendingRecoveryDrafts: AutosaveDraft[] = [];
  isRecoveryModalOpen = false;

  private readonly openFile: OpenSettingsFile;
  private readonly now: () => number;
  private readonly buildNumber: number;
  private initRun: Promise<void> | null = null;
  private initFailed = false;
  private unavailableReported = false;
  private readonly quietMs: number;
  private quietWrite: (() => void) | null = null;

  constructor(
    private readonly root: AutosaveRoot,
    options: AutosaveOptions = {},
  ) {
    this.openFile = options.openFile ?? openSettingsFile;
    this.now = options.now ?? Date.now;
    this.buildNumber = buildNumberOf(options.appBuild ?? getAppBuild());
    this.quietMs = options.quietMs ?? AUTOSAVE_QUIET_MS;
    makeObservable(this, {
      store: observable.ref,
      data: observable.ref,
      timerId: observable.ref,
      isWriting: observable,
      isInitialized: observable,
      pendingRecoveryDrafts: observable.ref,
      isRecoveryModalOpen: observable,
      start: action.bound,
      stop: action.bound,
      syncTimer: action.bound,
      openRecoveryModal: action.bound,
    });
    this.init = this.init.bind(this);
    this.tick = this.tick.bind(this);
    this.persist = this.persist.bind(this);
    this.clearDraft = this.clearDraft.bind(this);
    this.onGracefulQuit = this.onGracefulQuit.bind(this);
    this.writeDraftsNow = this.writeDraftsNow.bind(this);
    this.restorePendingRecovery = this.restorePendingRecovery.bind(this);
    this.discardPendingRecovery = this.discardPendingRecovery.bind(this);
  }

  get hasPendingRecovery(): boolean {
    return this.pendingRecoveryDrafts.length > 0;
  }

  get shouldRun(): boolean {
    return this.root.userSettings.settings.autoSaveEnabled;
  }

  private get isMainWindow(): boolean {
    return this.root.windowKind === 'main';
  }

  resolveIntervalMs(): number {
    return intervalMsOf(this.root.userSettings.settings.autosaveIntervalMinutes);
  }

  /**
   * Opens the file, decides what to offer back and marks the run as open. A failure leaves the
   * store closed and is told once; the next tick tries again.
   */
  init(): Promise<void> {
    if (this.isInitialized || !this.isMainWindow) return Promise.resolve();
    this.initRun ??= this.load().finally(() => {
      this.initRun = null;
    });
    return this.initRun;
  }

  private async load(): Promise<void> {
    try {
      const store = await this.openFile(AUTOSAVE_FILE, { [AUTOSAVE_KEY]: emptyAutosaveData() });
      const stored = readAutosaveData(await store.get(AUTOSAVE_KEY));
      const unfinished = stored.sessionOpen;
      const kept: AutosaveDraft[] = [];
      for (const draft of Object.values(stored.drafts)) {
        const build = { tabId: draft.tabId, draftAppBuild: draft.appBuild, appBuild: this.buildNumber };
        if (stored.version !== AUTOSAVE_VERSION) {
          prodLog('autosave: skipping incompatible draft', { ...build, fileVersion: stored.version, expectedVersion: AUTOSAVE_VERSION });
          continue;
        }
        if (draft.appBuild !== this.buildNumber) prodLog('autosave: recovering draft from previous build', build);
        kept.push(draft);
      }
      const offered = unfinished ? kept : [];
      const data: AutosaveData = {
        version: AUTOSAVE_VERSION,
        sessionOpen: true,
        drafts: Object.fromEntries(offered.map((draft) => [draft.tabId, draft])),
      };
      // From this write on, a crash leaves the mark set.
      await write(store, data);
      this.initFailed = false;
      runInAction(() => {
        this.store = store;
        this.data = data;
        this.pendingRecoveryDrafts = offered;
        this.isInitialized = true;
      });
    } catch (error) {
      prodLog('autosave: init failed', error);
      this.initFailed = true;
      this.reportUnavailable();
    }
  }

  // One warning per run, shown once the window has booted so that it is seen.
  private reportUnavailable(): void {
    if (this.unavailableReported) return;
    this.unavailableReported = true;
    void when(() => this.root.bootstrap.isReady).then(() => this.root.toast.warning(i18n.t(AUTOSAVE_UNAVAILABLE_KEY)));
  }

  start(): void {
    this.stop();
    if (!this.shouldRun || !this.isMainWindow) return;
    this.timerId = setInterval(() => void this.tick(), this.resolveIntervalMs());
  }

  stop(): void {
    if (this.timerId === undefined) return;
    clearInterval(this.timerId);
    this.timerId = undefined;
  }

  syncTimer(): void {
    if (this.shouldRun) this.start();
    else this.stop();
  }

  /**
   * An edit of a tab's score: its draft is written once the edits have rested for a moment, off
   * the edit itself (the write takes the score out of the view, which costs on a long score). A
   * burst that never rests is still written at the interval.
   */
  noteEdit(): void {
    if (!this.isMainWindow || !this.shouldRun) return;
    this.cancelQuietWrite();
    let cancelIdle: (() => void) | null = null;
    const timer = setTimeout(() => {
      cancelIdle = whenIdle(() => {
        this.quietWrite = null;
        void this.writeAfterQuiet();
      }, QUIET_WRITE_IDLE_WAIT_MS);
    }, this.quietMs);
    this.quietWrite = () => {
      clearTimeout(timer);
      cancelIdle?.();
    };
  }

  private cancelQuietWrite(): void {
    this.quietWrite?.();
    this.quietWrite = null;
  }

  // A write already running took the tabs as they were when it began: the edits made since are
  // written once it has ended.
  private async writeAfterQuiet(): Promise<void> {
    if (this.isWriting) await when(() => !this.isWriting);
    await this.tick();
  }

  /** Writes a draft of every tab changed since its last one. */
  async tick(): Promise<void> {
    if (this.isWriting || !this.isMainWindow) return;
    // A start that could not open the file tries again; before the start nothing is opened here.
    if (!this.isInitialized && this.initFailed) await this.init();
    if (!this.isInitialized || this.isWriting || !this.shouldRun) return;
    const { projectTabs } = this.root;
    const changed = projectTabs.tabs.filter((tab) => tab.dirtySinceAutosave);
    if (changed.length === 0) return;
    const written: typeof changed = [];
    runInAction(() => {
      this.isWriting = true;
    });
    try {
      runInAction(() => {
        const active = projectTabs.activeTab;
        if (active && active.dirtySinceAutosave && projectTabs.tabApi?.score) {
          active.viewState = captureTabViewState(this.root.editor, this.root.trackList) ?? active.viewState;
          projectTabs.persistActiveTabScore();
        }
      });
      runInAction(() => {
        const drafts = { ...this.data.drafts };
        const savedAt = this.now();
        for (const tab of changed) {
          const scoreJson = tab.cachedScoreJson;
          if (!scoreJson) continue;
          written.push(tab);
          drafts[tab.id] = {
            tabId: tab.id,
            label: tab.label,
            sourcePath: tab.sourcePath ?? null,
            scoreJson,
            viewState: tab.viewState ? toJS(tab.viewState) : null,
            savedAt,
            appBuild: this.buildNumber,
          };
          // Cleared before the write so that a change made while it runs marks the tab again;
          // a failed write marks them all again below.
          tab.dirtySinceAutosave = false;
        }
        this.data = { ...this.data, drafts };
      });
      if (written.length > 0) await this.persist();
    } catch (error) {
      prodLog('autosave: tick failed', error);
      // The drafts did not reach the file: the next tick writes these tabs again.
      runInAction(() => {
        for (const tab of written) tab.dirtySinceAutosave = true;
      });
    } finally {
      runInAction(() => {
        this.isWriting = false;
      });
    }
  }

  async persist(): Promise<void> {
    if (this.store) await write(this.store, this.data);
  }

  /** Drops a tab's draft once the tab was saved or closed. */
  async clearDraft(tabId: string): Promise<void> {
    if (!(tabId in this.data.drafts)) return;
    runInAction(() => {
      const drafts = Object.fromEntries(Object.entries(this.data.drafts).filter(([id]) => id !== tabId));
      this.data = { ...this.data, drafts };
      this.pendingRecoveryDrafts = this.pendingRecoveryDrafts.filter((draft) => draft.tabId !== tabId);
    });
    try {
      await this.persist();
    } catch (error) {
      prodLog('autosave: clear draft failed', error);
    }
  }

  /**
   * The session ends under the page (a logout, the system's SIGTERM): every tab changed since its
   * last draft gets one now, without waiting for its edits to rest, and the file keeps saying the
   * run did not end, so that the next start offers the drafts back. With autosave off nothing is
   * written, as at any other time.
   */
  async writeDraftsNow(): Promise<void> {
    if (!this.isMainWindow) return;
    this.cancelQuietWrite();
    // A write under way took the tabs as they were when it began.
    if (this.isWriting) await when(() => !this.isWriting);
    await this.tick();
  }

  /** The normal end of a run: no drafts, and the file says the run ended. */
  async onGracefulQuit(): Promise<void> {
    this.stop();
    this.cancelQuietWrite();
    runInAction(() => {
      this.data = emptyAutosaveData();
      this.pendingRecoveryDrafts = [];
      this.isRecoveryModalOpen = false;
    });
    try {
      await this.persist();
    } catch (error) {
      prodLog('autosave: graceful quit persist failed', error);
    }
  }

  openRecoveryModal(): void {
    if (this.hasPendingRecovery) this.isRecoveryModalOpen = true;
  }

  /** Reopens every offered draft as a tab with unsaved changes; the drafts stay until saved or closed. */
  async restorePendingRecovery(): Promise<void> {
    const drafts = [...this.pendingRecoveryDrafts];
    if (drafts.length === 0) {
      runInAction(() => {
        this.isRecoveryModalOpen = false;
      });
      return;
    }
    runInAction(() => {
      const { projectTabs } = this.root;
      const ids = drafts.map((draft) =>
        projectTabs.addRecoveryTab({
          id: draft.tabId,
          label: draft.label,
          sourcePath: draft.sourcePath ?? undefined,
          scoreJson: draft.scoreJson,
          viewState: draft.viewState ?? undefined,
        }),
      );
      projectTabs.setActiveTab(ids[0]);
      this.pendingRecoveryDrafts = [];
      this.isRecoveryModalOpen = false;
    });
  }

  async discardPendingRecovery(): Promise<void> {
    const hadDrafts = this.hasPendingRecovery;
    runInAction(() => {
      this.isRecoveryModalOpen = false;
      if (!hadDrafts) return;
      this.pendingRecoveryDrafts = [];
      this.data = { ...this.data, drafts: {} };
    });
    if (!hadDrafts) return;
    try {
      await this.persist();
    } catch (error) {
      prodLog('autosave: discard persist failed', error);
    }
  }
}

async function write(store: SettingsFileHandle, data: AutosaveData): Promise<void> {
  await store.set(AUTOSAVE_KEY, toJS(data));
  await store.save();
}
