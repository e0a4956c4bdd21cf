// Which beat, track, tuning and sounding notes the instrument panels show: alphaTab's player events
// while the page plays, the engine's transport ticks while the engine plays, else the edit cursor
// or the playback position.
import { computed, makeObservable, observable, action } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import { isEnginePlaybackActive } from '../player/engine/engineFlags';

type Beat = alphaTab.model.Beat;
type Track = alphaTab.model.Track;

export interface ActiveNote {
  stringIndex: number;
  fret: number;
}

type Handler = (arg: never) => void;

interface PlayerEvent {
  on(handler: Handler): void;
  off(handler: Handler): void;
}

/** What the markers use of alphaTab's API. */
export interface PlaybackSyncApi {
  readonly score: alphaTab.model.Score | null;
  readonly tracks: readonly Track[];
  readonly tickPosition?: number;
  readonly tickCache: Pick<alphaTab.midi.MidiTickLookup, 'findBeat'> | null;
  readonly activeBeatsChanged?: PlayerEvent;
  readonly playedBeatChanged?: PlayerEvent;
  readonly playerPositionChanged?: PlayerEvent;
  readonly playerStateChanged?: PlayerEvent;
}

/** What the markers read of the score editor. */
export interface PlaybackSyncEditor {
  readonly cursor: { beat: Beat } | null;
}

/** What the markers read of the track list. */
export interface PlaybackSyncTrackList {
  readonly primarySelectedTrackIndex: number | null;
}

type Slot = 'activeHandler' | 'playedHandler' | 'positionHandler' | 'playerStateHandler';

const events: ReadonlyArray<[Slot, keyof PlaybackSyncApi]> = [
  ['activeHandler', 'activeBeatsChanged'],
  ['playedHandler', 'playedBeatChanged'],
  ['positionHandler', 'playerPositionChanged'],
  ['playerStateHandler', 'playerStateChanged'],
];

export function trackIndexOfBeat(beat: Beat | null | undefined): number | undefined {
  const index = beat?.voice?.bar?.staff?.track?.index;
  return typeof index === 'number' ? index : undefined;
}

export class PlaybackSyncStore {
  api: PlaybackSyncApi | null = null;
  activeNotes: ActiveNote[] = [];
  playbackBeat: Beat | null = null;
  isPlaying = false;
  renderVersion = 0;

  activeHandler: Handler | null = null;
  playedHandler: Handler | null = null;
  positionHandler: Handler | null = null;
  playerStateHandler: Handler | null = null;

  private suppressed: (() => boolean) | null = null;

  constructor(
    readonly editor: PlaybackSyncEditor | null,
    readonly trackList: PlaybackSyncTrackList | null,
  ) {
    makeObservable<PlaybackSyncStore, 'setPlaying'>(this, {
      api: observable.ref,
      activeNotes: observable.ref,
      playbackBeat: observable.ref,
      isPlaying: observable,
      renderVersion: observable,
      activeTrackIndex: computed,
      activeTrack: computed,
      displayBeat: computed,
      currentTuning: computed({ equals: sameNumbers }),
      attachApi: action.bound,
      detachApi: action.bound,
      notifyRendered: action.bound,
      resetMarkers: action.bound,
      setPlaybackBeatFromEngineTick: action.bound,
      setActiveNotesFromBeats: action.bound,
      setPlaying: action,
    });
  }

  private isSuppressed(): boolean {
    return this.suppressed !== null && this.suppressed() === true;
  }

  attachApi(api: PlaybackSyncApi, suppressed?: () => boolean): void {
    this.detachApi();
    this.api = api;
    this.suppressed = suppressed ?? null;
    const handlers: Record<Slot, Handler> = {
      activeHandler: action((e: { activeBeats?: readonly Beat[] }) => {
        if (this.isSuppressed() || isEnginePlaybackActive()) return;
        const beats = e?.activeBeats ?? [];
        this.setActiveNotesFromBeats(beats);
        const track = this.activeTrackIndex;
        const beat = track === null ? beats[0] : beats.find((b) => trackIndexOfBeat(b) === track);
        if (beat) this.playbackBeat = beat;
      }) as Handler,
      playedHandler: action((beat: Beat | null) => {
        if (this.isSuppressed() || isEnginePlaybackActive()) return;
        this.playbackBeat = beat ?? null;
        if (this.activeHandler === null && beat) this.setActiveNotesFromBeats([beat]);
      }) as Handler,
      positionHandler: action((e: { currentTick?: number }) => {
        if (this.isSuppressed() || isEnginePlaybackActive()) return;
        const beat = this.findBeatAtTick(e?.currentTick ?? 0);
        if (beat && beat !== this.playbackBeat) this.playbackBeat = beat;
      }) as Handler,
      playerStateHandler: action((e: { state?: number }) => {
        if (this.isSuppressed()) return;
        this.setPlaying(e?.state === alphaTab.synth.PlayerState.Playing);
      }) as Handler,
    };
    for (const [slot, name] of events) {
      const event = api[name] as PlayerEvent | undefined;
      if (!event || typeof event.on !== 'function') continue;
      event.on(handlers[slot]);
      this[slot] = handlers[slot];
    }
  }

  detachApi(api?: PlaybackSyncApi): void {
    if (api !== undefined && api !== this.api) return;
    const attached = this.api;
    for (const [slot, name] of events) {
      const handler = this[slot];
      const event = attached?.[name] as PlayerEvent | undefined;
      if (handler && event && typeof event.off === 'function') event.off(handler);
      this[slot] = null;
    }
    this.api = null;
    this.suppressed = null;
    this.activeNotes = [];
    this.playbackBeat = null;
    this.isPlaying = false;
  }

  private setPlaying(playing: boolean): void {
    this.isPlaying = playing;
    if (!playing) this.activeNotes = [];
  }

  get activeTrackIndex(): number | null {
    const selected = this.trackList?.primarySelectedTrackIndex;
    if (typeof selected === 'number') return selected;
    const cursorTrack = trackIndexOfBeat(this.editor?.cursor?.beat);
    if (cursorTrack !== undefined) return cursorTrack;
    const first = this.api?.tracks?.[0]?.index;
    return typeof first === 'number' ? first : null;
  }

  get activeTrack(): Track | null {
    void this.renderVersion;
    const index = this.activeTrackIndex;
    const tracks = this.api?.score?.tracks;
    if (index === null || !tracks || tracks.length === 0) return null;
    return tracks.find((t) => t.index === index) ?? null;
  }

  hasScoreTracks(): boolean {
    return (this.api?.score?.tracks?.length ?? 0) > 0;
  }

  beatIsInCurrentScore(beat: Beat | null | undefined): boolean {
    const tracks = this.api?.score?.tracks;
    if (!tracks || tracks.length === 0) return false;
    const index = trackIndexOfBeat(beat);
    if (index === undefined) return false;
    return tracks.some((t) => t.index === index);
  }

  beatBelongsToActiveTrack(beat: Beat | null | undefined): boolean {
    if (!this.beatIsInCurrentScore(beat)) return false;
    const track = this.activeTrackIndex;
    return track === null || track === trackIndexOfBeat(beat);
  }

  findBeatAtTick(tick: number): Beat | null {
    const api = this.api;
    const cache = api?.tickCache;
    const rendered = api?.tracks;
    if (!cache || !rendered || rendered.length === 0) return null;
    try {
      return cache.findBeat(new Set(rendered.map((t) => t.index)), tick)?.beat ?? null;
    } catch {
      return null;
    }
  }

  beatAtCurrentTick(): Beat | null {
    if (!this.api) return null;
    return this.findBeatAtTick(this.api.tickPosition ?? 0);
  }

  firstBeatInActiveTrack(): Beat | null {
    const track = this.activeTrack ?? this.api?.tracks?.[0] ?? null;
    if (!track || track.staves.length === 0) return null;
    for (const staff of track.staves) {
      for (const bar of staff.bars) {
        for (const voice of bar.voices) {
          if (voice.beats.length > 0) return voice.beats[0];
        }
      }
    }
    return null;
  }

  get displayBeat(): Beat | null {
    void this.renderVersion;
    if (!this.hasScoreTracks()) return null;
    const playing = this.playbackBeat;
    if (this.isPlaying && this.beatBelongsToActiveTrack(playing)) return playing;
    const cursorBeat = this.editor?.cursor?.beat;
    if (cursorBeat && this.beatBelongsToActiveTrack(cursorBeat)) return cursorBeat;
    if (this.beatBelongsToActiveTrack(playing)) return playing;
    const atTick = this.beatAtCurrentTick();
    if (this.beatBelongsToActiveTrack(atTick)) return atTick;
    return this.firstBeatInActiveTrack();
  }

  get currentTuning(): number[] | null {
    void this.renderVersion;
    if (!this.hasScoreTracks()) return null;
    const candidates = [
      this.activeTrack?.staves[0]?.tuning,
      this.displayBeat?.voice?.bar?.staff?.tuning,
      this.api?.tracks?.[0]?.staves[0]?.tuning,
    ];
    const found = candidates.find((t) => t && t.length > 0);
    return found ? [...found] : null;
  }

  setActiveNotesFromBeats(beats: readonly Beat[]): void {
    const track = this.activeTrackIndex;
    const notes: ActiveNote[] = [];
    for (const beat of beats) {
      if (track !== null && trackIndexOfBeat(beat) !== track) continue;
      for (const note of beat.notes) {
        if (note.isVisible && note.string >= 1 && note.fret >= 0) notes.push({ stringIndex: note.string, fret: note.fret });
      }
    }
    this.activeNotes = notes;
  }

  notifyRendered(): void {
    this.renderVersion += 1;
    if (!this.hasScoreTracks()) {
      this.resetMarkers();
      return;
    }
    if (this.playbackBeat === null || !this.beatBelongsToActiveTrack(this.playbackBeat)) {
      this.playbackBeat = this.beatAtCurrentTick() ?? this.firstBeatInActiveTrack();
    }
  }

  resetMarkers(): void {
    this.playbackBeat = null;
    this.activeNotes = [];
    this.renderVersion += 1;
  }

  /** The engine's position; repeated ticks inside the sounding beat leave the markers alone. */
  setPlaybackBeatFromEngineTick(tick: number): void {
    const beat = this.findBeatAtTick(tick);
    if (!beat || beat === this.playbackBeat) return;
    this.playbackBeat = beat;
    this.setActiveNotesFromBeats([beat]);
  }
}

function sameNumbers(a: number[] | null, b: number[] | null): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  return a.every((v, i) => v === b[i]);
}
