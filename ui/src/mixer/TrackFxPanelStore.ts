// The plug-in chains of the tracks of every open tab, the engine channel each routed track was
// given, and whose chain the chain panel shows. It never talks to the engine itself.
import { makeAutoObservable } from 'mobx';
import type { UndoRedoRecorder } from '../app/undo/UndoRedoRecorder';
import { entryCoversRow, samePlugin, type PluginRef } from './chain/pluginRef';

type TrackFxUndoRecorder = Pick<UndoRedoRecorder, 'recordInstrumentInputChange' | 'recordTrackFxChange'>;

/** A plug-in's settings as the engine gives them: base64 of its component's and its controller's state. */
export interface PluginStateData {
  componentState: string;
  controllerState: string;
}

export interface TrackPluginEntry {
  name: string;
  path: string;
  enabled: boolean;
  /** The class of a module with several, as the dialog's row named it; none: the module's default class. */
  classId?: string;
  /** The plug-in's settings when it was last let go by the engine; none until then. */
  state?: PluginStateData;
  /** Set when the plug-in ended the audio engine: it was switched off and not loaded again. */
  failed?: 'endedEngine';
}

/** Kept for the callers that still use the earlier name. */
export type ChainPlugin = TrackPluginEntry;

export interface TrackFxSnapshot {
  activeTrackIndex: number | null;
  /** Full keys (tab part included) to copied chains; channel ids are never part of it. */
  trackPluginsByTrackIndex: Record<string, TrackPluginEntry[]>;
}

export const emptyTrackFxSnapshot = (): TrackFxSnapshot => ({ activeTrackIndex: null, trackPluginsByTrackIndex: {} });

export const NO_ACTIVE_TAB_KEY = '__no_active_tab__';

interface ProjectTabsLike {
  readonly activeTabId: string | null;
}

/** Where a track lands when the track at `from` is moved to `to`. */
export function remapIndexAfterMove(i: number, from: number, to: number): number {
  if (i === from) return to;
  if (from < to && i > from && i <= to) return i - 1;
  if (from > to && i >= to && i < from) return i + 1;
  return i;
}

/** A bare path names the module's default class. */
const refOf = (plugin: string | PluginRef): PluginRef => (typeof plugin === 'string' ? { path: plugin } : plugin);

const copyChain = (chain: readonly TrackPluginEntry[]): TrackPluginEntry[] => chain.map((p) => (p.state ? { ...p, state: { ...p.state } } : { ...p }));

/** A track-removal or insertion seen as an index map; null drops the entry. */
type IndexMap = (index: number) => number | null;

export class TrackFxPanelStore {
  activeTrackIndex: number | null = null;
  trackPluginsByKey = new Map<string, TrackPluginEntry[]>();
  channelIdByKey = new Map<string, number>();
  undoRecorder: TrackFxUndoRecorder | null = null;
  projectTabs: ProjectTabsLike | null = null;
  onPluginAdded: ((name: string) => void) | null = null;
  /** The chains saved for a tab that is not active (the root store's per-tab snapshots). */
  savedTabSnapshot: ((tabId: string) => TrackFxSnapshot | undefined) | null = null;

  constructor() {
    makeAutoObservable(this, { undoRecorder: false, projectTabs: false, onPluginAdded: false, savedTabSnapshot: false }, { autoBind: true });
  }

  attachSavedTabSnapshots(lookup: ((tabId: string) => TrackFxSnapshot | undefined) | null): void {
    this.savedTabSnapshot = lookup;
  }

  /** The chain under a full key: the active tab's from the store, another tab's from its saved snapshot. */
  pluginsOfKey(key: string): TrackPluginEntry[] {
    const live = this.trackPluginsByKey.get(key);
    if (live) return live;
    if (key.startsWith(`${this.tabPart}:`)) return [];
    return this.savedTabSnapshot?.(key.slice(0, key.lastIndexOf(':')))?.trackPluginsByTrackIndex[key] ?? [];
  }

  /**
   * Keeps a plug-in's settings in its entry (the one of that path and class: two classes of one
   * module are two plug-ins); not an undo step (the user changed nothing here).
   */
  keepPluginState(key: string, plugin: string | PluginRef, state: PluginStateData): void {
    const ref = refOf(plugin);
    const withState = (chain: readonly TrackPluginEntry[]) => chain.map((p) => (samePlugin(p, ref) ? { ...p, state: { ...state } } : p));
    const live = this.trackPluginsByKey.get(key);
    if (live) {
      const next = new Map(this.trackPluginsByKey);
      next.set(key, withState(live));
      this.trackPluginsByKey = next;
      return;
    }
    const saved = this.savedTabSnapshot?.(key.slice(0, key.lastIndexOf(':')));
    const chain = saved?.trackPluginsByTrackIndex[key];
    if (saved && chain) saved.trackPluginsByTrackIndex[key] = withState(chain);
  }

  attachUndoRecorder(recorder: TrackFxUndoRecorder | null): void {
    this.undoRecorder = recorder;
  }

  attachProjectTabs(tabs: ProjectTabsLike): void {
    this.projectTabs = tabs;
  }

  setOnPluginAdded(fn: ((name: string) => void) | null): void {
    this.onPluginAdded = fn;
  }

  private get tabPart(): string {
    return this.projectTabs?.activeTabId ?? NO_ACTIVE_TAB_KEY;
  }

  /** Always formed with the tab that is active at the moment of the call. */
  keyOf(trackIndex: number): string {
    return `${this.tabPart}:${trackIndex}`;
  }

  get isOpen(): boolean {
    return this.activeTrackIndex !== null;
  }

  isOpenForTrack(index: number): boolean {
    return this.activeTrackIndex === index;
  }

  getPlugins(index: number): TrackPluginEntry[] {
    return this.trackPluginsByKey.get(this.keyOf(index)) ?? [];
  }

  trackHasPlugins(index: number): boolean {
    return this.getPlugins(index).length > 0;
  }

  trackHasEnabledPlugins(index: number): boolean {
    return this.getPlugins(index).some((p) => p.enabled);
  }

  /** Whether the track's chain holds the plug-in: the module of that path, and its class when named. */
  trackHasPath(index: number, plugin: string | PluginRef): boolean {
    const ref = refOf(plugin);
    return this.getPlugins(index).some((p) => samePlugin(p, ref));
  }

  getChannelId(index: number): number | undefined {
    return this.channelIdByKey.get(this.keyOf(index));
  }

  setChannelId(index: number, id: number): void {
    const next = new Map(this.channelIdByKey);
    next.set(this.keyOf(index), id);
    this.channelIdByKey = next;
  }

  clearChannelId(index: number): void {
    const key = this.keyOf(index);
    if (!this.channelIdByKey.has(key)) return;
    const next = new Map(this.channelIdByKey);
    next.delete(key);
    this.channelIdByKey = next;
  }

  hasAnyChannel(): boolean {
    return this.channelIdByKey.size > 0;
  }

  takeAllChannelIds(): number[] {
    const ids = [...this.channelIdByKey.values()];
    this.channelIdByKey = new Map();
    return ids;
  }

  /** Which chain the panel shows is undoable with the live input; the chain lists are not part of the step. */
  private recordPanel(options: { recordUndo?: boolean } | undefined, change: () => void): void {
    const recorder = options?.recordUndo === false ? null : this.undoRecorder;
    if (recorder) recorder.recordInstrumentInputChange(change);
    else change();
  }

  toggleTrackFxPanel(index: number): void {
    this.recordPanel(undefined, () => {
      this.activeTrackIndex = this.activeTrackIndex === index ? null : index;
    });
  }

  close(options?: { recordUndo?: boolean }): void {
    this.recordPanel(options, () => {
      this.activeTrackIndex = null;
    });
  }

  setActiveTrackIndex(index: number | null): void {
    this.activeTrackIndex = index;
  }

  private setChain(index: number, chain: TrackPluginEntry[]): void {
    const next = new Map(this.trackPluginsByKey);
    if (chain.length === 0) next.delete(this.keyOf(index));
    else next.set(this.keyOf(index), chain);
    this.trackPluginsByKey = next;
  }

  private recordChainEdit(change: () => void): void {
    if (this.undoRecorder) this.undoRecorder.recordTrackFxChange(change);
    else change();
  }

  addPlugin(index: number, plugin: { name: string; path: string; classId?: string; enabled?: boolean }): void {
    if (this.trackHasPath(index, plugin)) return;
    const entry: TrackPluginEntry = { name: plugin.name, path: plugin.path, enabled: true };
    const classId = plugin.classId?.trim() ?? '';
    if (classId !== '') entry.classId = classId;
    this.recordChainEdit(() => this.setChain(index, [...this.getPlugins(index), entry]));
    this.onPluginAdded?.(plugin.name);
  }

  removePlugin(index: number, plugin: string | PluginRef): void {
    const ref = refOf(plugin);
    this.recordChainEdit(() => this.setChain(index, this.getPlugins(index).filter((p) => !samePlugin(p, ref))));
  }

  togglePlugin(index: number, plugin: string | PluginRef): void {
    const ref = refOf(plugin);
    // Switched on again by the user, an entry that ended the engine is tried once more.
    const flipped = ({ failed: _failed, ...p }: TrackPluginEntry): TrackPluginEntry => ({ ...p, enabled: !p.enabled });
    this.recordChainEdit(() =>
      this.setChain(
        index,
        this.getPlugins(index).map((p) => (samePlugin(p, ref) ? flipped(p) : p)),
      ),
    );
  }

  markPluginEndedEngineOnTrack(index: number, plugin: PluginRef): void {
    this.markPluginEndedEngine(this.keyOf(index), plugin);
  }

  /**
   * Switches off the entries of the plug-in that ended the audio engine, on the chain under `key`
   * (the active tab's), and marks them failed; not an undo step. The names of the entries marked.
   */
  markPluginEndedEngine(key: string, plugin: PluginRef & { name?: string }): string[] {
    const live = this.trackPluginsByKey.get(key);
    if (!live) return [];
    const marked: string[] = [];
    const chain = live.map((p) => {
      // An entry stored without a class is the module's default class, which may be the one named.
      if (!entryCoversRow(p, plugin)) return p;
      marked.push(p.name);
      return { ...p, enabled: false, failed: 'endedEngine' as const };
    });
    if (marked.length === 0) return marked;
    const next = new Map(this.trackPluginsByKey);
    next.set(key, chain);
    this.trackPluginsByKey = next;
    return marked;
  }

  /** Drops the track's chain and channel id without an undo step. */
  clearTrack(index: number): void {
    this.setChain(index, []);
    this.clearChannelId(index);
    if (this.activeTrackIndex === index) this.activeTrackIndex = null;
  }

  getSnapshot(): TrackFxSnapshot {
    const chains: Record<string, TrackPluginEntry[]> = {};
    for (const [key, chain] of this.trackPluginsByKey) chains[key] = copyChain(chain);
    return { activeTrackIndex: this.activeTrackIndex, trackPluginsByTrackIndex: chains };
  }

  applySnapshot(snapshot: TrackFxSnapshot): void {
    this.activeTrackIndex = snapshot.activeTrackIndex;
    const next = new Map<string, TrackPluginEntry[]>();
    for (const [key, chain] of Object.entries(snapshot.trackPluginsByTrackIndex ?? {})) {
      if (Array.isArray(chain) && chain.length > 0) next.set(key, copyChain(chain));
    }
    this.trackPluginsByKey = next;
  }

  /** Re-keys the active tab's chains and channel ids after a move of one track. */
  remapAfterMove(from: number, to: number): void {
    if (from === to) return;
    this.remapIndexes((i) => remapIndexAfterMove(i, from, to));
  }

  /** After a delete of track `deleted`: its entries go and the tracks behind it move down one. */
  remapAfterDelete(deleted: number): void {
    this.remapIndexes((i) => (i === deleted ? null : i > deleted ? i - 1 : i));
  }

  /** After a duplicate of track `source`: the copy right behind it starts without plug-ins. */
  remapAfterDuplicate(source: number): void {
    this.remapIndexes((i) => (i > source ? i + 1 : i));
  }

  private remapIndexes(map: IndexMap): void {
    const prefix = `${this.tabPart}:`;
    const rekey = <V>(entries: Map<string, V>): Map<string, V> => {
      const next = new Map<string, V>();
      // Entries of the active tab are placed after the others' so that a re-keyed entry never
      // meets a stale one of the same key.
      const moved: Array<[string, V]> = [];
      for (const [key, value] of entries) {
        const rest = key.startsWith(prefix) ? key.slice(prefix.length) : null;
        const index = rest !== null && /^\d+$/.test(rest) ? Number(rest) : null;
        if (index === null) {
          next.set(key, value);
          continue;
        }
        const mapped = map(index);
        if (mapped !== null) moved.push([`${prefix}${mapped}`, value]);
      }
      for (const [key, value] of moved) next.set(key, value);
      return next;
    };
    this.trackPluginsByKey = rekey(this.trackPluginsByKey);
    this.channelIdByKey = rekey(this.channelIdByKey);
    if (this.activeTrackIndex !== null) this.activeTrackIndex = map(this.activeTrackIndex);
  }
}
