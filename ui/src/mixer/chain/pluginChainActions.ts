// The actions on one plug-in chain (a track's or the live input's): each sends its desktop command
// first and changes the chain only when the command succeeded. Presses on an entry whose command
// still runs are ignored.
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import { pathsEqual } from '../../score/paths';
import type { TrackFxPanelStore, TrackPluginEntry } from '../TrackFxPanelStore';
import type { VstStore } from '../VstStore';
import { chainCommandGate, type ChainCommandGate, type ChainId } from './chainCommandGate';
import { channelPluginLoadArgs } from './chainPluginStates';
import { pluginLatency } from './pluginLatency';

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type PluginChainMode = 'track' | 'instrument';

export interface ChainActionStores {
  trackFxPanel: Pick<TrackFxPanelStore, 'getPlugins' | 'getChannelId' | 'togglePlugin' | 'removePlugin' | 'keyOf'>;
  userSettings: {
    readonly settings: { readonly instrumentPanelPlugins: readonly TrackPluginEntry[] };
    toggleInstrumentPanelPlugin(path: string): Promise<void>;
    removeInstrumentPanelPlugin(path: string): Promise<void>;
  };
  vst: Pick<VstStore, 'setPluginScannerOpen'>;
}

export interface ChainActionOptions {
  invoke?: Invoke;
  gate?: ChainCommandGate;
}

export interface PluginChainActions {
  /** The track index of a track chain, null for the live input's. */
  trackIndex: number | null;
  chainId: ChainId;
  plugins: readonly TrackPluginEntry[];
  isBusy(path: string): boolean;
  handleTogglePlugin(path: string): Promise<void>;
  handleRemovePlugin(path: string): Promise<void>;
  handleOpenPlugin(path: string, name: string): Promise<void>;
  handleAddPlugin(): void;
}

/** "track" with an index is that track's chain; every other combination is the live input's. */
export function chainTrackIndex(mode: PluginChainMode, trackIndex: number | null | undefined): number | null {
  return mode === 'track' && typeof trackIndex === 'number' ? trackIndex : null;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export function createPluginChainActions(
  stores: ChainActionStores,
  mode: PluginChainMode,
  requestedTrackIndex: number | null | undefined,
  options: ChainActionOptions = {},
): PluginChainActions {
  const invoke: Invoke = options.invoke ?? invokeCommand;
  const gate = options.gate ?? chainCommandGate;
  const { trackFxPanel, userSettings, vst } = stores;
  const trackIndex = chainTrackIndex(mode, requestedTrackIndex);
  const chainId: ChainId = trackIndex === null ? 'input' : { track: trackFxPanel.keyOf(trackIndex) };
  const plugins = trackIndex === null ? userSettings.settings.instrumentPanelPlugins : trackFxPanel.getPlugins(trackIndex);
  const entryOf = (path: string) => plugins.find((p) => pathsEqual(p.path, path));

  const handleTogglePlugin = async (path: string): Promise<void> => {
    const entry = entryOf(path);
    if (!entry) return;
    const enabled = !entry.enabled;
    await gate.run(chainId, entry.path, async () => {
      if (trackIndex === null) {
        try {
          await invoke('set_instrument_plugin_enabled', { path: entry.path, enabled });
        } catch (e) {
          prodLog('set_instrument_plugin_enabled failed', errorText(e));
          return;
        }
        await userSettings.toggleInstrumentPanelPlugin(entry.path);
        return;
      }
      const channelId = trackFxPanel.getChannelId(trackIndex);
      if (channelId === undefined) {
        prodLog('set_channel_plugin_enabled: no channel assigned for track', { trackIndex, pluginPath: entry.path });
        return;
      }
      try {
        await invoke('set_channel_plugin_enabled', { channelId, path: entry.path, enabled });
      } catch (e) {
        // Channel set-up loads enabled plug-ins only: one switched on that the channel never got is loaded now.
        if (!enabled || !(await loadedInstead(channelId, entry))) {
          prodLog('set_channel_plugin_enabled failed', errorText(e));
          return;
        }
      }
      trackFxPanel.togglePlugin(trackIndex, entry.path);
    });
  };

  const loadedInstead = async (channelId: number, entry: TrackPluginEntry): Promise<boolean> => {
    try {
      pluginLatency.recordLoad(entry.path, await invoke('load_channel_plugin', channelPluginLoadArgs(channelId, entry)));
      return true;
    } catch {
      return false;
    }
  };

  const handleRemovePlugin = async (path: string): Promise<void> => {
    const entry = entryOf(path);
    const target = entry?.path ?? path;
    await gate.run(chainId, target, async () => {
      if (trackIndex === null) {
        try {
          await invoke('remove_instrument_plugin', { path: target });
        } catch (e) {
          prodLog('remove_instrument_plugin failed', errorText(e));
          return;
        }
        await userSettings.removeInstrumentPanelPlugin(target);
        return;
      }
      const channelId = trackFxPanel.getChannelId(trackIndex);
      if (channelId !== undefined) {
        try {
          await invoke('remove_channel_plugin', { channelId, path: target });
        } catch (e) {
          prodLog('remove_channel_plugin failed', errorText(e));
          return;
        }
      }
      trackFxPanel.removePlugin(trackIndex, target);
    });
  };

  const handleOpenPlugin = async (path: string, name: string): Promise<void> => {
    try {
      if (trackIndex === null) {
        await invoke('open_instrument_plugin_ui', { path, name });
        return;
      }
      const channelId = trackFxPanel.getChannelId(trackIndex);
      if (channelId === undefined) {
        prodLog('open_channel_plugin_ui: no channel assigned for track', { trackIndex, pluginPath: path });
        return;
      }
      await invoke('open_channel_plugin_ui', { channelId, path, name });
    } catch (e) {
      prodLog('open plugin ui failed', errorText(e));
    }
  };

  return {
    trackIndex,
    chainId,
    plugins,
    isBusy: (path) => gate.isBusy(chainId, path),
    handleTogglePlugin,
    handleRemovePlugin,
    handleOpenPlugin,
    handleAddPlugin: () => vst.setPluginScannerOpen(true, trackIndex),
  };
}
