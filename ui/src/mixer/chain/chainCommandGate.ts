// The entries of the plug-in chains whose desktop command is still under way. A second press on
// such an entry (or a second Add of its plug-in to the same chain) is ignored, so each entry sees one
// command at a time and the page's chain never runs ahead of, or behind, the engine's.
import { makeAutoObservable } from 'mobx';
import { isWindowsPlatform, normalizePathSeparators } from '../../score/paths';
import { classKey, type PluginRef } from './pluginRef';

/** A track chain by its tab-and-track key (`TrackFxPanelStore.keyOf`), or the live input's. */
export type ChainId = { track: string } | 'input';

/** An entry by its path alone (the module's default class) or by path and class. */
export type ChainEntryRef = string | PluginRef;

/** The entry's key: the chain, the path as `pathsEqual` compares it, and the class. */
export function chainEntryKey(chain: ChainId, entry: ChainEntryRef): string {
  const ref = typeof entry === 'string' ? { path: entry } : entry;
  const slashed = normalizePathSeparators(ref.path, false);
  const comparable = isWindowsPlatform() ? slashed.toLowerCase() : slashed;
  return `${chain === 'input' ? 'input' : `track:${chain.track}`}|${comparable}|${classKey(ref.classId)}`;
}

export class ChainCommandGate {
  busy = new Set<string>();

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  isBusy(chain: ChainId, entry: ChainEntryRef): boolean {
    return this.busy.has(chainEntryKey(chain, entry));
  }

  /** Runs the command unless one for the entry runs; returns whether it ran. */
  async run(chain: ChainId, entry: ChainEntryRef, command: () => Promise<void>): Promise<boolean> {
    const key = chainEntryKey(chain, entry);
    if (this.busy.has(key)) return false;
    this.mark(key, true);
    try {
      await command();
    } finally {
      this.mark(key, false);
    }
    return true;
  }

  private mark(key: string, busy: boolean): void {
    if (busy) this.busy.add(key);
    else this.busy.delete(key);
  }
}

/** The page's one gate: the chain lists, the plug-in dialog and undo share it. */
export const chainCommandGate = new ChainCommandGate();
