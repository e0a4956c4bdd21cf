// The persistent report queue of `analytics.json`: newest 500 entries, oldest first. Every key of
// the file has its own serial chain so read-modify-write steps on it never overlap.
import type { SettingsFileHandle } from '../../settings/settingsFile';

export const QUEUE_LIMIT = 500;

export interface QueueEntry {
  type: 'event' | 'identify';
  payload: Record<string, unknown>;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** The stored queue as entries: a bare object is an event's payload; anything else is dropped. */
export function normalizeQueue(stored: unknown): QueueEntry[] {
  if (!Array.isArray(stored)) return [];
  const entries: QueueEntry[] = [];
  for (const item of stored) {
    if (!isObject(item)) continue;
    if ((item.type === 'event' || item.type === 'identify') && isObject(item.payload)) {
      entries.push({ type: item.type, payload: item.payload });
    } else {
      entries.push({ type: 'event', payload: item });
    }
  }
  return entries;
}

const newest = (entries: QueueEntry[]) => entries.slice(Math.max(0, entries.length - QUEUE_LIMIT));

/** One chain per key: a step starts when the one before it has ended, failed or not. */
export class KeyChains {
  private tails = new Map<string, Promise<unknown>>();

  run<T>(key: string, step: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(key) ?? Promise.resolve();
    const next = previous.then(step, step);
    this.tails.set(key, next.catch(() => undefined));
    return next;
  }
}

export class AnalyticsQueue {
  constructor(
    private readonly file: () => Promise<SettingsFileHandle>,
    private readonly chains: KeyChains,
  ) {}

  private async read(handle: SettingsFileHandle): Promise<QueueEntry[]> {
    return normalizeQueue(await handle.get('queue'));
  }

  private async write(handle: SettingsFileHandle, entries: QueueEntry[]): Promise<void> {
    await handle.set('queue', entries);
    await handle.save();
  }

  append(entry: QueueEntry): Promise<void> {
    return this.chains.run('queue', async () => {
      const handle = await this.file();
      await this.write(handle, newest([...(await this.read(handle)), entry]));
    });
  }

  /** Every queued entry, leaving the stored queue empty. */
  take(): Promise<QueueEntry[]> {
    return this.chains.run('queue', async () => {
      const handle = await this.file();
      const entries = await this.read(handle);
      if (entries.length > 0) await this.write(handle, []);
      return entries;
    });
  }

  /** Undelivered entries go back in front of whatever was queued meanwhile. */
  putBack(entries: QueueEntry[]): Promise<void> {
    if (entries.length === 0) return Promise.resolve();
    return this.chains.run('queue', async () => {
      const handle = await this.file();
      await this.write(handle, newest([...entries, ...(await this.read(handle))]));
    });
  }

  clear(): Promise<void> {
    return this.chains.run('queue', async () => {
      const handle = await this.file();
      if ((await this.read(handle)).length > 0) await this.write(handle, []);
    });
  }
}
