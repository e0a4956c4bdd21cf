// One smoothed level per track (and one for the live input) for the mixer's meters, fed by the notes
// alphaTab's synthesizer plays or by the channel levels the engine reports.
import { action, makeObservable, observable } from 'mobx';
import { midi } from '@coderline/alphatab';
import {
  DISPLAY_DECAY_PLAYING,
  DISPLAY_DECAY_STOPPED,
  METER_FLOOR,
  PULSE_DECAY_PLAYING,
  PULSE_DECAY_STOPPED,
} from './meterConstants';

const NOTE_ON = midi.MidiEventType.NoteOn;
const NOTE_OFF = midi.MidiEventType.NoteOff;

export interface PlayedMidiEvent {
  type: number;
  track: number;
  channel?: number;
  noteKey?: number;
  noteVelocity?: number;
}

interface MeterTrack {
  index: number;
  playbackInfo: { primaryChannel: number; secondaryChannel: number };
}

/** What the meters need of alphaTab's API. */
export interface MeterApi {
  readonly player: unknown;
  readonly playerState: number;
  readonly score: { tracks: MeterTrack[] } | null;
  midiEventsPlayedFilter: number[];
  readonly midiEventsPlayed: { on(handler: (args: { events: PlayedMidiEvent[] }) => void): () => void };
}

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(id: number): void;
}

const browserFrames: FrameScheduler = {
  request: (callback) => window.requestAnimationFrame(() => callback()),
  cancel: (id) => window.cancelAnimationFrame(id),
};

const PLAYING = 1;

export class MixerMeterStore {
  alphaTabApi: MeterApi | null = null;
  trackDisplayLevel = observable.map<number, number>();
  liveInputDisplayLevel = 0;
  playbackActive = false;
  midiUnsubscribe: (() => void) | null = null;
  previousMidiFilter: number[] | null = null;
  rafId = 0;
  readonly activeVelByTrackNote = new Map<number, Map<number, number>>();
  readonly rawLevelByTrack = new Map<number, number>();
  readonly pulseLevelByTrack = new Map<number, number>();
  readonly channelToTrackIndex = new Map<number, number>();

  constructor(private readonly frames: FrameScheduler = browserFrames) {
    makeObservable(this, {
      alphaTabApi: observable.ref,
      liveInputDisplayLevel: observable,
      playbackActive: observable,
      attachApi: action.bound,
      detachApi: action.bound,
      setPlaybackActive: action.bound,
      setEngineTrackLevels: action.bound,
      setEngineLiveInputLevel: action.bound,
      applyDisplayLevels: action.bound,
      handleMidiEvents: action.bound,
      step: action.bound,
    });
  }

  attachApi(api: MeterApi): void {
    this.detachApi();
    this.alphaTabApi = api;
    this.playbackActive = api.playerState === PLAYING;
    this.tryBindMidi();
    if (api.score) this.syncChannelRoutingFromApi(api);
  }

  detachApi(api?: MeterApi): void {
    if (api !== undefined && api !== this.alphaTabApi) return;
    this.stopLoop();
    this.unbindMidi();
    this.alphaTabApi = null;
    this.activeVelByTrackNote.clear();
    this.rawLevelByTrack.clear();
    this.pulseLevelByTrack.clear();
    this.channelToTrackIndex.clear();
    this.trackDisplayLevel.clear();
    this.liveInputDisplayLevel = 0;
    this.playbackActive = false;
  }

  tryBindMidi(): void {
    const api = this.alphaTabApi;
    if (!api || !api.player || this.midiUnsubscribe) return;
    const previous = [...(api.midiEventsPlayedFilter ?? [])];
    this.previousMidiFilter = previous;
    api.midiEventsPlayedFilter = [...previous, NOTE_ON, NOTE_OFF];
    this.midiUnsubscribe = api.midiEventsPlayed.on((args) => this.handleMidiEvents(args.events));
    this.startLoop();
  }

  private unbindMidi(): void {
    if (!this.midiUnsubscribe) return;
    this.midiUnsubscribe();
    this.midiUnsubscribe = null;
    if (this.alphaTabApi && this.previousMidiFilter) this.alphaTabApi.midiEventsPlayedFilter = this.previousMidiFilter;
    this.previousMidiFilter = null;
  }

  syncChannelRoutingFromApi(api: MeterApi): void {
    this.channelToTrackIndex.clear();
    for (const track of api.score?.tracks ?? []) {
      const { primaryChannel, secondaryChannel } = track.playbackInfo;
      this.channelToTrackIndex.set(primaryChannel, track.index);
      if (secondaryChannel !== primaryChannel) this.channelToTrackIndex.set(secondaryChannel, track.index);
    }
  }

  setPlaybackActive(active: boolean): void {
    this.playbackActive = active;
    if (active) return;
    this.activeVelByTrackNote.clear();
    this.rawLevelByTrack.clear();
    this.pulseLevelByTrack.clear();
  }

  handleMidiEvents(events: readonly PlayedMidiEvent[]): void {
    for (const event of events) {
      if (event.type !== NOTE_ON && event.type !== NOTE_OFF) continue;
      const strip = (event.channel !== undefined ? this.channelToTrackIndex.get(event.channel) : undefined) ?? event.track;
      const key = event.noteKey ?? 0;
      const velocity = event.noteVelocity ?? 0;
      const notes = this.activeVelByTrackNote.get(strip) ?? new Map<number, number>();
      if (event.type === NOTE_ON && velocity > 0) {
        notes.set(key, velocity);
        this.activeVelByTrackNote.set(strip, notes);
        const pulse = velocity / 127;
        if (pulse > (this.pulseLevelByTrack.get(strip) ?? 0)) this.pulseLevelByTrack.set(strip, pulse);
      } else {
        notes.delete(key);
      }
      this.recomputeRawLevel(strip);
    }
  }

  private recomputeRawLevel(strip: number): void {
    const notes = this.activeVelByTrackNote.get(strip);
    if (!notes || notes.size === 0) {
      this.activeVelByTrackNote.delete(strip);
      this.rawLevelByTrack.delete(strip);
      return;
    }
    this.rawLevelByTrack.set(strip, Math.max(...notes.values()) / 127);
  }

  setEngineTrackLevels(levels: ReadonlyMap<number, number>): void {
    for (const [strip, level] of levels) {
      if (level > 0) {
        const capped = Math.min(level, 1);
        this.rawLevelByTrack.set(strip, capped);
        this.pulseLevelByTrack.set(strip, Math.max(this.pulseLevelByTrack.get(strip) ?? 0, capped));
      } else {
        this.rawLevelByTrack.delete(strip);
      }
    }
    this.playbackActive = true;
    this.startLoop();
  }

  setEngineLiveInputLevel(level: number): void {
    this.liveInputDisplayLevel = Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0;
    this.startLoop();
  }

  getDisplayLevelsSnapshot(): Record<number, number> {
    return Object.fromEntries(this.trackDisplayLevel.entries());
  }

  applyDisplayLevels(levels: Record<string, number>): void {
    const kept = new Map<number, number>();
    for (const [key, level] of Object.entries(levels ?? {})) {
      const strip = Number(key);
      if (key.trim() === '' || !Number.isFinite(strip) || !(level >= METER_FLOOR)) continue;
      kept.set(strip, level);
    }
    this.trackDisplayLevel.replace(kept);
  }

  /** One animation frame: pulses decay, and each meter shows the higher of its target and its fall. */
  step(): void {
    const d = this.playbackActive ? DISPLAY_DECAY_PLAYING : DISPLAY_DECAY_STOPPED;
    const p = this.playbackActive ? PULSE_DECAY_PLAYING : PULSE_DECAY_STOPPED;
    const strips = new Set([...this.rawLevelByTrack.keys(), ...this.trackDisplayLevel.keys(), ...this.pulseLevelByTrack.keys()]);
    for (const strip of strips) {
      let pulse = (this.pulseLevelByTrack.get(strip) ?? 0) * p;
      if (pulse < METER_FLOOR) {
        this.pulseLevelByTrack.delete(strip);
        pulse = 0;
      } else {
        this.pulseLevelByTrack.set(strip, pulse);
      }
      const target = Math.max(this.rawLevelByTrack.get(strip) ?? 0, pulse);
      const shown = Math.max(target, (this.trackDisplayLevel.get(strip) ?? 0) * d);
      if (shown < METER_FLOOR) this.trackDisplayLevel.delete(strip);
      else if (this.trackDisplayLevel.get(strip) !== shown) this.trackDisplayLevel.set(strip, shown);
    }
  }

  private startLoop(): void {
    if (this.rafId !== 0) return;
    const tick = () => {
      this.step();
      this.rafId = this.frames.request(tick);
    };
    this.rafId = this.frames.request(tick);
  }

  private stopLoop(): void {
    if (this.rafId === 0) return;
    this.frames.cancel(this.rafId);
    this.rafId = 0;
  }
}
