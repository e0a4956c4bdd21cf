// Which tracks of a score the engine plays, their engine channels with the built-in instrument
// of each, and the channels' mute, gain and pan. Channel ids live in the plug-in chain store per
// tab and track; the two caches here only spare the engine repeated commands. When the engine
// went away (a restart gives it new channels), the ids and caches are dropped together and the
// next start sets everything up again.
import type { model } from '@coderline/alphatab';
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import { trackError } from '../../app/analytics/usageAnalytics';
import { pluginLatency } from '../../mixer/chain/pluginLatency';
import type { TrackEngine } from '../../mixer/trackEngine';
import { getEngineMode, type EngineModeInfo } from '../engineMode';
import { markEngineSchedulesStale, setEnginePlaybackActive } from './engineFlags';
import { errorText, isEngineUnavailable } from './engineProblems';
import { channelPluginLoadArgs } from '../../mixer/chain/chainPluginStates';
import { pluginArgs } from '../../mixer/chain/pluginRef';
import type { PluginStateData } from '../../mixer/TrackFxPanelStore';

export interface EngineInstrumentChoice {
  path: string;
  lowKey: number;
  highKey: number;
}

const CURATED_GUITAR: EngineInstrumentChoice = { path: 'guitar/Programs/velmor-green-extended.sfz', lowKey: 33, highKey: 91 };
const GM_DRUMS: EngineInstrumentChoice = { path: 'gm/sonivox.sf2#drums', lowKey: 0, highKey: 127 };

export function isCuratedGuitarProgram(program: number, isPercussion: boolean): boolean {
  return !isPercussion && program >= 24 && program <= 31;
}

/** The General MIDI bank's instrument alone: what a track falls back to when its notes leave a curated range. */
export function generalMidiInstrument(program: number, isPercussion: boolean): EngineInstrumentChoice {
  if (isPercussion) return GM_DRUMS;
  return { path: `gm/sonivox.sf2#${Number.isFinite(program) ? Math.round(program) : 0}`, lowKey: 0, highKey: 127 };
}

export function resolveEngineInstrument(program: number, isPercussion: boolean, articulationsOn: boolean): EngineInstrumentChoice {
  if (isPercussion) return GM_DRUMS;
  if (articulationsOn && isCuratedGuitarProgram(program, false)) return CURATED_GUITAR;
  return generalMidiInstrument(program, false);
}

export function isEzbassPlugin(name: string | null | undefined): boolean {
  return typeof name === 'string' && name.trim().toLowerCase() === 'ezbass';
}

export interface MuteSoloItem {
  isMute: boolean;
  isSolo: boolean;
}

/** Muted in the engine: muted itself, or another track soloed and not this one. */
export function isTrackEffectivelyMuted(item: MuteSoloItem, tracks: readonly MuteSoloItem[]): boolean {
  return item.isMute || (tracks.some((t) => t.isSolo) && !item.isSolo);
}

export function isPercussionTrack(track: model.Track): boolean {
  return track.staves.some((s) => s.isPercussion);
}

/** The lowest and highest note value of the track, or null when it has no notes. */
export function trackNoteRange(track: model.Track): { low: number; high: number } | null {
  let low = Infinity;
  let high = -Infinity;
  for (const staff of track.staves)
    for (const bar of staff.bars)
      for (const voice of bar.voices)
        for (const beat of voice.beats)
          for (const note of beat.notes) {
            const value = note.realValue;
            if (!Number.isFinite(value)) continue;
            low = Math.min(low, value);
            high = Math.max(high, value);
          }
  return low <= high ? { low, high } : null;
}

/** Where the channel ids and chains of the active tab's tracks are kept (the plug-in chain store). */
export interface EngineChannelStore {
  getChannelId(trackIndex: number): number | undefined;
  setChannelId(trackIndex: number, id: number): void;
  clearChannelId(trackIndex: number): void;
  takeAllChannelIds(): number[];
  hasAnyChannel?(): boolean;
  getPlugins(trackIndex: number): ReadonlyArray<{ name: string; path: string; classId?: string; enabled: boolean; state?: PluginStateData }>;
  /** Switches off (and marks) the track's entries of a plug-in whose load ended the engine. */
  markPluginEndedEngineOnTrack?(trackIndex: number, plugin: { path: string; classId?: string }): void;
}

/** The track list as the routing reads it: the items and the mixer's engine synchronisation. */
export interface RoutedTrackList {
  readonly tracks: ReadonlyArray<{ index: number; isMute: boolean; isSolo: boolean; volume: number }>;
  syncEngineMuteSolo(): void;
  syncEngineTrackGains(): void;
  syncEngineTrackPans(): void;
}

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface EngineRoutingOptions {
  invoke?: Invoke;
  engineMode?: () => Promise<EngineModeInfo>;
  /** Tells the user that a chain plug-in did not load onto a new channel (an error toast). */
  onChainPluginLoadFailed?: (plugin: { name: string; path: string }) => void;
  /** Runs before the page removes its channels: the chain plug-ins' settings are read while they live. */
  beforeChannelsRemoved?: () => Promise<void>;
}

const UNKNOWN_CHANNEL = /channel id is unknown/i;
/** The desktop's answer to a load during which the engine ended. */
const ENDED_WHILE_LOADING = /audio engine ended while loading plugin/i;

function isUnknownChannel(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return UNKNOWN_CHANNEL.test(text);
}

export class EngineRouting implements TrackEngine {
  /** Channel id to the last mute, gain and pan the engine was sent and has not refused. */
  private readonly muteCache = new Map<number, boolean>();
  private readonly gainCache = new Map<number, number>();
  private readonly panCache = new Map<number, number>();
  /** Channel id to the instrument path the engine accepted. */
  private readonly instrumentCache = new Map<number, string>();
  private trackList: RoutedTrackList | null = null;
  private startFailure: string | null = null;
  private readonly invoke: Invoke;
  private readonly engineMode: () => Promise<EngineModeInfo>;
  private readonly onChainPluginLoadFailed: (plugin: { name: string; path: string }) => void;
  private readonly beforeChannelsRemoved: () => Promise<void>;
  private engineLost = false;
  /** Set-ups and removals run one after another, so a track never gets two channels. */
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly channels: EngineChannelStore,
    options: EngineRoutingOptions = {},
  ) {
    this.invoke = options.invoke ?? invokeCommand;
    this.engineMode = options.engineMode ?? getEngineMode;
    this.onChainPluginLoadFailed = options.onChainPluginLoadFailed ?? (() => {});
    this.beforeChannelsRemoved = options.beforeChannelsRemoved ?? (async () => {});
  }

  /** Why the engine could not be started the last time a channel was asked for; null once one was made. */
  engineStartFailure(): string | null {
    return this.startFailure;
  }

  attachTrackList(list: RoutedTrackList): void {
    this.trackList = list;
  }

  isTrackEngineRouted(trackIndex: number): boolean {
    return this.channels.getChannelId(trackIndex) !== undefined;
  }

  // ---- set-up

  setupEngineChannels(score: model.Score): Promise<number[]> {
    return this.enqueue(() => this.setup(score));
  }

  removeAllEngineChannels(): Promise<void> {
    return this.enqueue(() => this.removeAll());
  }

  private enqueue<T>(work: () => Promise<T>): Promise<T> {
    const run = this.queue.then(work, work);
    this.queue = run.catch(() => undefined);
    return run;
  }

  private async setup(score: model.Score): Promise<number[]> {
    const info = await this.engineMode();
    if (info.mode === 'off') return [];
    const articulationsOn = info.articulations === 'on';
    if (info.mode === 'auto' && !(await this.engineEngaged(score, info))) return [];
    this.engineLost = false;
    for (const track of score.tracks) await this.setupTrack(track, articulationsOn);
    // The engine turned out to have lost its channels on the way: the tracks before that point
    // were checked against channels that no longer exist.
    if (this.engineLost) {
      this.engineLost = false;
      for (const track of score.tracks) await this.setupTrack(track, articulationsOn);
    }
    const routed = score.tracks.map((t) => t.index).filter((i) => this.isTrackEngineRouted(i));
    if (routed.length < score.tracks.length) {
      console.warn(`[engineChannelSetup] routed ${routed.length}/${score.tracks.length} tracks through the engine: [${routed.join(', ')}]`);
    }
    return routed;
  }

  private async engineEngaged(score: model.Score, info: EngineModeInfo): Promise<boolean> {
    const articulationsOn = info.articulations === 'on';
    const withPlugins = score.tracks.filter((t) => this.channels.getPlugins(t.index).some((p) => p.enabled)).map((t) => t.index);
    const curated = articulationsOn && score.tracks.some((t) => isCuratedGuitarProgram(t.playbackInfo.program, isPercussionTrack(t)));
    if (withPlugins.length > 0 || curated) {
      console.warn(
        `[engineChannelSetup] engine engaged: plugins=${withPlugins.length > 0} (tracks [${withPlugins.join(',')}]), curatedPart=${curated}, articulations=${info.articulations}`,
      );
      return true;
    }
    await this.removeAll();
    console.warn('[engineChannelSetup] engine not needed for this score (no plugins, no curated parts) - alphaTab plays everything');
    return false;
  }

  private async setupTrack(track: model.Track, articulationsOn: boolean): Promise<void> {
    const percussion = isPercussionTrack(track);
    const program = track.playbackInfo.program;
    let choice = resolveEngineInstrument(program, percussion, articulationsOn);
    const range = trackNoteRange(track);
    if (range && (range.low < choice.lowKey || range.high > choice.highKey)) {
      const fallback = generalMidiInstrument(program, percussion);
      console.warn(
        `[engineChannelSetup] track ${track.index} spans MIDI ${range.low}-${range.high}, outside ${choice.path} (${choice.lowKey}-${choice.highKey}) - using ${fallback.path} instead`,
      );
      choice = fallback;
    }
    const existing = this.channels.getChannelId(track.index);
    if (existing !== undefined) {
      await this.loadEngineInstrumentIfChanged(existing, track.index, choice.path);
      // A channel the engine no longer knows was dropped with the others: create it anew.
      if (this.channels.getChannelId(track.index) !== undefined) return;
    }
    const created = await this.ensureTrackEngineChannel(track.index);
    if (created === undefined) return;
    if (!(await this.loadEngineInstrumentIfChanged(created, track.index, choice.path))) {
      if (this.channels.getChannelId(track.index) === undefined) return;
      console.warn(`[engineChannelSetup] instrument load failed for track ${track.index}, leaving it on alphaTab`, { instrument: choice.path });
      await this.removeEngineChannelForTrack(track.index, created);
    }
  }

  async ensureTrackEngineChannel(trackIndex: number): Promise<number | undefined> {
    const known = this.channels.getChannelId(trackIndex);
    if (known !== undefined) return known;
    let id: number;
    try {
      const reply = await this.invoke<{ channelId?: unknown }>('add_midi_tab_track_channel', {
        tabTrackId: trackIndex,
        midiChannel: 0,
        tempoMapRevision: 0,
        routingRevision: 0,
      });
      id = Number(reply?.channelId);
      if (!Number.isInteger(id) || id <= 0) throw new Error('reply without channelId');
      this.startFailure = null;
      this.channels.setChannelId(trackIndex, id);
    } catch (err) {
      console.warn('[engineChannelSetup] add_midi_tab_track_channel failed', { trackIndex, err });
      if (isEngineUnavailable(err)) this.startFailure = errorText(err);
      return undefined;
    }
    await this.loadChainPlugins(trackIndex, id);
    return id;
  }

  /**
   * A new channel starts with the built-in instrument only: the enabled plug-ins of the track's
   * chain go onto it in chain order, so the engine plays what the chain shows.
   */
  private async loadChainPlugins(trackIndex: number, channelId: number): Promise<void> {
    for (const plugin of this.channels.getPlugins(trackIndex)) {
      if (!plugin.enabled) continue;
      try {
        pluginLatency.recordLoad(plugin.path, await this.invoke('load_channel_plugin', channelPluginLoadArgs(channelId, plugin)));
      } catch (e) {
        const error = e instanceof Error ? e.message : String(e);
        prodLog('[engineChannelSetup] load_channel_plugin failed', { trackIndex, channelId, path: plugin.path, error });
        // Loaded again at the next set-up, it would end the next engine too.
        if (ENDED_WHILE_LOADING.test(error)) this.channels.markPluginEndedEngineOnTrack?.(trackIndex, plugin);
        trackError('engine', 'vst', e);
        this.onChainPluginLoadFailed({ name: plugin.name, path: plugin.path });
      }
    }
  }

  async loadEngineInstrumentIfChanged(channelId: number, trackIndex: number, path: string): Promise<boolean> {
    if (this.instrumentCache.get(channelId) === path) return true;
    try {
      await this.invoke('channel_load_instrument', { channelId, instrument: path });
      this.instrumentCache.set(channelId, path);
      return true;
    } catch (e) {
      this.instrumentCache.delete(channelId);
      if (isUnknownChannel(e)) this.forgetEngineChannels(`track ${trackIndex}'s channel ${channelId} is unknown to the engine`);
      return false;
    }
  }

  async removeEngineChannelForTrack(trackIndex: number, channelId: number): Promise<void> {
    this.channels.clearChannelId(trackIndex);
    for (const cache of this.valueCaches()) cache.delete(channelId);
    this.instrumentCache.delete(channelId);
    try {
      await this.invoke('remove_channel', { channelId });
    } catch {
      // A channel the engine cannot remove is one it no longer has.
    }
  }

  private async removeAll(): Promise<void> {
    if (this.channels.hasAnyChannel?.() ?? true) {
      try {
        await this.beforeChannelsRemoved();
      } catch (e) {
        prodLog('[engineChannelSetup] keeping the chain plug-ins\' settings failed', { error: e instanceof Error ? e.message : String(e) });
      }
    }
    for (const cache of this.valueCaches()) cache.clear();
    this.instrumentCache.clear();
    for (const channelId of this.channels.takeAllChannelIds()) {
      try {
        await this.invoke('remove_channel', { channelId });
      } catch {
        // As above: nothing left to remove.
      }
    }
  }

  /**
   * The engine no longer has the channels the page knows (it restarted, or refused a channel as
   * unknown): ids and caches go without commands, and the next start sets up and uploads anew.
   */
  forgetEngineChannels(reason: string): void {
    this.engineLost = true;
    const had = this.channels.takeAllChannelIds().length > 0 || this.muteCache.size > 0 || this.instrumentCache.size > 0;
    for (const cache of this.valueCaches()) cache.clear();
    this.instrumentCache.clear();
    setEnginePlaybackActive(false);
    markEngineSchedulesStale();
    if (had) prodLog(`[engineChannelSetup] engine channels dropped: ${reason}`);
  }

  async findVirtualInstrumentPlugin(trackIndex: number): Promise<{ path: string; name: string } | null> {
    for (const plugin of this.channels.getPlugins(trackIndex)) {
      if (!plugin.enabled) continue;
      // By class: the classes of one module may differ in role.
      const reply = await this.invoke<{ category?: unknown } | null>('get_plugin_category', pluginArgs(plugin));
      if (reply?.category === 'virtual_instrument') return { path: plugin.path, name: plugin.name };
    }
    return null;
  }

  // ---- mixer values (the track list's mixer throttles gains and pans)

  setEngineChannelMute(channelId: number, muted: boolean): Promise<boolean> {
    return this.sendCachedValue(this.muteCache, 'set_channel_mute', channelId, 'muted', muted);
  }

  setChannelMuted(channelId: number, muted: boolean): Promise<boolean> {
    return this.setEngineChannelMute(channelId, muted);
  }

  setChannelGain(channelId: number, gain: number): Promise<boolean> {
    return this.sendCachedValue(this.gainCache, 'set_channel_gain', channelId, 'gain', gain);
  }

  setChannelPan(channelId: number, pan: number): Promise<boolean> {
    return this.sendCachedValue(this.panCache, 'set_channel_pan', channelId, 'pan', pan);
  }

  private valueCaches(): Array<Map<number, unknown>> {
    return [this.muteCache, this.gainCache, this.panCache];
  }

  /**
   * A value the engine already has is not sent again. It is cached when sent (and dropped when
   * refused), so two quick changes both reach the engine.
   */
  private sendCachedValue<T>(cache: Map<number, T>, command: string, channelId: number, key: string, value: T): Promise<boolean> {
    if (cache.get(channelId) === value) return Promise.resolve(true);
    cache.set(channelId, value);
    return this.sendChannelValue(command, { channelId, [key]: value }, () => cache.delete(channelId));
  }

  private async sendChannelValue(command: string, args: { channelId: number } & Record<string, unknown>, onFailure?: () => void): Promise<boolean> {
    try {
      await this.invoke(command, args);
      return true;
    } catch (e) {
      onFailure?.();
      prodLog(`${command} failed`, { ...args, error: String(e) });
      if (isUnknownChannel(e)) this.forgetEngineChannels(`channel ${args.channelId} is unknown to the engine`);
      return false;
    }
  }

  syncEngineMuteSolo(): void {
    this.trackList?.syncEngineMuteSolo();
  }

  syncEngineTrackGains(): void {
    this.trackList?.syncEngineTrackGains();
  }

  syncEngineTrackPans(): void {
    this.trackList?.syncEngineTrackPans();
  }
}
