// "Add" and "Delete" of the plug-in dialog, for a track's chain or the live input's. A row is one
// class of a module: the entry it adds keeps the class, and every later load of the entry names it.
// A load runs one command at a time per chain entry: an Add of a plug-in whose load still runs is
// ignored.
import { invokeCommand } from '../../native/commandResult';
import { debugLog, prodLog } from '../../native/frontendLog';
import { markAhaSignal, trackError, trackUsageEvent } from '../../app/analytics/usageAnalytics';
import type { TrackFxPanelStore } from '../TrackFxPanelStore';
import { chainCommandGate, type ChainCommandGate, type ChainId } from '../chain/chainCommandGate';
import { pluginLatency } from '../chain/pluginLatency';
import { classArgs, pluginArgs, type PluginRef } from '../chain/pluginRef';

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface PluginDialogDeps {
  trackFxPanel: Pick<TrackFxPanelStore, 'addPlugin' | 'removePlugin' | 'getChannelId' | 'keyOf'>;
  userSettings: {
    addInstrumentPanelPlugin(plugin: { name: string; path: string; classId?: string }): Promise<void>;
    removeInstrumentPanelPlugin(plugin: PluginRef): Promise<void>;
  };
  ensureTrackEngineChannel(trackIndex: number): Promise<number | undefined>;
  inputSourceActive(): boolean;
  toast: { error(text: string): unknown };
  /** The error toast's text for a plug-in that did not load, with the engine's reason (may be empty). */
  loadFailedText(name: string, reason: string): string;
  close(): void;
  invoke?: Invoke;
  gate?: ChainCommandGate;
}

export interface DialogPlugin {
  name: string;
  path: string;
  /** The class of the module to load; none for entries added by hand (the module's first class). */
  classId?: string;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

function chainOf(deps: PluginDialogDeps, trackIndex: number | null): ChainId {
  return trackIndex === null ? 'input' : { track: deps.trackFxPanel.keyOf(trackIndex) };
}

function loadFailed(deps: PluginDialogDeps, message: string, details: Record<string, unknown>, plugin: DialogPlugin, error: unknown): void {
  prodLog(message, { ...details, error: errorText(error) });
  trackError('engine', 'vst', error);
  deps.toast.error(deps.loadFailedText(plugin.name, errorText(error).trim()));
}

/** Loads the plug-in onto the target chain; returns false when the press was ignored. */
export function addPluginToTarget(deps: PluginDialogDeps, trackIndex: number | null, plugin: DialogPlugin): Promise<boolean> {
  const gate = deps.gate ?? chainCommandGate;
  return gate.run(chainOf(deps, trackIndex), plugin, () =>
    trackIndex === null ? addToInput(deps, plugin) : addToTrack(deps, trackIndex, plugin),
  );
}

async function addToTrack(deps: PluginDialogDeps, trackIndex: number, plugin: DialogPlugin): Promise<void> {
  const invoke = deps.invoke ?? invokeCommand;
  const { path, name } = plugin;
  debugLog(`[VstModal] add plugin to track ${trackIndex}: ${path}`);
  const channelId = await deps.ensureTrackEngineChannel(trackIndex);
  if (channelId === undefined) return;
  try {
    await invoke('ensure_audio_stream_started');
  } catch (e) {
    debugLog('[VstModal] ensure_audio_stream_started failed', { trackIndex, error: e });
    return;
  }
  debugLog('[VstModal] audio stream ready for MIDI tab track playback');
  try {
    pluginLatency.recordLoad(path, await invoke('load_channel_plugin', { channelId, path, ...classArgs(plugin.classId) }));
  } catch (e) {
    loadFailed(deps, '[VstModal] load_channel_plugin failed', { trackIndex, channelId, path }, plugin, e);
    return;
  }
  debugLog(`[VstModal] loaded plugin ${path} onto channel ${channelId}`);
  deps.trackFxPanel.addPlugin(trackIndex, { name, path, ...classArgs(plugin.classId) });
  deps.close();
  try {
    await invoke('open_channel_plugin_ui', { channelId, ...pluginArgs(plugin), name });
  } catch (e) {
    debugLog('[VstModal] open_channel_plugin_ui failed', { trackIndex, channelId, path, error: e });
  }
}

async function addToInput(deps: PluginDialogDeps, plugin: DialogPlugin): Promise<void> {
  const invoke = deps.invoke ?? invokeCommand;
  const { path, name } = plugin;
  try {
    await invoke('add_instrument_plugin', pluginArgs(plugin));
    await deps.userSettings.addInstrumentPanelPlugin({ name, path, ...classArgs(plugin.classId) });
    trackUsageEvent('vst_plugin_added', { plugin_name: name });
    if (deps.inputSourceActive()) {
      trackUsageEvent('vst_live_sound_used', { plugin_name: name });
      markAhaSignal('vst');
    }
  } catch (e) {
    loadFailed(deps, 'add_instrument_plugin failed', { path }, plugin, e);
    return;
  }
  deps.close();
  try {
    await invoke('open_instrument_plugin_ui', { ...pluginArgs(plugin), name });
  } catch (e) {
    debugLog('open_instrument_plugin_ui failed', e);
  }
}

/**
 * "Delete" on a row that is on the target chain: the entry of that path and class goes, another
 * class of the same module stays. The dialog stays open.
 */
export function removePluginFromTarget(deps: PluginDialogDeps, trackIndex: number | null, plugin: string | PluginRef): Promise<boolean> {
  const gate = deps.gate ?? chainCommandGate;
  const invoke = deps.invoke ?? invokeCommand;
  const ref: PluginRef = typeof plugin === 'string' ? { path: plugin } : { path: plugin.path, ...classArgs(plugin.classId) };
  return gate.run(chainOf(deps, trackIndex), ref, async () => {
    if (trackIndex === null) {
      try {
        await invoke('remove_instrument_plugin', pluginArgs(ref));
      } catch (e) {
        debugLog('remove_instrument_plugin failed', e);
        return;
      }
      await deps.userSettings.removeInstrumentPanelPlugin(ref);
      return;
    }
    const channelId = deps.trackFxPanel.getChannelId(trackIndex);
    if (channelId !== undefined) {
      try {
        await invoke('remove_channel_plugin', { channelId, ...pluginArgs(ref) });
      } catch (e) {
        prodLog('remove_channel_plugin failed', errorText(e));
        return;
      }
    }
    deps.trackFxPanel.removePlugin(trackIndex, ref);
  });
}
