import { makeAutoObservable } from 'mobx';

export interface ChainPlugin {
  name: string;
  path: string;
  enabled: boolean;
}

export interface TrackFxSnapshot {
  activeTrackIndex: number | null;
  trackPluginsByTrackIndex: Record<string, ChainPlugin[]>;
}

export const emptyTrackFxSnapshot = (): TrackFxSnapshot => ({ activeTrackIndex: null, trackPluginsByTrackIndex: {} });

interface TabsLike {
  activeTabId: string | null;
}

/** The per-track plug-in chains of the active tab, keyed "<tab id>:<track index>". */
export class TrackFxPanelStore {
  activeTrackIndex: number | null = null;
  trackPluginsByTrackIndex: Record<string, ChainPlugin[]> = {};
  private tabs: TabsLike | null = null;
  private onPluginAdded: ((name: string) => void) | null = null;
  undoRecorder: unknown = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  private key(trackIndex: number): string {
    return `${this.tabs?.activeTabId ?? ''}:${trackIndex}`;
  }

  setActiveTrackIndex(index: number | null): void {
    this.activeTrackIndex = index;
  }

  toggleTrackFxPanel(trackIndex: number): void {
    this.activeTrackIndex = this.activeTrackIndex === trackIndex ? null : trackIndex;
  }

  close(): void {
    this.activeTrackIndex = null;
  }

  getPlugins(trackIndex: number): ChainPlugin[] {
    return this.trackPluginsByTrackIndex[this.key(trackIndex)] ?? [];
  }

  addPlugin(trackIndex: number, plugin: ChainPlugin): void {
    this.trackPluginsByTrackIndex[this.key(trackIndex)] = [...this.getPlugins(trackIndex), plugin];
    this.onPluginAdded?.(plugin.name);
  }

  clearTrack(trackIndex: number): void {
    delete this.trackPluginsByTrackIndex[this.key(trackIndex)];
    if (this.activeTrackIndex === trackIndex) this.activeTrackIndex = null;
  }

  remapAfterMove(from: number, to: number): void {
    const chains = this.tracksInOrder();
    const [moved] = chains.splice(from, 1);
    chains.splice(to, 0, moved);
    const prefix = `${this.tabs?.activeTabId ?? ''}:`;
    const others = Object.fromEntries(Object.entries(this.trackPluginsByTrackIndex).filter(([k]) => !k.startsWith(prefix)));
    chains.forEach((chain, i) => {
      if (chain && chain.length > 0) others[`${prefix}${i}`] = chain;
    });
    this.trackPluginsByTrackIndex = others;
  }

  private tracksInOrder(): Array<ChainPlugin[] | undefined> {
    const prefix = `${this.tabs?.activeTabId ?? ''}:`;
    const chains: Array<ChainPlugin[] | undefined> = [];
    for (const [k, v] of Object.entries(this.trackPluginsByTrackIndex)) {
      if (k.startsWith(prefix)) chains[Number(k.slice(prefix.length))] = v;
    }
    return chains;
  }

  attachProjectTabs(tabs: TabsLike): void {
    this.tabs = tabs;
  }

  setOnPluginAdded(fn: (name: string) => void): void {
    this.onPluginAdded = fn;
  }

  attachUndoRecorder(recorder: unknown): void {
    this.undoRecorder = recorder;
  }

  getSnapshot(): TrackFxSnapshot {
    return {
      activeTrackIndex: this.activeTrackIndex,
      trackPluginsByTrackIndex: Object.fromEntries(Object.entries(this.trackPluginsByTrackIndex).map(([k, v]) => [k, v.map((p) => ({ ...p }))])),
    };
  }

  applySnapshot(snapshot: TrackFxSnapshot): void {
    this.activeTrackIndex = snapshot.activeTrackIndex;
    this.trackPluginsByTrackIndex = Object.fromEntries(
      Object.entries(snapshot.trackPluginsByTrackIndex).map(([k, v]) => [k, v.map((p) => ({ ...p }))]),
    );
  }
}
