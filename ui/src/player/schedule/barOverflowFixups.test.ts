import { describe, expect, it } from 'vitest';
import { midi, model, Settings } from '@coderline/alphatab';
import {
  applyBarOverflowToMidiEvents,
  collectOverflowNoteFixups,
  loadMidiWithBarOverflowFixups,
  type MidiLoadingApi,
} from './barOverflowFixups';
import { tex } from '../../score/testing/alphaTex';

/** alphaTab's own MIDI load as the score view runs it: generation, then the midiLoad hook. */
function playedMidi(score: model.Score): { file: midi.MidiFile; loads: number } {
  let file = new midi.MidiFile();
  let loads = 0;
  const api: MidiLoadingApi = {
    score,
    loadMidiForScore: () => {
      loads += 1;
      file = new midi.MidiFile();
      new midi.MidiFileGenerator(score, new Settings(), new midi.AlphaSynthMidiFileHandler(file)).generate();
    },
  };
  loadMidiWithBarOverflowFixups(api);
  applyBarOverflowToMidiEvents(score, file);
  return { file, loads };
}

type NoteLine = [tick: number, kind: 'on' | 'off', track: number, key: number];

function notes(file: midi.MidiFile): NoteLine[] {
  return file.tracks
    .flatMap((t) => t.events)
    .filter((e): e is midi.NoteEvent => e instanceof midi.NoteOnEvent || e instanceof midi.NoteOffEvent)
    .map((e): NoteLine => [e.tick, e instanceof midi.NoteOnEvent ? 'on' : 'off', e.track, e.noteKey])
    .sort((a, b) => a[0] - b[0] || (a[1] === b[1] ? 0 : a[1] === 'off' ? -1 : 1) || a[2] - b[2] || a[3] - b[3]);
}

describe('bar-overflow fix-ups of alphaTab\'s MIDI', () => {
  it.each<{ name: string; score: string; expected: NoteLine[] }>([
    {
      name: 'the fifth quarter of a 4/4 bar is silenced',
      score: '3.3.4 5.3.4 7.3.4 8.3.4 10.3.4 | 12.3.1',
      expected: [
        [0, 'on', 0, 58],
        [960, 'off', 0, 58],
        [960, 'on', 0, 60],
        [1920, 'off', 0, 60],
        [1920, 'on', 0, 62],
        [2880, 'off', 0, 62],
        [2880, 'on', 0, 63],
        [3840, 'off', 0, 63],
        [3840, 'off', 0, 65],
        [3840, 'on', 0, 67],
        [7680, 'off', 0, 67],
      ],
    },
    {
      name: 'a half note on beat 4 is cut at the bar end',
      score: '3.3.4 5.3.4 7.3.4 8.3.2 | 12.3.1',
      expected: [
        [0, 'on', 0, 58],
        [960, 'off', 0, 58],
        [960, 'on', 0, 60],
        [1920, 'off', 0, 60],
        [1920, 'on', 0, 62],
        [2880, 'off', 0, 62],
        [2880, 'on', 0, 63],
        [3840, 'off', 0, 63],
        [3840, 'on', 0, 67],
        [7680, 'off', 0, 67],
      ],
    },
    {
      name: 'a note of another track held across the overflowing bar stops at its end',
      score: '\\track "A" 3.3.4 5.3.4 7.3.4 8.3.4 10.3.4 | 12.3.1 \\track "B" 3.2.1 | -.2.1',
      expected: [
        [0, 'on', 0, 58],
        [0, 'on', 1, 62],
        [960, 'off', 0, 58],
        [960, 'on', 0, 60],
        [1920, 'off', 0, 60],
        [1920, 'on', 0, 62],
        [2880, 'off', 0, 62],
        [2880, 'on', 0, 63],
        [3840, 'off', 0, 63],
        [3840, 'off', 0, 65],
        [3840, 'off', 1, 62],
        [3840, 'on', 0, 67],
        [7680, 'off', 0, 67],
      ],
    },
    {
      name: 'a chord past the bar end is silenced whole',
      score: '3.3.4 5.3.4 7.3.4 8.3.4 (3.2 5.1).4 | 12.3.1',
      expected: [
        [0, 'on', 0, 58],
        [960, 'off', 0, 58],
        [960, 'on', 0, 60],
        [1920, 'off', 0, 60],
        [1920, 'on', 0, 62],
        [2880, 'off', 0, 62],
        [2880, 'on', 0, 63],
        [3840, 'off', 0, 62],
        [3840, 'off', 0, 63],
        [3840, 'off', 0, 69],
        [3840, 'on', 0, 67],
        [7680, 'off', 0, 67],
      ],
    },
  ])('$name', ({ score, expected }) => {
    // A silenced beat keeps alphaTab's zero-length note-off at its start: it stops no sounding note.
    expect(notes(playedMidi(tex(score)).file)).toEqual(expected);
  });

  it('leaves a score without overflowing bars as alphaTab generated it', () => {
    const score = tex('\\track "A" 3.3.4 5.3.2 7.3.4 | 12.3.1 \\track "B" 3.2.1 | -.2.1');
    const plain = new midi.MidiFile();
    new midi.MidiFileGenerator(score, new Settings(), new midi.AlphaSynthMidiFileHandler(plain)).generate();
    const { file, loads } = playedMidi(score);
    expect(loads).toBe(1);
    const shape = (f: midi.MidiFile) => f.tracks.map((t) => t.events.map((e) => [e.tick, e.type, e.data1, e.data2]));
    expect(shape(file)).toEqual(shape(plain));
  });

  it('keeps program changes ahead of the first note after the rewrite', () => {
    const { file } = playedMidi(tex('3.3.4 5.3.4 7.3.4 8.3.4 10.3.4 | 12.3.1'));
    const events = file.tracks[0].events;
    const firstOn = events.findIndex((e) => e instanceof midi.NoteOnEvent);
    const lastProgram = events.map((e) => e instanceof midi.ProgramChangeEvent).lastIndexOf(true);
    expect(lastProgram).toBeGreaterThanOrEqual(0);
    expect(lastProgram).toBeLessThan(firstOn);
  });

  it.each([
    { name: 'after a generation', fails: false },
    { name: 'after a failed generation', fails: true },
  ])('gives every beat of an overflowing bar its duration back $name', ({ fails }) => {
    const score = tex('3.3.4 5.3.4 7.3.2 8.3.2 | 12.3.1');
    const beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
    const before = beats.map((b) => b.playbackDuration);
    const seen: number[][] = [];
    const api: MidiLoadingApi = {
      score,
      loadMidiForScore: () => {
        seen.push(beats.map((b) => b.playbackDuration));
        if (fails) throw new Error('generation failed');
      },
    };
    if (fails) expect(() => loadMidiWithBarOverflowFixups(api)).toThrow('generation failed');
    else loadMidiWithBarOverflowFixups(api);
    // While generating, the half note on beat 3 ends at the bar end and the one after it is silent.
    expect(seen).toEqual([[960, 960, 1920, 0]]);
    expect(beats.map((b) => b.playbackDuration)).toEqual(before);
  });

  it('does nothing without a score or a MIDI load', () => {
    let loads = 0;
    loadMidiWithBarOverflowFixups({ score: null, loadMidiForScore: () => (loads += 1) });
    loadMidiWithBarOverflowFixups({ score: tex('3.3.4 5.3.4 7.3.2 8.3.2') });
    expect(loads).toBe(0);
  });
});

describe('collectOverflowNoteFixups', () => {
  it('keeps a beat that passes the bar end by at most half a tick, and cuts one that passes it further', () => {
    // Two voices: the first overflows by a whole quarter; the second's last beat is stretched a little.
    const score = tex('3.3.4 5.3.4 7.3.4 8.3.4 10.3.4');
    const bar = score.tracks[0].staves[0].bars[0];
    const voice = new model.Voice();
    bar.addVoice(voice);
    for (const fret of [1, 2, 4, 6]) {
      const beat = new model.Beat();
      beat.duration = model.Duration.Quarter;
      const note = new model.Note();
      note.string = 2;
      note.fret = fret;
      beat.addNote(note);
      voice.addBeat(beat);
    }
    score.finish(new Settings());
    voice.beats[3].playbackDuration += 0.4;
    const keysOfVoice2 = new Set(voice.beats.flatMap((b) => b.notes.map((n) => n.realValue)));
    const fixups = collectOverflowNoteFixups(score);
    expect(fixups.filter((f) => keysOfVoice2.has(f.noteKey))).toEqual([]);
    expect(fixups.map((f) => [f.onTick, f.noteKey, f.kind])).toEqual([
      [3840, 65, 'mute'],
      [3840, 65, 'mute'],
    ]);
    expect(new Set(fixups.map((f) => f.channel))).toEqual(
      new Set([score.tracks[0].playbackInfo.primaryChannel, score.tracks[0].playbackInfo.secondaryChannel]),
    );

    voice.beats[3].playbackDuration += 200;
    const stretched = collectOverflowNoteFixups(score).filter((f) => keysOfVoice2.has(f.noteKey));
    expect(stretched.map((f) => [f.onTick, f.kind, f.endTick])).toEqual([
      [2880, 'cap', 3840],
      [2880, 'cap', 3840],
    ]);
  });
});
