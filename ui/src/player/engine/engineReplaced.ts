// A new engine took the place of one that ended (a fault, a kill, one stopped for not answering):
// it holds none of the old one's channels, instruments or plug-ins. The page, which keeps every
// track's instrument and chain, sets the active score's channels up again as it does for a score
// just shown: instruments, chains with the settings last read, mixer values. A plug-in named by the
// old engine's crash record is switched off first, so it does not end the new one too, and the
// user is told once.
import type { model } from '@coderline/alphatab';
import { prodLog } from '../../native/frontendLog';
import type { EngineModeInfo } from '../engineMode';
import { isEnginePlaybackActive } from './engineFlags';

export interface EngineEndedBy {
  path: string;
  plugin?: string;
  channelId?: number;
  classId?: string;
}

export interface EngineReplacedNotice {
  generation: number;
  reason: string;
  endedBy: EngineEndedBy | null;
}

/** The desktop's notice, or null for anything else. */
export function parseEngineReplaced(payload: unknown): EngineReplacedNotice | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  const generation = Number(p.generation);
  if (!Number.isInteger(generation)) return null;
  const by = p.endedBy as Record<string, unknown> | null | undefined;
  let endedBy: EngineEndedBy | null = null;
  if (by && typeof by === 'object' && typeof by.path === 'string' && by.path !== '') {
    endedBy = { path: by.path };
    if (typeof by.plugin === 'string') endedBy.plugin = by.plugin;
    if (Number.isInteger(by.channelId)) endedBy.channelId = by.channelId as number;
    if (typeof by.classId === 'string' && by.classId.trim() !== '') endedBy.classId = by.classId;
  }
  return { generation, reason: typeof p.reason === 'string' ? p.reason : 'unknown', endedBy };
}

export interface ReplacedEngineDeps {
  routing: {
    forgetEngineChannels(reason: string): void;
    setupEngineChannels(score: model.Score): Promise<number[]>;
    syncEngineMuteSolo(): void;
    syncEngineTrackGains(): void;
    syncEngineTrackPans(): void;
  };
  chains: {
    readonly channelIdByKey: ReadonlyMap<string, number>;
    readonly trackPluginsByKey: ReadonlyMap<string, unknown>;
    markPluginEndedEngine(key: string, plugin: { path: string; classId?: string }): string[];
  };
  /** The active tab's score, none without one. */
  score(): model.Score | null;
  engineMode(): Promise<EngineModeInfo>;
  /** The page's player, stopped when the engine played the score as it ended. */
  stopPlayback(): void;
  /** Drops the schedules sent ahead of Play to the old engine. */
  forgetHeldSchedules?(): void;
  /** Tells the user that the plug-in was not loaded again (an error toast). */
  onPluginNotReloaded(name: string): void;
  /** The live input's chain, loaded again onto the new engine. */
  restoreLiveInput?(endedBy: EngineEndedBy | null): Promise<void>;
}

const baseName = (path: string): string => path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? path;

/** What the page does with a notice; each generation is handled once. */
export class EngineReplacement {
  private lastGeneration = 0;
  private running: Promise<void> = Promise.resolve();

  constructor(private readonly deps: ReplacedEngineDeps) {}

  receive(notice: EngineReplacedNotice): Promise<void> {
    if (notice.generation <= this.lastGeneration) return this.running;
    this.lastGeneration = notice.generation;
    this.running = this.running.then(() => this.handle(notice)).catch((e) => {
      prodLog('[engineReplaced] setting the channels up again failed', { error: e instanceof Error ? e.message : String(e) });
    });
    return this.running;
  }

  private async handle(notice: EngineReplacedNotice): Promise<void> {
    const { routing, chains } = this.deps;
    const hadChannels = chains.channelIdByKey.size > 0;
    const by = notice.endedBy;
    if (by) this.switchOffCulprit(by);
    if (isEnginePlaybackActive()) this.deps.stopPlayback();
    routing.forgetEngineChannels(`the engine was replaced (${notice.reason})`);
    this.deps.forgetHeldSchedules?.();
    await this.deps.restoreLiveInput?.(by);
    const score = this.deps.score();
    if (!score) return;
    const mode = await this.deps.engineMode();
    if (!hadChannels && mode.mode !== 'force') return;
    const routed = await routing.setupEngineChannels(score);
    prodLog('[engineReplaced] channels set up again', { generation: notice.generation, routed });
    if (routed.length === 0) return;
    routing.syncEngineMuteSolo();
    routing.syncEngineTrackGains();
    routing.syncEngineTrackPans();
  }

  /**
   * The entries of the plug-in on the channel the crash record names (on every chain of the active
   * tab when the channel is not one the page knows) go off; the user hears of it once.
   */
  private switchOffCulprit(by: EngineEndedBy): void {
    const { chains } = this.deps;
    const ref = by.classId ? { path: by.path, classId: by.classId } : { path: by.path };
    let keys = [...chains.channelIdByKey].filter(([, id]) => id === by.channelId).map(([key]) => key);
    if (keys.length === 0) keys = [...chains.trackPluginsByKey.keys()];
    const names = new Set<string>();
    for (const key of keys) for (const name of chains.markPluginEndedEngine(key, ref)) names.add(name);
    prodLog(`[engineReplaced] a plug-in ended the engine: ${by.path}`, { path: by.path, channelId: by.channelId, entries: [...names] });
    const name = names.size > 0 ? [...names][0] : (by.plugin ?? baseName(by.path));
    this.deps.onPluginNotReloaded(name);
  }
}
