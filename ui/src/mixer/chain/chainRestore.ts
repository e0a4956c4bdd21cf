// Undo and redo of a chain step put the chain lists back; this brings the engine's channels to the
// restored lists with the same commands the chain buttons send: plug-ins that left a chain are
// removed, plug-ins that came back are loaded, and changed power states are switched.
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import type { TrackFxPanelStore, TrackFxSnapshot, TrackPluginEntry } from '../TrackFxPanelStore';
import { channelPluginLoadArgs } from './chainPluginStates';
import { pluginLatency } from './pluginLatency';
import { pluginArgs, samePlugin } from './pluginRef';

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface ChainCommand {
  command: 'remove_channel_plugin' | 'load_channel_plugin' | 'set_channel_plugin_enabled';
  args: { channelId: number; path: string; classId?: string; enabled?: boolean; componentState?: string; controllerState?: string };
}

/** A command with the entry it is for: a switch-on that finds nothing to switch loads that entry. */
interface ChainStep extends ChainCommand {
  entry: TrackPluginEntry;
}

/** The commands that turn the channel's chain `from` into `to`, removals first. */
export function chainCommands(channelId: number, from: readonly TrackPluginEntry[], to: readonly TrackPluginEntry[]): ChainCommand[] {
  return chainSteps(channelId, from, to).map(({ command, args }) => ({ command, args }));
}

function chainSteps(channelId: number, from: readonly TrackPluginEntry[], to: readonly TrackPluginEntry[]): ChainStep[] {
  const commands: ChainStep[] = [];
  // Entries are told apart by path and class: two classes of one module are two plug-ins.
  for (const old of from) {
    if (!to.some((p) => samePlugin(p, old))) commands.push({ command: 'remove_channel_plugin', args: { channelId, ...pluginArgs(old) }, entry: old });
  }
  for (const entry of to) {
    const old = from.find((p) => samePlugin(p, entry));
    if (!old) {
      // A plug-in that comes back disabled is not loaded: channel set-up loads enabled ones only.
      // It comes back with the settings it had when the engine let it go.
      if (entry.enabled) commands.push({ command: 'load_channel_plugin', args: channelPluginLoadArgs(channelId, entry) as ChainCommand['args'], entry });
    } else if (old.enabled !== entry.enabled) {
      commands.push({ command: 'set_channel_plugin_enabled', args: { channelId, ...pluginArgs(entry), enabled: entry.enabled }, entry });
    }
  }
  return commands;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

let pending: Promise<void> = Promise.resolve();

/** Resolves when every engine command of earlier restores has been answered. */
export function chainRestoresSettled(): Promise<void> {
  return pending;
}

/** Without channel ids (a floating window's mirror) only the lists change. */
type RestoringStore = Pick<TrackFxPanelStore, 'getSnapshot' | 'applySnapshot'> & { readonly channelIdByKey?: ReadonlyMap<string, number> };

/** Applies the snapshot to the store at once and sends the engine the difference, one command at a time. */
export function restoreTrackChains(store: RestoringStore, snapshot: TrackFxSnapshot, invoke: Invoke = invokeCommand): void {
  const before = store.getSnapshot().trackPluginsByTrackIndex;
  store.applySnapshot(snapshot);
  const after = store.getSnapshot().trackPluginsByTrackIndex;
  const commands: ChainStep[] = [];
  for (const [key, channelId] of store.channelIdByKey ?? new Map<string, number>()) {
    commands.push(...chainSteps(channelId, before[key] ?? [], after[key] ?? []));
  }
  if (commands.length === 0) return;
  pending = pending.then(async () => {
    for (const { command, args, entry } of commands) {
      try {
        const answer = await invoke(command, args);
        if (command === 'load_channel_plugin') pluginLatency.recordLoad(args.path, answer);
        continue;
      } catch (e) {
        // A plug-in switched on that the channel never loaded (it was off at set-up) is loaded now.
        if (!(command === 'set_channel_plugin_enabled' && args.enabled)) {
          prodLog(`${command} failed while restoring a plug-in chain`, { ...args, error: errorText(e) });
          continue;
        }
      }
      try {
        // Its class and settings go with it, as with every other load of the entry.
        pluginLatency.recordLoad(args.path, await invoke('load_channel_plugin', channelPluginLoadArgs(args.channelId, entry)));
      } catch (e) {
        prodLog('load_channel_plugin failed while restoring a plug-in chain', { ...args, error: errorText(e) });
      }
    }
  });
}
