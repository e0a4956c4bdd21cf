import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { importer, midi, model, Settings } from '@coderline/alphatab';
import { articulationOfNote } from './articulation';
import {
  buildTrackMidiSchedule,
  buildTrackMidiSchedules,
  generateScoreMidi,
  type TrackScheduleOptions,
} from './buildTrackMidiSchedule';
import { MidiArticulation, MidiStatus, type TrackMidiSchedule } from './trackMidiSchedule';
import { tex } from '../../score/testing/alphaTex';

const scores = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../../shared/testdata/scores');

function file(path: string): model.Score {
  return importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(resolve(scores, path))), new Settings());
}

/** [tick, status, key] of every event; velocities and channels are checked where they matter. */
function brief(s: TrackMidiSchedule): Array<[number, number, number]> {
  return s.events.map((e) => [e.tickPosition, e.status, e.data1]);
}

const ON = MidiStatus.NoteOn;
const OFF = MidiStatus.NoteOff;
const BEND = MidiStatus.PitchBend;

function bendValues(s: TrackMidiSchedule): number[] {
  return s.events.filter((e) => e.status === BEND).map((e) => (e.data2 << 7) | e.data1);
}

interface Case {
  name: string;
  score: () => model.Score;
  options?: TrackScheduleOptions;
  check: (s: TrackMidiSchedule) => void;
}

const cases: Case[] = [
  {
    name: 'a repeated key ends a tick before it sounds again',
    score: () => tex('3.3.4 3.3.4 r.2'),
    check: (s) =>
      expect(brief(s)).toEqual([
        [0, ON, 58],
        [959, OFF, 58],
        [960, ON, 58],
        [1920, OFF, 58],
      ]),
  },
  {
    name: 'at one tick note-offs come first, then bends, then note-ons',
    score: () => tex('3.3{b (0 4)}.4 5.3{b (0 4)}.4 r.2'),
    options: { includePitchBends: true },
    check: (s) => {
      const at960 = s.events.filter((e) => e.tickPosition === 960);
      // The first note's bend ends at 9216 (high bits 72), the second starts again from 8192 (64).
      expect(at960.map((e) => [e.status, e.status === BEND ? e.data2 : e.data1])).toEqual([
        [OFF, 58],
        [BEND, 72],
        [BEND, 64],
        [ON, 60],
      ]);
      expect(s.events.every((e) => e.channel === 0)).toBe(true);
    },
  },
  {
    name: 'the tempo curve keeps changes only and its first segment is at tick 0',
    score: () => tex('\\tempo 75 3.3.1 | \\tempo 90 3.3.1 | \\tempo 90 3.3.1 | \\tempo 140 3.3.1'),
    check: (s) => {
      expect(s.tempoBpm).toBe(75);
      expect(s.tempoCurve).toEqual({ tickPositions: [0, 3840, 11520], tempoMilliBpms: [75000, 90000, 140000] });
    },
  },
  {
    // alphaTab places a tempo automation at its fraction of the bar, which need not be a whole
    // tick; the engine refuses a schedule whose tempo positions are not whole numbers.
    name: 'tempo changes part-way through a bar go out on whole ticks, in order',
    score: () => {
      const score = tex('\\tempo 100 3.3.1 | 3.3.1 | 3.3.1');
      const at = (bar: number, ratio: number, bpm: number) =>
        score.masterBars[bar].tempoAutomations.push(model.Automation.buildTempoAutomation(false, ratio, bpm, 2));
      at(1, 0.123, 120); // 3840 + 472.32
      at(1, 0.1232, 130); // 3840 + 473.088: rounds onto the tick after
      at(2, 0.00001, 90); // 7680 + 0.0384: rounds onto the bar's start
      return score;
    },
    check: (s) => {
      expect(s.tempoCurve).toEqual({ tickPositions: [0, 4312, 4313, 7680], tempoMilliBpms: [100000, 120000, 130000, 90000] });
      const ticks = [...s.tempoCurve.tickPositions, ...s.beatGrid.startTicks, ...s.events.map((e) => e.tickPosition)];
      expect(ticks.every((t) => Number.isInteger(t))).toBe(true);
    },
  },
  {
    name: 'a score tempo without changes is one segment',
    score: () => tex('\\tempo 133.5 3.3.1'),
    check: (s) => expect(s.tempoCurve).toEqual({ tickPositions: [0], tempoMilliBpms: [133500] }),
  },
  {
    name: 'a 6/8 bar beats in eighths, six to the bar',
    score: () => tex('\\ts 6 8 3.3.8 3.3.8 3.3.8 3.3.8 3.3.8 3.3.8 | \\ts 6 8 3.3.8 3.3.8 3.3.8 3.3.8 3.3.8 3.3.8 | \\ts 4 4 3.3.1'),
    check: (s) => {
      expect(s.ticksPerQuarter).toBe(960);
      expect(s.beatGrid).toEqual({ startTicks: [0, 5760], ticksPerBeat: [480, 960], beatsPerBar: [6, 4] });
    },
  },
  {
    name: 'an octave up is capped at key 127',
    score: () => tex('\\tuning (G8 G8 G8 G8 G8 A6) 0.1.4 5.1.4 0.6.4 r.4'),
    options: { transposeOctave: true },
    check: (s) =>
      expect(brief(s).filter(([, status]) => status === ON)).toEqual([
        [0, ON, 127],
        [960, ON, 127],
        [1920, ON, 105],
      ]),
  },
  {
    name: 'a held bend is sent once per value',
    score: () => tex('3.3{b (0 4)}.4 3.3{b (4 4)}.4 3.3{b (4 4)}.4 r.4'),
    options: { includePitchBends: true },
    check: (s) =>
      expect(bendValues(s)).toEqual([8192, 8277, 8363, 8448, 8533, 8619, 8704, 8789, 8875, 8960, 9045, 9131, 9216]),
  },
  {
    name: 'without bends the bent notes of the secondary channel are left out',
    score: () => tex('3.3.4 5.3{b (0 4)}.4 7.3.4 r.4'),
    check: (s) =>
      expect(brief(s)).toEqual([
        [0, ON, 58],
        [960, OFF, 58],
        [1920, ON, 62],
        [2880, OFF, 62],
      ]),
  },
  {
    name: 'a track of rests has no events',
    score: () => tex('r.4 r.4 r.4 r.4 | r.1'),
    options: { includePitchBends: true },
    check: (s) => expect(s.events).toEqual([]),
  },
  {
    name: 'each note-on carries its technique; a pull-off is a plain note',
    score: () => tex('3.3{pm}.4 3.3{x}.4 5.3{nh}.4 5.3{h}.4 | 7.3{h}.4 5.3.4 3.3{st}.4 r.4'),
    check: (s) =>
      expect(s.events.filter((e) => e.status === ON).map((e) => e.articulation)).toEqual([
        MidiArticulation.PalmMute,
        MidiArticulation.DeadNote,
        MidiArticulation.HarmonicNatural,
        MidiArticulation.Normal,
        MidiArticulation.HammerOn,
        MidiArticulation.Normal,
        MidiArticulation.Staccato,
      ]),
  },
  {
    name: 'without articulations every note-on is normal',
    score: () => tex('3.3{pm}.4 3.3{x}.4 5.3{nh}.4 r.4'),
    options: { withArticulations: false },
    check: (s) => expect(s.events.map((e) => e.articulation)).toEqual([0, 0, 0, 0, 0, 0]),
  },
];

describe('buildTrackMidiSchedule', () => {
  it.each(cases)('$name', ({ score, options = {}, check }) => {
    const s = buildTrackMidiSchedule(
      score(),
      new Settings(),
      0,
      options.transposeOctave,
      options.includePitchBends,
      options.withArticulations,
    );
    check(s);
    expect(s.events.map((e) => e.sequence)).toEqual(s.events.map((_, i) => i));
  });

  // Every track of a real score, with and without bends: what the engine relies on.
  it.each([false, true])('keeps the engine\'s ordering rules on serenade.gp5 (bends %s)', (includePitchBends) => {
    const score = file('guitarpro5/serenade.gp5');
    const rank = (status: number, velocity: number) =>
      status === OFF || (status === ON && velocity === 0) ? 0 : status === BEND ? 1 : 2;
    let notes = 0;
    score.tracks.forEach((track, index) => {
      const s = buildTrackMidiSchedule(score, new Settings(), index, false, includePitchBends);
      const onKeys = new Set(s.events.filter((e) => e.status === ON).map((e) => `${e.tickPosition}:${e.data1}`));
      s.events.forEach((e, i) => {
        for (const v of [e.tickPosition, e.channel, e.data1, e.data2, e.articulation]) expect(Number.isInteger(v)).toBe(true);
        expect(e.channel).toBe(track.playbackInfo.primaryChannel);
        expect(e.data1).toBeLessThan(128);
        expect(e.data2).toBeLessThan(128);
        expect(e.articulation === 0 || e.status === ON).toBe(true);
        if (e.status === OFF && e.tickPosition > 0) expect(onKeys.has(`${e.tickPosition}:${e.data1}`)).toBe(false);
        const prev = s.events[i - 1];
        if (prev) {
          expect(prev.tickPosition).toBeLessThanOrEqual(e.tickPosition);
          if (prev.tickPosition === e.tickPosition)
            expect(rank(prev.status, prev.data2)).toBeLessThanOrEqual(rank(e.status, e.data2));
        }
      });
      const ons = s.events.filter((e) => e.status === ON).length;
      expect(s.events.filter((e) => e.status === OFF).length).toBe(ons);
      notes += ons;
    });
    expect(notes).toBeGreaterThan(100);
  });

  it('gives the same schedules from one shared generation as from one generation per track', () => {
    const score = file('audio/full-song.gp5');
    const requests = score.tracks.map((_, trackIndex) => ({
      trackIndex,
      includePitchBends: trackIndex % 2 === 0,
      transposeOctave: trackIndex === 1,
    }));
    const shared = buildTrackMidiSchedules(score, new Settings(), requests);
    expect(shared).toHaveLength(11);
    requests.forEach((r, i) => {
      const alone = buildTrackMidiSchedule(score, new Settings(), r.trackIndex, r.transposeOctave, r.includePitchBends);
      expect(shared[i]).toEqual(alone);
    });
    expect(shared.some((s) => s.events.length > 0)).toBe(true);
  });

  it('leaves the generated MIDI events as they were', () => {
    const score = tex('3.3.4 3.3.4 r.2');
    const generation = generateScoreMidi(score, new Settings());
    const before = generation.events.map((e) => e.tick);
    buildTrackMidiSchedules(score, new Settings(), [{ trackIndex: 0 }]);
    expect(generation.events.map((e) => e.tick)).toEqual(before);
    expect(generation.events.some((e) => e instanceof midi.NoteOffEvent && e.tick === 960)).toBe(true);
  });
});

describe('articulationOfNote', () => {
  type Setup = (note: model.Note) => void;
  const set =
    (fn: (note: model.Note, beat: model.Beat) => void): Setup =>
    (note) =>
      fn(note, note.beat);
  it.each<{ name: string; setup: Setup; id: number }>([
    { name: 'dead slap over a dead note', setup: set((n, b) => ((b.deadSlapped = true), (n.isDead = true))), id: 12 },
    { name: 'golpe over palm mute', setup: set((n, b) => ((b.golpe = model.GolpeType.Thumb), (n.isPalmMute = true))), id: 13 },
    { name: 'pick slide over a dead note', setup: set((n) => ((n.slideOutType = model.SlideOutType.PickSlideUp), (n.isDead = true))), id: 11 },
    { name: 'an out-slide does not decide', setup: set((n) => ((n.slideOutType = model.SlideOutType.OutDown), (n.isStaccato = true))), id: 14 },
    { name: 'dead note over a harmonic', setup: set((n) => ((n.isDead = true), (n.harmonicType = model.HarmonicType.Pinch))), id: 2 },
    { name: 'feedback harmonic over slap', setup: set((n, b) => ((n.harmonicType = model.HarmonicType.Feedback), (b.slap = true))), id: 16 },
    { name: 'a semi harmonic does not decide', setup: set((n, b) => ((n.harmonicType = model.HarmonicType.Semi), (b.slap = true))), id: 7 },
    { name: 'pop over tap', setup: set((_, b) => ((b.pop = true), (b.tap = true))), id: 8 },
    { name: 'tap over left-hand tap', setup: set((n, b) => ((b.tap = true), (n.isLeftHandTapped = true))), id: 9 },
    { name: 'left-hand tap over palm mute', setup: set((n) => ((n.isLeftHandTapped = true), (n.isPalmMute = true))), id: 10 },
    { name: 'palm mute over staccato', setup: set((n) => ((n.isPalmMute = true), (n.isStaccato = true))), id: 1 },
    { name: 'a plain note', setup: () => {}, id: 0 },
  ])('$name gives $id', ({ setup, id }) => {
    const note = tex('3.3.4 r.4 r.2').tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0];
    setup(note);
    expect(articulationOfNote(note)).toBe(id);
  });
});
