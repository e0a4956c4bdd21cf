import { afterEach, describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { setEnginePlaybackActive } from '../player/engine/engineFlags';
import { PlaybackSyncStore, type PlaybackSyncApi } from './PlaybackSyncStore';
import { tex } from '../score/testing/alphaTex';

type Beat = alphaTab.model.Beat;

// A player event as alphaTab offers it: handlers registered and unregistered by identity.
class Event {
  readonly handlers = new Set<(arg: never) => void>();
  on(h: (arg: never) => void) {
    this.handlers.add(h);
  }
  off(h: (arg: never) => void) {
    this.handlers.delete(h);
  }
  fire(arg: unknown) {
    for (const h of this.handlers) h(arg as never);
  }
}

// Two tracks of one bar each: track 0 plays frets 1-4 on its top string (alphaTab's string 6),
// track 1 halves at frets 5-6 on the next.
const TWO_TRACKS = `\\track "A" 1.1.4 2.1.4 3.1.4 4.1.4 \\track "B" 5.2.2 6.2.2`;

function apiOn(source = TWO_TRACKS, events = true) {
  const score = tex(source);
  const settings = new alphaTab.Settings();
  const file = new alphaTab.midi.MidiFile();
  const generator = new alphaTab.midi.MidiFileGenerator(score, settings, new alphaTab.midi.AlphaSynthMidiFileHandler(file));
  generator.generate();
  const api = {
    score,
    tracks: score.tracks.slice(),
    tickPosition: 0,
    tickCache: generator.tickLookup as PlaybackSyncApi['tickCache'],
    ...(events
      ? { activeBeatsChanged: new Event(), playedBeatChanged: new Event(), playerPositionChanged: new Event(), playerStateChanged: new Event() }
      : {}),
  };
  return api;
}

function storeOn(api: ReturnType<typeof apiOn>, opts: { selected?: number | null; cursor?: Beat | null; suppressed?: () => boolean } = {}) {
  const editor = { cursor: opts.cursor ? { beat: opts.cursor } : null };
  const trackList = { primarySelectedTrackIndex: opts.selected ?? null };
  const store = new PlaybackSyncStore(editor, trackList);
  store.attachApi(api as unknown as PlaybackSyncApi, opts.suppressed);
  return { store, editor, trackList };
}

const beatsOf = (api: ReturnType<typeof apiOn>, track: number) => api.score.tracks[track].staves[0].bars[0].voices[0].beats;
const events = (api: ReturnType<typeof apiOn>) => api as unknown as Record<'activeBeatsChanged' | 'playedBeatChanged' | 'playerPositionChanged' | 'playerStateChanged', Event>;

afterEach(() => setEnginePlaybackActive(false));

describe('displayBeat', () => {
  // Each case: playing?, which beat plays (track, index), cursor (track, index), selected track, expected (track, index).
  it.each([
    ['playing beat of the active track wins over the cursor', true, [0, 2], [0, 1], null, [0, 2]],
    ['stopped: the cursor wins over the last playing beat', false, [0, 2], [0, 1], null, [0, 1]],
    ['paused without cursor shows the last playing beat', false, [0, 3], null, null, [0, 3]],
    ['playing beat on another track falls to the cursor', true, [1, 1], [0, 1], 0, [0, 1]],
    ['cursor on another track falls to the beat at the tick', false, null, [1, 1], 0, [0, 0]],
    ['selected track without any beat of it gives its first beat', false, [0, 2], [0, 1], 1, [1, 0]],
  ] as const)('%s', (_name, playing, played, cursor, selected, expected) => {
    const api = apiOn();
    const { store } = storeOn(api, { selected, cursor: cursor ? beatsOf(api, cursor[0])[cursor[1]] : null });
    if (played) store.playbackBeat = beatsOf(api, played[0])[played[1]];
    store.isPlaying = playing;
    expect(store.displayBeat).toBe(beatsOf(api, expected[0])[expected[1]]);
  });

  it('is null and tuning is null without score tracks; a render then resets and counts twice', () => {
    const api = apiOn();
    const { store } = storeOn(api);
    store.playbackBeat = beatsOf(api, 0)[1];
    api.score.tracks.length = 0;
    const before = store.renderVersion;
    store.notifyRendered();
    expect(store.renderVersion).toBe(before + 2);
    expect(store.playbackBeat).toBeNull();
    expect(store.displayBeat).toBeNull();
    expect(store.currentTuning).toBeNull();
  });

  it('without selection or cursor takes the first rendered track and its tuning', () => {
    const api = apiOn();
    api.tracks = [api.score.tracks[1]];
    const { store } = storeOn(api);
    expect(store.activeTrackIndex).toBe(1);
    store.notifyRendered();
    expect(store.displayBeat).toBe(beatsOf(api, 1)[0]);
    expect(store.currentTuning).toEqual(api.score.tracks[1].staves[0].tuning);
    expect(store.currentTuning).not.toBe(api.score.tracks[1].staves[0].tuning);
  });

  it('after a reset the next render moves the playing beat to the playback position', () => {
    const api = apiOn();
    const { store } = storeOn(api, { selected: 0 });
    store.resetMarkers();
    api.tickPosition = 960 * 2 + 10;
    store.notifyRendered();
    expect(store.playbackBeat).toBe(beatsOf(api, 0)[2]);
  });
});

describe('player events', () => {
  it('active beats of other tracks give no notes and leave the playing beat', () => {
    const api = apiOn();
    const { store } = storeOn(api, { selected: 0 });
    const ev = events(api);
    ev.activeBeatsChanged.fire({ activeBeats: [beatsOf(api, 0)[1], beatsOf(api, 1)[0]] });
    expect(store.activeNotes).toEqual([{ stringIndex: 6, fret: 2 }]);
    expect(store.playbackBeat).toBe(beatsOf(api, 0)[1]);
    ev.activeBeatsChanged.fire({ activeBeats: [beatsOf(api, 1)[1]] });
    expect(store.activeNotes).toEqual([]);
    expect(store.playbackBeat).toBe(beatsOf(api, 0)[1]);
  });

  it('string 0 and negative frets never become active notes', () => {
    const api = apiOn(`1.1.4 2.2.4`);
    const { store } = storeOn(api);
    const beats = beatsOf(api, 0);
    beats[0].notes[0].string = 0;
    beats[1].notes[0].fret = -1;
    store.setActiveNotesFromBeats(beats);
    expect(store.activeNotes).toEqual([]);
  });

  it('the engine silences all but the state event; a stop clears the notes', () => {
    const api = apiOn();
    const { store } = storeOn(api, { selected: 0 });
    const ev = events(api);
    ev.playerStateChanged.fire({ state: alphaTab.synth.PlayerState.Playing });
    ev.activeBeatsChanged.fire({ activeBeats: [beatsOf(api, 0)[1]] });
    setEnginePlaybackActive(true, 960);
    ev.activeBeatsChanged.fire({ activeBeats: [beatsOf(api, 0)[3]] });
    ev.playedBeatChanged.fire(beatsOf(api, 0)[3]);
    ev.playerPositionChanged.fire({ currentTick: 960 * 3 });
    expect(store.playbackBeat).toBe(beatsOf(api, 0)[1]);
    ev.playerStateChanged.fire({ state: alphaTab.synth.PlayerState.Paused });
    expect(store.isPlaying).toBe(false);
    expect(store.activeNotes).toEqual([]);
  });

  it('an audition ignores every event, the state one too', () => {
    const api = apiOn();
    const { store } = storeOn(api, { suppressed: () => true });
    const ev = events(api);
    ev.playerStateChanged.fire({ state: alphaTab.synth.PlayerState.Playing });
    ev.playedBeatChanged.fire(beatsOf(api, 0)[2]);
    expect(store.isPlaying).toBe(false);
    expect(store.playbackBeat).toBeNull();
  });

  it('the played beat sets the notes only when no active-beats event exists', () => {
    const withActive = apiOn();
    const a = storeOn(withActive).store;
    events(withActive).playedBeatChanged.fire(beatsOf(withActive, 0)[2]);
    expect(a.playbackBeat).toBe(beatsOf(withActive, 0)[2]);
    expect(a.activeNotes).toEqual([]);

    const bare = apiOn();
    delete (bare as Record<string, unknown>).activeBeatsChanged;
    const b = storeOn(bare).store;
    events(bare).playedBeatChanged.fire(beatsOf(bare, 0)[2]);
    expect(b.activeNotes).toEqual([{ stringIndex: 6, fret: 3 }]);
  });

  it('the position event moves the playing beat to the beat at the tick', () => {
    const api = apiOn();
    const { store } = storeOn(api, { selected: 0 });
    events(api).playerPositionChanged.fire({ currentTick: 960 * 3 + 1 });
    expect(store.playbackBeat).toBe(beatsOf(api, 0)[3]);
  });
});

describe('attach and detach', () => {
  it('detaching a foreign api changes nothing; detaching its own unregisters all four', () => {
    const api = apiOn();
    const { store } = storeOn(api);
    store.playbackBeat = beatsOf(api, 0)[1];
    store.detachApi(apiOn() as unknown as PlaybackSyncApi);
    expect(store.api).toBe(api);
    expect(store.playbackBeat).toBe(beatsOf(api, 0)[1]);
    const version = store.renderVersion;
    store.detachApi(api as unknown as PlaybackSyncApi);
    expect(store.api).toBeNull();
    expect(store.playbackBeat).toBeNull();
    expect(store.renderVersion).toBe(version);
    const ev = events(api);
    for (const e of [ev.activeBeatsChanged, ev.playedBeatChanged, ev.playerPositionChanged, ev.playerStateChanged]) expect(e.handlers.size).toBe(0);
  });

  it('an api without player events is attached without following any', () => {
    const api = apiOn(TWO_TRACKS, false);
    const { store } = storeOn(api);
    expect(store.activeHandler).toBeNull();
    expect(store.displayBeat).toBe(beatsOf(api, 0)[0]);
  });
});

describe('engine ticks', () => {
  it('move the beat once per beat and set its notes', () => {
    const api = apiOn();
    const { store } = storeOn(api, { selected: 0 });
    store.setPlaybackBeatFromEngineTick(960 + 5);
    const notes = store.activeNotes;
    expect(store.playbackBeat).toBe(beatsOf(api, 0)[1]);
    expect(notes).toEqual([{ stringIndex: 6, fret: 2 }]);
    store.setPlaybackBeatFromEngineTick(960 + 400);
    expect(store.activeNotes).toBe(notes);
  });

  it.each([
    ['a lookup that throws', () => { throw new Error('lookup failed'); }],
    ['a lookup that finds nothing', () => null],
  ])('%s changes nothing', (_name, findBeat) => {
    const api = apiOn();
    const { store } = storeOn(api, { selected: 0 });
    store.setPlaybackBeatFromEngineTick(960);
    const before = { beat: store.playbackBeat, notes: store.activeNotes };
    api.tickCache = { findBeat } as unknown as PlaybackSyncApi['tickCache'];
    store.setPlaybackBeatFromEngineTick(960 * 3);
    expect(store.playbackBeat).toBe(before.beat);
    expect(store.activeNotes).toBe(before.notes);
    expect(store.findBeatAtTick(0)).toBeNull();
  });
});
