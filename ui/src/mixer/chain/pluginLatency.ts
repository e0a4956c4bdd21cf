// The processing latency each hosted plug-in reported at its last load onto a channel, by path. The
// engine does not delay the other channels to make up for it, so the chain list shows the figure:
// a plug-in that sounds late says by how much.
import { makeAutoObservable, observable } from 'mobx';
import { isWindowsPlatform, normalizePathSeparators } from '../../score/paths';

const comparable = (path: string): string => {
  const slashed = normalizePathSeparators(path, false);
  return isWindowsPlatform() ? slashed.toLowerCase() : slashed;
};

export class PluginLatencyStore {
  samplesByPath = observable.map<string, number>();

  constructor() {
    makeAutoObservable(this, { samplesByPath: false }, { autoBind: true });
  }

  /** Takes the figure of an engine load reply; a reply without one (or a bad one) forgets the path's. */
  recordLoad(path: string, reply: unknown): void {
    const samples = (reply as { latencySamples?: unknown } | null | undefined)?.latencySamples;
    if (typeof samples === 'number' && Number.isInteger(samples) && samples > 0) this.samplesByPath.set(comparable(path), samples);
    else this.samplesByPath.delete(comparable(path));
  }

  /** 0 when the plug-in reported none, or was never loaded. */
  samplesOf(path: string): number {
    return this.samplesByPath.get(comparable(path)) ?? 0;
  }
}

/** The page's one record: every chain load reports here. */
export const pluginLatency = new PluginLatencyStore();
