import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { assignTrackMidiChannels, drumStaffLines, snapToDrumStaffLine, toggleDrumArticulation, noteArticulationId } from './drums';
import { applyProgramBankFixups, fallBackToPageSoundFontBanks, programBankEntries } from './midiFixups';
import { hitTestScorePoint, computeCursorOverlayPosition } from './hitTest';
import { tex } from '../testing/alphaTex';

const settings = new alphaTab.Settings();

function drumScore(): alphaTab.model.Score {
  const score = tex('\\track "Drums" \\instrument percussion \\articulation defaults :4 r r r r');
  return score;
}

describe('drum articulations', () => {
  it('toggling adds a note and the articulation, then takes it away leaving a placeholder', () => {
    const score = drumScore();
    const track = score.tracks[0];
    track.percussionArticulations.splice(0, track.percussionArticulations.length);
    const beat = track.staves[0].bars[0].voices[0].beats[0];
    expect(toggleDrumArticulation(beat, 38)).toBe(true);
    expect(track.percussionArticulations.map((a) => [a.id, a.elementType, a.staffLine])).toEqual([[38, 'Snare', 3]]);
    expect(noteArticulationId(beat.notes[0])).toBe(38);
    expect(toggleDrumArticulation(beat, 38)).toBe(true);
    expect([beat.notes.length, beat.isEmpty]).toEqual([0, true]);
    expect(toggleDrumArticulation(beat, 41)).toBe(true);
    expect(track.percussionArticulations[1]).toMatchObject({ id: 41, elementType: 'Percussion', outputMidiNumber: 41, staffLine: 5 });
  });

  it('the snare pad reads 38 and 40 and a guitar beat takes no drum note', () => {
    const score = drumScore();
    const beat = score.tracks[0].staves[0].bars[0].voices[0].beats[1];
    expect(toggleDrumArticulation(beat, 40)).toBe(true);
    expect(toggleDrumArticulation(beat, 38, [38, 40])).toBe(true);
    expect(beat.notes.length).toBe(0);
    const guitar = tex(':4 1.1').tracks[0].staves[0].bars[0].voices[0].beats[0];
    expect(toggleDrumArticulation(guitar, 38)).toBe(false);
  });

  it('staff lines hold the defaults and the track own lines; ties snap to the smaller', () => {
    const score = drumScore();
    const track = score.tracks[0];
    track.percussionArticulations.splice(0, track.percussionArticulations.length);
    for (const line of [-3, 3, 12]) {
      const a = new alphaTab.model.InstrumentArticulation('x', line, 38);
      track.percussionArticulations.push(a);
    }
    const staff = track.staves[0];
    expect(drumStaffLines(staff)).toEqual([-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12]);
    expect([snapToDrumStaffLine(staff, 10.5), snapToDrumStaffLine(staff, 11)]).toEqual([9, 12]);
  });
});

describe('MIDI channels of tracks', () => {
  function pitchedTracks(count: number): alphaTab.model.Score {
    const body = Array.from({ length: count }, (_, i) => `\\track "t${i}" :4 1.1`).join(' ');
    const score = tex(body);
    for (const track of score.tracks) {
      track.playbackInfo.primaryChannel = 0;
      track.playbackInfo.secondaryChannel = 1;
    }
    return score;
  }

  it('sixteen pitched tracks never get channel 9 or a channel past 15', () => {
    const score = pitchedTracks(16);
    for (const track of score.tracks) assignTrackMidiChannels(track, score);
    const channels = score.tracks.flatMap((t) => [t.playbackInfo.primaryChannel, t.playbackInfo.secondaryChannel]);
    expect(channels.every((c) => c >= 0 && c <= 15 && c !== 9)).toBe(true);
  });

  it.each([
    ['a guitar next to one on 0 and 1 moves up', 2, 3],
  ])('%s', (_name, primary, secondary) => {
    const score = pitchedTracks(2);
    assignTrackMidiChannels(score.tracks[1], score);
    expect([score.tracks[1].playbackInfo.primaryChannel, score.tracks[1].playbackInfo.secondaryChannel]).toEqual([primary, secondary]);
  });

  it('a pitched track whose channel 8 is taken goes to 10, and a drum track to 9', () => {
    const score = pitchedTracks(2);
    score.tracks[0].playbackInfo.primaryChannel = 8;
    score.tracks[1].playbackInfo.primaryChannel = 8;
    score.tracks[1].playbackInfo.secondaryChannel = 11;
    assignTrackMidiChannels(score.tracks[1], score);
    expect(score.tracks[1].playbackInfo.primaryChannel).toBe(10);
    const drums = drumScore();
    assignTrackMidiChannels(drums.tracks[0], drums);
    expect([drums.tracks[0].playbackInfo.primaryChannel, drums.tracks[0].playbackInfo.secondaryChannel]).toEqual([9, 9]);
  });
});

describe('program and bank of generated MIDI', () => {
  it.each([
    [300, 25, { coarse: 2, fine: 44, program: 25 }],
    [20_000, 200, { coarse: 127, fine: 32, program: 127 }],
    [0, -3, { coarse: 0, fine: 0, program: 0 }],
  ])('bank %i program %i', (bank, program, entry) => {
    const score = tex(':4 1.1');
    score.tracks[0].playbackInfo.bank = bank;
    score.tracks[0].playbackInfo.program = program;
    expect(programBankEntries(score).get(score.tracks[0].playbackInfo.primaryChannel)).toEqual(entry);
  });

  it('two tracks on one channel: the later wins, every file starts with bank and program, no later change', () => {
    const score = tex('\\track "a" :4 1.1 \\track "b" :4 1.1');
    const [a, b] = score.tracks;
    for (const [track, bank, program] of [[a, 129, 25], [b, 0, 30]] as const) {
      track.playbackInfo.primaryChannel = 3;
      track.playbackInfo.secondaryChannel = 3;
      track.playbackInfo.bank = bank;
      track.playbackInfo.program = program;
    }
    const file = new alphaTab.midi.MidiFile();
    const handler = new alphaTab.midi.AlphaSynthMidiFileHandler(file);
    new alphaTab.midi.MidiFileGenerator(score, settings, handler).generate();
    applyProgramBankFixups(score, file);
    const onThree = file.tracks.flatMap((t) => t.events).filter((e) => (e as { channel?: number }).channel === 3);
    const programs = onThree.filter((e) => e instanceof alphaTab.midi.ProgramChangeEvent) as alphaTab.midi.ProgramChangeEvent[];
    const banks = onThree.filter((e) => e instanceof alphaTab.midi.ControlChangeEvent && (e.controller === 0 || e.controller === 32)) as alphaTab.midi.ControlChangeEvent[];
    expect(programs.map((p) => [p.tick, p.program])).toEqual([[0, 30]]);
    expect(banks.map((c) => [c.tick, c.controller, c.value])).toEqual([[0, 0, 0], [0, 32, 0]]);
  });
});

describe("the page SoundFont's banks", () => {
  // The page's General MIDI SoundFont has melodic presets in bank 0 only; alphaTab's synthesizer
  // plays a bank it lacks as silence, so such a bank select turns into bank 0's.
  it.each([
    ['a guitar on bank 256 plays bank 0', 0, 256, [[0, 0], [32, 0]]],
    ['a guitar on bank 0 stays on it', 0, 0, [[0, 0], [32, 0]]],
    ['the drums keep their bank', 9, 256, [[0, 2], [32, 0]]],
  ])('%s', (_name, channel, bank, selects) => {
    const score = tex(':4 1.1');
    const info = score.tracks[0].playbackInfo;
    info.primaryChannel = channel;
    info.secondaryChannel = channel;
    info.bank = bank;
    const file = new alphaTab.midi.MidiFile();
    new alphaTab.midi.MidiFileGenerator(score, settings, new alphaTab.midi.AlphaSynthMidiFileHandler(file)).generate();
    applyProgramBankFixups(score, file);
    fallBackToPageSoundFontBanks(file);
    const banks = file.tracks
      .flatMap((t) => t.events)
      .filter((e) => e instanceof alphaTab.midi.ControlChangeEvent && e.channel === channel && (e.controller === 0 || e.controller === 32)) as alphaTab.midi.ControlChangeEvent[];
    expect(banks.map((e) => [e.controller, e.value])).toEqual(selects);
  });
});

describe('pointer geometry on a seven-string staff', () => {
  // A staff 60 px high whose beat sits at x 100..120, as alphaTab's bounds would give it.
  function fabricated() {
    const score = tex('\\tuning (E4 B3 G3 D3 A2 E2 B1) :4 r');
    const beat = score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    const bounds = {
      realBounds: { x: 100, y: 200, w: 20, h: 60 },
      visualBounds: { x: 100, y: 200, w: 20, h: 60 },
      onNotesX: 110,
      notes: [] as unknown[],
    };
    const lookup = {
      getBeatAtPos: () => beat,
      getNoteAtPos: () => null,
      findBeats: () => [bounds],
      findBeat: () => bounds,
    } as unknown as alphaTab.rendering.BoundsLookup;
    return { beat, lookup };
  }

  it.each([
    [200, 7],
    [210, 6],
    [230, 4],
    [260, 1],
    [150, 7],
  ])('a click at y %i takes string %i', (y, string) => {
    const { lookup } = fabricated();
    expect(hitTestScorePoint(lookup, 110, y)?.stringIndex).toBe(string);
  });

  it('the square has a place on the seventh string', () => {
    const { beat, lookup } = fabricated();
    const viewport = { getBoundingClientRect: () => ({ left: 0, top: 0 }), scrollLeft: 0, scrollTop: 0 } as unknown as HTMLElement;
    const top = computeCursorOverlayPosition(lookup, beat, 7, viewport, null, 16);
    const bottom = computeCursorOverlayPosition(lookup, beat, 1, viewport, null, 16);
    expect(top).toBeDefined();
    expect(bottom && top && bottom.top > top.top).toBe(true);
    expect(computeCursorOverlayPosition(lookup, beat, 8, viewport, null, 16)).toBeUndefined();
  });
});
