// A chain plug-in's settings (the engine's base64 of its component's and controller's state) kept
// in its chain entry: read from the engine before the page lets a channel go, and handed to every
// load of the entry, so the plug-in comes back as the user left it when the score is opened again,
// its tab comes back, an undo brings the entry back, or a new engine sets the channels up anew.
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import type { PluginStateData, TrackPluginEntry } from '../TrackFxPanelStore';
import { pluginArgs, type PluginRef } from './pluginRef';

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

/** The part of the chain store that keeping states needs. */
export interface StateKeepingStore {
  readonly channelIdByKey: ReadonlyMap<string, number>;
  pluginsOfKey(key: string): readonly TrackPluginEntry[];
  keepPluginState(key: string, plugin: PluginRef, state: PluginStateData): void;
}

/**
 * The arguments of `load_channel_plugin` for an entry: its path, its class when it names one, and
 * its settings when it has some.
 */
export function channelPluginLoadArgs(channelId: number, entry: Pick<TrackPluginEntry, 'path' | 'classId' | 'state'>): Record<string, unknown> {
  const args: Record<string, unknown> = { channelId, ...pluginArgs(entry) };
  if (entry.state) {
    args.componentState = entry.state.componentState;
    args.controllerState = entry.state.controllerState;
  }
  return args;
}

const isStateData = (value: unknown): value is PluginStateData =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as PluginStateData).componentState === 'string' &&
  typeof (value as PluginStateData).controllerState === 'string';

/**
 * Asks the engine for the settings of every enabled plug-in on every channel the page knows and
 * keeps each in its entry. A plug-in that gives none (the engine lost it, it never loaded) keeps
 * what its entry had.
 */
export async function keepChainPluginStates(store: StateKeepingStore, invoke: Invoke = invokeCommand): Promise<void> {
  for (const [key, channelId] of [...store.channelIdByKey]) {
    for (const entry of store.pluginsOfKey(key)) {
      if (!entry.enabled) continue;
      try {
        const state = await invoke<unknown>('get_channel_plugin_state', { channelId, ...pluginArgs(entry) });
        if (isStateData(state) && state.componentState !== '') {
          store.keepPluginState(key, entry, { componentState: state.componentState, controllerState: state.controllerState });
        }
      } catch (e) {
        prodLog('get_channel_plugin_state failed; the entry keeps its earlier settings', {
          channelId,
          path: entry.path,
          classId: entry.classId,
          error: e instanceof Error ? e.message : String(e),
        });
      }
    }
  }
}
