import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { finishScore } from '../scoreModel';
import { beatToRecord, copyBeatsToClipboard, pasteBeatClipboard, pasteBeatRecordsIntoVoice, renumberCopiedTrackIds, resolveLocationInStaff } from './clipboard';
import { clearBeats, getBarFillStatus } from './modelEdit';
import { toggleDrumArticulation } from './drums';
import { tex } from '../testing/alphaTex';

const settings = new alphaTab.Settings();

const voiceOf = (score: alphaTab.model.Score, bar: number, track = 0) => score.tracks[track].staves[0].bars[bar].voices[0];

describe('beat paste', () => {
  it('three beats into a bar holding one blank beat leave exactly those three', () => {
    const score = tex(':4 1.1 2.1 3.1 4.1 | :1 r');
    const target = voiceOf(score, 1);
    clearBeats(target.beats);
    copyBeatsToClipboard(voiceOf(score, 0).beats.slice(0, 3));
    const rebuilt = pasteBeatClipboard(score, settings, target, 0, 6);
    expect(rebuilt?.cursorLocation).toMatchObject({ masterBarIndex: 1, beatIndex: 0 });
    expect(voiceOf(score, 1).beats.map((b) => b.notes[0]?.fret)).toEqual([1, 2, 3]);
  });

  it('more beats than the bar has room for overflow it and leave the next bar alone', () => {
    const score = tex(':4 1.1 2.1 3.1 4.1 | :4 5.1 5.1 5.1 5.1 | :4 6.1 6.1 6.1 6.1');
    copyBeatsToClipboard(voiceOf(score, 0).beats);
    pasteBeatClipboard(score, settings, voiceOf(score, 1), 0, 6);
    finishScore(score, settings);
    expect(getBarFillStatus(score.tracks[0].staves[0].bars[1]).status).toBe('overflow');
    expect(voiceOf(score, 2).beats.map((b) => b.notes[0].fret)).toEqual([6, 6, 6, 6]);
    // The clipboard is not used up: the same beats paste again.
    pasteBeatClipboard(score, settings, voiceOf(score, 2), 0, 6);
    expect(voiceOf(score, 2).beats.length).toBe(8);
  });

  it('a drum note pasted into a guitar staff becomes a fretted note; into a drum track it adds the articulation', () => {
    const score = tex('\\track "D" \\instrument percussion \\articulation defaults :4 r r r r \\track "G" :4 r r r r');
    const drumBeat = voiceOf(score, 0, 0).beats[0];
    toggleDrumArticulation(drumBeat, 42);
    const record = beatToRecord(drumBeat);
    expect(record.notes[0].percussionArticulationId).toBe(42);
    const guitar = voiceOf(score, 0, 1);
    expect(pasteBeatRecordsIntoVoice(guitar, 0, [record])).toBe(true);
    expect(guitar.beats[0].notes[0].percussionArticulation).toBeLessThan(0);
    const drums = tex('\\track "D2" \\instrument percussion :4 r r r r');
    const track = drums.tracks[0];
    track.percussionArticulations.splice(0, track.percussionArticulations.length);
    pasteBeatRecordsIntoVoice(voiceOf(drums, 0), 0, [record]);
    expect(track.percussionArticulations.map((a) => a.id)).toEqual([42]);
  });

  it('a location past the voices or beats falls back to the first; a missing bar gives nothing', () => {
    const score = tex(':4 1.1 2.1');
    const staff = score.tracks[0].staves[0];
    expect(resolveLocationInStaff(staff, { masterBarIndex: 0, voiceIndex: 5, beatIndex: 9, stringIndex: 1 })).toBe(voiceOf(score, 0).beats[0]);
    expect(resolveLocationInStaff(staff, { masterBarIndex: 3, voiceIndex: 0, beatIndex: 0, stringIndex: 1 })).toBeUndefined();
  });
});

describe('renumbering a copied track', () => {
  it('gives the copy ids above the score, keeps its ties on the new ids and raises the note counter', () => {
    const all = [{ staves: [{ bars: [{ id: 3, voices: [{ id: 4, beats: [{ id: 9, notes: [{ id: 500 }, { id: 17 }] }] }] }] }] }];
    const copy = {
      staves: [{ bars: [{ id: 3, voices: [{ id: 4, beats: [{ id: 9, notes: [{ id: 500, tiedestinationnoteid: 17 }, { id: 17, tieoriginnoteid: 500 }] }] }] }] }],
    };
    renumberCopiedTrackIds(copy, all);
    const notes = copy.staves[0].bars[0].voices[0].beats[0].notes as unknown as Array<Record<string, number>>;
    expect(notes.map((n) => n.id)).toEqual([501, 502]);
    expect([notes[0].tiedestinationnoteid, notes[1].tieoriginnoteid]).toEqual([502, 501]);
    expect(copy.staves[0].bars[0].id).toBe(4);
    expect((alphaTab.model.Note as unknown as { globalNoteId: number }).globalNoteId).toBeGreaterThanOrEqual(503);
  });
});
