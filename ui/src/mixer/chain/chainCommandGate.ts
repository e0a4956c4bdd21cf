// The entries of the plug-in chains whose desktop command is still under way. A second press on
// such an entry (or a second Add of its path to the same chain) is ignored, so each entry sees one
// command at a time and the page's chain never runs ahead of, or behind, the engine's.
import { makeAutoObservable } from 'mobx';
import { isWindowsPlatform, normalizePathSeparators } from '../../score/paths';

/** A track chain by its tab-and-track key (`TrackFxPanelStore.keyOf`), or the live input's. */
export type ChainId = { track: string } | 'input';

/** The entry's key: the chain and the path as `pathsEqual` compares it. */
export function chainEntryKey(chain: ChainId, path: string): string {
  const slashed = normalizePathSeparators(path, false);
  const comparable = isWindowsPlatform() ? slashed.toLowerCase() : slashed;
  return `${chain === 'input' ? 'input' : `track:${chain.track}`}|${comparable}`;
}

export class ChainCommandGate {
  busy = new Set<string>();

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  isBusy(chain: ChainId, path: string): boolean {
    return this.busy.has(chainEntryKey(chain, path));
  }

  /** Runs the command unless one for the entry runs; returns whether it ran. */
  async run(chain: ChainId, path: string, command: () => Promise<void>): Promise<boolean> {
    const key = chainEntryKey(chain, path);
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
