import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { EditorStore, type EditorApi } from '../../score/editing/EditorStore';
import { setMidiLoader } from '../tempo/scoreReload';
import { tex } from '../../score/testing/alphaTex';
import { MidiStatus } from '../schedule/trackMidiSchedule';
import { buildTrackMidiSchedules } from '../schedule/buildTrackMidiSchedule';
import { resetScheduleCache, scheduleGenerationCount, schedulesFor } from './scheduleCache';
import { watchScoreForEngineSchedules, type ScheduleWatchApi } from './enginePlayback';

function emitter<T>() {
  const listeners = new Set<(value: T) => void>();
  return {
    on(listener: (value: T) => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    fire(value: T) {
      for (const l of [...listeners]) l(value);
    },
  };
}

/** The keys the engine would be sent for track 0, in play order. */
function noteOnKeys(score: alphaTab.model.Score, settings: alphaTab.Settings): number[] {
  const [schedule] = schedulesFor(score, settings, [{ trackIndex: 0, includePitchBends: true, withArticulations: false }]);
  return schedule.events.filter((e) => e.status === MidiStatus.NoteOn).map((e) => e.data1);
}

/** The same, from a generation of its own: what a start without kept schedules would send. */
function freshNoteOnKeys(score: alphaTab.model.Score, settings: alphaTab.Settings): number[] {
  const [schedule] = buildTrackMidiSchedules(score, settings, [{ trackIndex: 0, includePitchBends: true, withArticulations: false }]);
  return schedule.events.filter((e) => e.status === MidiStatus.NoteOn).map((e) => e.data1);
}

/** A view over one score whose events the watch hears, and an editor that edits it. */
function view(source: string) {
  const score = tex(source);
  const settings = new alphaTab.Settings();
  const events = {
    scoreLoaded: emitter<alphaTab.model.Score>(),
    midiLoad: emitter<unknown>(),
    renderFinished: emitter<unknown>(),
    playerStateChanged: emitter<{ state: number }>(),
  };
  const api = {
    score,
    settings,
    tracks: [score.tracks[0]],
    tickPosition: 0,
    tickCache: null,
    boundsLookup: null,
    playerState: alphaTab.synth.PlayerState.Paused,
    render: vi.fn(),
    renderScore: vi.fn(),
    highlightPlaybackRange: vi.fn(),
    clearPlaybackRangeHighlight: vi.fn(),
    ...events,
  };
  const unwatch = watchScoreForEngineSchedules(api as unknown as ScheduleWatchApi);
  const editor = new EditorStore();
  editor.attachApi(api as unknown as EditorApi);
  return { api, score, settings, editor, events, unwatch };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', () => 0);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  setMidiLoader(() => {});
  resetScheduleCache();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setMidiLoader(null);
});

describe('the kept engine schedules', () => {
  it('are reused while nothing they depend on changed, for any track options asked before', () => {
    const { score, settings, unwatch } = view(':4 3.3 5.3 7.3 8.3');
    const first = noteOnKeys(score, settings);
    schedulesFor(score, settings, [{ trackIndex: 0, transposeOctave: true }]);
    expect(scheduleGenerationCount()).toBe(1);
    expect(noteOnKeys(score, settings)).toEqual(first);
    expect(scheduleGenerationCount()).toBe(1);
    unwatch();
  });

  type View = ReturnType<typeof view>;
  it.each<{ name: string; change: (v: View) => void; }>([
    {
      name: 'a fret typed in the editor, before its debounced MIDI reload has run',
      change: ({ editor, score }) => {
        editor.setCursor(score.tracks[0].staves[0].bars[0].voices[0].beats[0], 3);
        editor.upsertFretAtCursor(9);
      },
    },
    {
      name: "an in-place change followed by alphaTab's MIDI regeneration (tempo, track operations)",
      change: ({ score, events }) => {
        score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret = 9;
        events.midiLoad.fire({});
      },
    },
  ])('are built again after $name', ({ change }) => {
    const v = view(':4 3.3 5.3 7.3 8.3');
    const before = noteOnKeys(v.score, v.settings);
    change(v);
    const after = noteOnKeys(v.score, v.settings);
    expect(scheduleGenerationCount()).toBe(2);
    expect(after).not.toEqual(before);
    expect(after).toEqual(freshNoteOnKeys(v.score, v.settings));
    v.unwatch();
  });

  it('a newly loaded score object never gets the schedules of the one before, even of equal content', () => {
    const a = view(':4 3.3 5.3');
    noteOnKeys(a.score, a.settings);
    const b = tex(':4 3.3 5.3');
    a.events.scoreLoaded.fire(b);
    noteOnKeys(b, a.settings);
    noteOnKeys(a.score, a.settings);
    expect(scheduleGenerationCount()).toBe(3);
    a.unwatch();
  });
});
