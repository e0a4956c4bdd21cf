import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { AUDITION_START_WAIT_MS, FretboardStore, type AuditionApi, type FretboardEditor, type FretboardPlaybackSource } from './FretboardStore';
import { tex } from '../score/testing/alphaTex';
import { beatsOf } from './testing/beatsOf';

type Beat = alphaTab.model.Beat;

// At 120: a rest, the low E open (model string 1), G and E together (string 6 fret 3, string 5
// fret 5; alphaTex counts strings from the top), a rest.
const SOURCE = `\\tempo 120 . r.4 0.6.4 (3.1 5.2).4 r.4`;

function editorStandIn(): FretboardEditor & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    modelSyncVersion: 0,
    cursor: null,
    midiReloadPending: false,
    placeCursorAt: (_beat: Beat, s: number) => void calls.push(`cursor ${s}`),
    requestBeatAudition: () => void calls.push('audition'),
    recommitAfterExternalMutation: () => void calls.push('commit'),
    removeAtCursor: () => {
      calls.push('removeAtCursor');
      return true;
    },
    suspendPlayerAutoScroll: () => void calls.push('suspend'),
    resumePlayerAutoScroll: () => void calls.push('resume'),
    restorePreservedViewportScroll: () => {},
  };
}

function playbackOn(beat: Beat | null): FretboardPlaybackSource {
  return {
    activeTrackIndex: 0,
    activeTrack: beat?.voice.bar.staff.track ?? null,
    displayBeat: beat,
    activeNotes: [],
    currentTuning: beat ? [...beat.voice.bar.staff.tuning] : null,
    renderVersion: 0,
    isPlaying: false,
  };
}

// The frames an output reports played, as alphaTab's output does while it plays.
function playedFrames() {
  const listeners = new Set<(frames: number) => void>();
  return {
    listeners,
    on(handler: (frames: number) => void) {
      listeners.add(handler);
      return () => void listeners.delete(handler);
    },
    play: (frames: number) => listeners.forEach((l) => l(frames)),
  };
}

// The in-page player as the audition uses it: it keeps the MIDI it was handed and may fail.
function playerApi(score: alphaTab.model.Score, fail: { load?: boolean; play?: boolean } = {}, samplesPlayed?: ReturnType<typeof playedFrames>) {
  const loaded: alphaTab.midi.MidiFile[] = [];
  const range = new alphaTab.synth.PlaybackRange();
  range.startTick = 960;
  range.endTick = 3840;
  const api: AuditionApi & { loaded: typeof loaded } = {
    loaded,
    score,
    settings: new alphaTab.Settings(),
    player: {
      loadMidiFile: (midi) => {
        if (fail.load) throw new Error('no synth');
        loaded.push(midi);
      },
      output: { activate: () => {}, samplesPlayed },
    },
    playbackRange: range,
    tickPosition: 1234,
    isLooping: true,
    pause: () => {},
    play: () => {
      if (fail.play) throw new Error('no output');
      return true;
    },
  };
  return { api, range };
}

function noteOnsOf(midi: alphaTab.midi.MidiFile): number[] {
  return midi.tracks
    .flatMap((t) => t.events)
    .filter((e): e is alphaTab.midi.NoteOnEvent => e instanceof alphaTab.midi.NoteOnEvent)
    .map((e) => e.noteKey);
}

describe('placing and removing on the fretboard', () => {
  it.each([
    ['places a note on a rest', 0, 1, 5, 1, [[1, 5]]],
    ['replaces the note on a string that holds another fret', 2, 6, 7, 6, [[5, 5], [6, 7]]],
    ['removes the note with that fret', 2, 6, 3, 6, [[5, 5]]],
    ['limits a string above the count to the top string', 0, 9, 2, 6, [[6, 2]]],
    ['limits a string below 1 to string 1', 0, -3, 2, 1, [[1, 2]]],
  ])('%s', (_name, beatIndex, stringIndex, fret, cursor, expected) => {
    const beat = beatsOf(tex(SOURCE))[beatIndex];
    const editor = editorStandIn();
    const store = new FretboardStore(editor, playbackOn(beat));
    expect(store.placeNoteAtCursor(stringIndex, fret)).toBe(true);
    const notes = beat.notes.filter((n) => n.isVisible).map((n) => [n.string, n.fret]);
    expect(notes.sort()).toEqual(expected);
    expect(editor.calls).toEqual([`cursor ${cursor}`, 'audition', 'commit']);
  });

  it('leaves an empty beat when its last note is taken away, not a rest', () => {
    const beat = beatsOf(tex(SOURCE))[1];
    const store = new FretboardStore(editorStandIn(), playbackOn(beat));
    expect(store.placeNoteAtCursor(1, 0)).toBe(true);
    expect(beat.notes).toHaveLength(0);
    expect(beat.isEmpty).toBe(true);
  });

  it('does nothing without a shown beat and sends from a floating window', () => {
    const store = new FretboardStore(editorStandIn(), playbackOn(null));
    expect(store.placeNoteAtCursor(1, 1)).toBe(false);
    expect(store.removeNoteAtCursor(1)).toBe(false);
    const send = vi.fn();
    store.setRemoteActionDispatcher(send);
    expect(store.placeNoteAtCursor(2, 3)).toBe(false);
    expect(store.removeNoteAtCursor(4)).toBe(false);
    expect(send.mock.calls).toEqual([
      ['placeNoteAtCursor', { stringIndex: 2, fret: 3 }],
      ['removeNoteAtCursor', { stringIndex: 4 }],
    ]);
  });
});

describe('beat audition', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setUp(fail: { load?: boolean; play?: boolean } = {}, samplesPlayed?: ReturnType<typeof playedFrames>) {
    const score = tex(SOURCE);
    const beats = beatsOf(score);
    const editor = editorStandIn();
    const store = new FretboardStore(editor, playbackOn(beats[2]));
    const { api, range } = playerApi(score, fail, samplesPlayed);
    store.attachApi(api);
    const ended = vi.fn();
    store.onAuditionEnded = ended;
    return { beats, editor, store, api, range, ended };
  }

  it('plays one quarter at 120 for 900 ms, then puts range, position and looping back', () => {
    const { beats, store, api, range, ended, editor } = setUp();
    store.auditionBeat(beats[2]);
    expect(store.isAuditioning).toBe(true);
    expect(api.loaded).toHaveLength(1);
    expect(noteOnsOf(api.loaded[0]).sort()).toEqual([64, 67]);
    expect([api.playbackRange?.startTick, api.playbackRange?.endTick, api.tickPosition, api.isLooping]).toEqual([0, 960, 0, false]);
    expect(editor.midiReloadPending).toBe(true);
    vi.advanceTimersByTime(899);
    expect(store.isAuditioning).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store.isAuditioning).toBe(false);
    expect([api.playbackRange, api.tickPosition, api.isLooping]).toEqual([range, 1234, true]);
    expect(ended).toHaveBeenCalledTimes(1);
    expect(editor.calls.filter((c) => c === 'suspend' || c === 'resume')).toEqual(['suspend', 'resume']);
  });

  it('keeps the state from before the first of two nested auditions', () => {
    const { beats, store, api, range, ended } = setUp();
    store.auditionBeat(beats[2]);
    vi.advanceTimersByTime(500);
    store.auditionBeat(beats[1]);
    vi.advanceTimersByTime(899);
    expect(store.isAuditioning).toBe(true);
    vi.advanceTimersByTime(1);
    expect([api.playbackRange, api.tickPosition, api.isLooping]).toEqual([range, 1234, true]);
    expect(ended).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['loading the MIDI', { load: true, play: false }],
    ['starting the player', { load: false, play: true }],
  ])('abandons an audition when %s fails and gives the score its player back', (_name, fail) => {
    const { beats, store, api, range, ended } = setUp(fail);
    store.auditionBeat(beats[2]);
    expect(store.isAuditioning).toBe(false);
    expect([api.playbackRange, api.tickPosition, api.isLooping]).toEqual([range, 1234, true]);
    expect(ended).toHaveBeenCalledTimes(fail.play ? 1 : 0);
    vi.runAllTimers();
    expect(ended).toHaveBeenCalledTimes(fail.play ? 1 : 0);
  });

  it('ends at once when Play is pressed during it, giving the score its player back', () => {
    const { beats, store, api, range, ended } = setUp();
    store.auditionBeat(beats[2]);
    vi.advanceTimersByTime(100);
    store.endAudition();
    expect(store.isAuditioning).toBe(false);
    expect([api.playbackRange, api.tickPosition, api.isLooping]).toEqual([range, 1234, true]);
    vi.runAllTimers();
    expect(ended).toHaveBeenCalledTimes(1);
  });

  // The first play of a page loads the output's worklet first: seconds on a busy machine.
  it.each([
    ['lasts its 900 ms from when the output starts playing it', 5000, true],
    ['is timed anyway once the output has not played for the longest wait', AUDITION_START_WAIT_MS, false],
  ])('an audition whose output starts late %s', (_name, waited, sounds) => {
    const frames = playedFrames();
    const { beats, store, api, range, ended } = setUp({}, frames);
    store.auditionBeat(beats[2]);
    frames.play(0);
    vi.advanceTimersByTime(waited - 1);
    expect(store.isAuditioning).toBe(true);
    if (sounds) frames.play(128);
    else vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(899);
    expect(store.isAuditioning).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store.isAuditioning).toBe(false);
    expect([api.playbackRange, api.tickPosition, api.isLooping]).toEqual([range, 1234, true]);
    expect(ended).toHaveBeenCalledTimes(1);
    expect(frames.listeners.size).toBe(0);
  });

  it.each([
    ['once the player has stopped at the beat\'s end', 4000, true],
    ['after the longest wait when the player never stops', AUDITION_START_WAIT_MS - 900, false],
  ])('an audition its output plays slower than the clock ends %s', (_name, waited, stops) => {
    const { beats, store, api, range, ended } = setUp();
    store.auditionBeat(beats[2]);
    api.playerState = 1;
    vi.advanceTimersByTime(900 + waited - 100);
    expect(store.isAuditioning).toBe(true);
    if (stops) api.playerState = 0;
    vi.advanceTimersByTime(100);
    expect(store.isAuditioning).toBe(false);
    expect([api.playbackRange, api.tickPosition, api.isLooping]).toEqual([range, 1234, true]);
    expect(ended).toHaveBeenCalledTimes(1);
  });

  it('ends at once when Play is pressed while it waits for its output, and stops listening', () => {
    const frames = playedFrames();
    const { beats, store, ended } = setUp({}, frames);
    store.auditionBeat(beats[2]);
    vi.advanceTimersByTime(3000);
    store.endAudition();
    expect(store.isAuditioning).toBe(false);
    expect(frames.listeners.size).toBe(0);
    frames.play(128);
    vi.runAllTimers();
    expect(ended).toHaveBeenCalledTimes(1);
  });

  it('is refused while the score plays and without an api', () => {
    const { beats, editor } = setUp();
    const store = new FretboardStore(editor, { ...playbackOn(beats[2]), isPlaying: true });
    const { api } = playerApi(beats[2].voice.bar.staff.track.score);
    store.attachApi(api);
    store.auditionBeat(beats[2]);
    expect(api.loaded).toHaveLength(0);
    store.detachApi();
    store.auditionBeat(beats[2]);
    expect(store.isAuditioning).toBe(false);
  });
});
