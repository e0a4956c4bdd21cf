// The actions on one plug-in chain (a track's or the live input's): each sends its desktop command
// first and changes the chain only when the command succeeded. Presses on an entry whose command
// still runs are ignored.
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import type { TrackFxPanelStore, TrackPluginEntry } from '../TrackFxPanelStore';
import type { VstStore } from '../VstStore';
import { chainCommandGate, type ChainCommandGate, type ChainId } from './chainCommandGate';
import { channelPluginLoadArgs } from './chainPluginStates';
import { pluginLatency } from './pluginLatency';
import { pluginArgs, samePlugin, type PluginRef } from './pluginRef';

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type PluginChainMode = 'track' | 'instrument';

export interface ChainActionStores {
  trackFxPanel: Pick<TrackFxPanelStore, 'getPlugins' | 'getChannelId' | 'togglePlugin' | 'removePlugin' | 'keyOf'>;
  userSettings: {
    readonly settings: { readonly instrumentPanelPlugins: readonly TrackPluginEntry[] };
    toggleInstrumentPanelPlugin(plugin: string | PluginRef): Promise<void>;
    removeInstrumentPanelPlugin(plugin: string | PluginRef): Promise<void>;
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
  /** An entry by its path (the module's default class) or by its path and class. */
  isBusy(plugin: string | PluginRef): boolean;
  handleTogglePlugin(plugin: string | PluginRef): Promise<void>;
  handleRemovePlugin(plugin: string | PluginRef): Promise<void>;
  handleOpenPlugin(plugin: string | PluginRef, name: string): Promise<void>;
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
  const refOf = (plugin: string | PluginRef): PluginRef => (typeof plugin === 'string' ? { path: plugin } : plugin);
  const entryOf = (plugin: string | PluginRef) => {
    const ref = refOf(plugin);
    return plugins.find((p) => samePlugin(p, ref));
  };

  const handleTogglePlugin = async (plugin: string | PluginRef): Promise<void> => {
    const entry = entryOf(plugin);
    if (!entry) return;
    const enabled = !entry.enabled;
    await gate.run(chainId, entry, async () => {
      if (trackIndex === null) {
        try {
          await invoke('set_instrument_plugin_enabled', { ...pluginArgs(entry), enabled });
        } catch (e) {
          prodLog('set_instrument_plugin_enabled failed', errorText(e));
          return;
        }
        await userSettings.toggleInstrumentPanelPlugin(entry);
        return;
      }
      const channelId = trackFxPanel.getChannelId(trackIndex);
      if (channelId === undefined) {
        prodLog('set_channel_plugin_enabled: no channel assigned for track', { trackIndex, pluginPath: entry.path });
        return;
      }
      try {
        await invoke('set_channel_plugin_enabled', { channelId, ...pluginArgs(entry), enabled });
      } catch (e) {
        // Channel set-up loads enabled plug-ins only: one switched on that the channel never got is loaded now.
        if (!enabled || !(await loadedInstead(channelId, entry))) {
          prodLog('set_channel_plugin_enabled failed', errorText(e));
          return;
        }
      }
      trackFxPanel.togglePlugin(trackIndex, entry);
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

  const handleRemovePlugin = async (plugin: string | PluginRef): Promise<void> => {
    const target: PluginRef = entryOf(plugin) ?? refOf(plugin);
    await gate.run(chainId, target, async () => {
      if (trackIndex === null) {
        try {
          await invoke('remove_instrument_plugin', pluginArgs(target));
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
          await invoke('remove_channel_plugin', { channelId, ...pluginArgs(target) });
        } catch (e) {
          prodLog('remove_channel_plugin failed', errorText(e));
          return;
        }
      }
      trackFxPanel.removePlugin(trackIndex, target);
    });
  };

  const handleOpenPlugin = async (plugin: string | PluginRef, name: string): Promise<void> => {
    const target = pluginArgs(entryOf(plugin) ?? refOf(plugin));
    try {
      if (trackIndex === null) {
        await invoke('open_instrument_plugin_ui', { ...target, name });
        return;
      }
      const channelId = trackFxPanel.getChannelId(trackIndex);
      if (channelId === undefined) {
        prodLog('open_channel_plugin_ui: no channel assigned for track', { trackIndex, pluginPath: target.path });
        return;
      }
      await invoke('open_channel_plugin_ui', { channelId, ...target, name });
    } catch (e) {
      prodLog('open plugin ui failed', errorText(e));
    }
  };

  return {
    trackIndex,
    chainId,
    plugins,
    isBusy: (plugin) => gate.isBusy(chainId, plugin),
    handleTogglePlugin,
    handleRemovePlugin,
    handleOpenPlugin,
    handleAddPlugin: () => vst.setPluginScannerOpen(true, trackIndex),
  };
}
