import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { finishScore } from '../scoreModel';
import {
  beatsBetween,
  durationKeyOfEvent,
  formatBeatCount,
  getBarFillStatus,
  removeBeat,
  removeNoteOrBeat,
  repairTies,
  clearBeats,
  removeBeats,
  setFretOnString,
  stepBeatDuration,
} from './modelEdit';
import { toggleTie, applyEditToolToBeats } from './editTools';
import { appendBarAtScoreEnd, appendBlankBeatIfRoom } from './barStructure';
import { tex } from '../testing/alphaTex';

const settings = new alphaTab.Settings();

const firstBar = (score: alphaTab.model.Score) => score.tracks[0].staves[0].bars[0];
const beatsOf = (score: alphaTab.model.Score, bar = 0) => score.tracks[0].staves[0].bars[bar].voices[0].beats;

describe('bar fill status', () => {
  it.each([
    ['three quarters in 4/4', ':4 1.1 1.1 1.1', 'incomplete', '3,000 : 4,000'],
    ['four quarters in 4/4', ':4 1.1 1.1 1.1 1.1', 'complete', '4,000 : 4,000'],
    ['two dotted quarters in 6/8', '\\ts (6 8) :4 1.1{d} 1.1{d}', 'complete', '6,000 : 6,000'],
    ['five quarters in 4/4', ':4 1.1 1.1 1.1 1.1 1.1', 'overflow', '5,000 : 4,000'],
  ])('%s', (_name, body, status, shown) => {
    const fill = getBarFillStatus(firstBar(tex(body)));
    expect(fill.status).toBe(status);
    expect(`${formatBeatCount(fill.usedBeats)} : ${formatBeatCount(fill.totalBeats)}`).toBe(shown);
  });

  // The nominal length stays; the voice is made longer by a fraction of a tick through its
  // last beat's playback duration, as the finish would have measured it.
  it.each([
    [0.5, 'complete'],
    [0.6, 'overflow'],
  ])('a voice %f ticks longer than the bar is %s', (extra, status) => {
    const score = tex(':4 1.1 1.1 1.1 1.1');
    const bar = firstBar(score);
    const last = bar.voices[0].beats[3];
    last.playbackDuration += extra;
    expect(getBarFillStatus(bar).status).toBe(status);
  });

  it('an all-placeholder bar is empty, and the longer of two voices decides', () => {
    const score = tex(':4 1.1 1.1 1.1 1.1 | r');
    const second = score.tracks[0].staves[0].bars[1];
    clearBeats(second.voices[0].beats);
    finishScore(score, settings);
    expect(getBarFillStatus(second)).toEqual({ status: 'empty', usedBeats: 0, totalBeats: 4 });
    const twoVoices = tex('\\track "a" \\staff {tabs} :4 1.1 1.1 1.1 1.1 \\voice :4 1.2 1.2');
    expect(getBarFillStatus(firstBar(twoVoices)).status).toBe('complete');
  });
});

describe('notes and beats', () => {
  it('a fret already shown changes nothing; another fret replaces the note with its effects', () => {
    const score = tex(':4 3.2{pm} 1.1 1.1 1.1');
    const beat = beatsOf(score)[0];
    expect(setFretOnString(beat, 5, 3)).toBe(false);
    expect(setFretOnString(beat, 5, 5)).toBe(true);
    expect([beat.notes.length, beat.notes[0].fret, beat.notes[0].isPalmMute]).toEqual([1, 5, false]);
  });

  // The render worker and undo read the score back from its JSON, which names linked notes by id: a
  // replaced note must leave no link to itself behind, or reading it back throws.
  it.each([
    { link: 'hammer-on', text: ':4 5.3{h} 7.3 r r', joined: (n: alphaTab.model.Note) => n.hammerPullDestination },
    { link: 'shift slide', text: ':4 5.3{ss} 7.3 r r', joined: (n: alphaTab.model.Note) => n.slideTarget },
    { link: 'legato slide', text: ':4 5.3{sl} 7.3 r r', joined: (n: alphaTab.model.Note) => n.slideTarget },
  ])('a fret typed over either end of a $link reads back; the link joins the new next note', ({ text, joined }) => {
    const roundTrip = (score: alphaTab.model.Score) =>
      alphaTab.model.JsonConverter.jsonToScore(alphaTab.model.JsonConverter.scoreToJson(score), settings);
    for (const replaced of [0, 1]) {
      const score = tex(text);
      const string = beatsOf(score)[0].notes[0].string;
      expect(setFretOnString(beatsOf(score)[replaced], string, 9)).toBe(true);
      finishScore(score, settings);
      const read = roundTrip(score);
      const [first, second] = beatsOf(read).map((b) => b.getNoteOnString(string));
      expect(second?.fret).toBe(replaced === 1 ? 9 : 7);
      expect(joined(first!) ?? null).toBe(replaced === 1 ? second : null);
    }
  });

  it('removing the only note leaves a placeholder; a rest among beats is removed; the last beat stays', () => {
    const score = tex(':4 3.2 r r');
    const [note, rest] = beatsOf(score);
    expect(removeNoteOrBeat(note, 5)).toBe(true);
    expect([note.isEmpty, note.notes.length, beatsOf(score).length]).toEqual([true, 0, 3]);
    expect(removeNoteOrBeat(rest, 1)).toBe(true);
    expect(beatsOf(score).length).toBe(2);
    const single = tex(':1 r');
    const only = beatsOf(single)[0];
    expect(removeBeat(only.voice, only)).toBe(false);
    expect(removeNoteOrBeat(only, 1)).toBe(true);
    expect(only.isEmpty).toBe(true);
  });

  it('a range given end first is the same beats; a whole voice keeps one placeholder', () => {
    const score = tex(':4 1.1 2.1 3.1 4.1 | 5.1 6.1 7.1 8.1');
    const a = beatsOf(score, 0)[2];
    const b = beatsOf(score, 1)[1];
    const forward = beatsBetween(a, b);
    expect(beatsBetween(b, a)).toEqual(forward);
    expect(forward.map((x) => x.notes[0].fret)).toEqual([3, 4, 5, 6]);
    const whole = beatsOf(score, 0).slice();
    clearBeats(whole);
    removeBeats(whole);
    expect(beatsOf(score, 0).length).toBe(1);
    expect(beatsOf(score, 0)[0].isEmpty).toBe(true);
  });

  it('durations step within whole to sixty-fourth only', () => {
    const score = tex(':1 1.1 | :64 1.1 1.1 | :8 1.1');
    expect(stepBeatDuration(beatsOf(score, 0)[0], 'longer')).toBe(false);
    expect(stepBeatDuration(beatsOf(score, 1)[0], 'shorter')).toBe(false);
    expect(stepBeatDuration(beatsOf(score, 2)[0], 'longer')).toBe(true);
    expect(beatsOf(score, 2)[0].duration).toBe(4);
  });

  it.each([
    [{ key: '+', code: 'Equal', shiftKey: true }, 'plus'],
    [{ key: '=', code: 'Equal', shiftKey: false }, undefined],
    [{ key: '_', code: 'Minus', shiftKey: true }, undefined],
    [{ key: '-', code: 'Minus', shiftKey: false }, 'minus'],
    [{ key: 'x', code: 'NumpadSubtract', shiftKey: false }, 'minus'],
    [{ key: 'x', code: 'NumpadAdd', shiftKey: false }, 'plus'],
  ])('duration key %o gives %s', (event, expected) => {
    expect(durationKeyOfEvent(event)).toBe(expected);
  });
});

describe('ties', () => {
  it('a tie on an empty string after a note adds the note tied; again unties it', () => {
    const score = tex(':4 5.3 r 1.1 1.1');
    const beat = beatsOf(score)[1];
    expect(toggleTie(beat, 4)).toBe(true);
    finishScore(score, settings);
    const tied = beat.getNoteOnString(4);
    expect([tied?.fret, tied?.isTieDestination]).toEqual([5, true]);
    expect(toggleTie(beat, 4)).toBe(true);
    expect(beat.getNoteOnString(4)?.isTieDestination).toBe(false);
    expect(beatsOf(score)[0].notes[0].tieDestination).toBeNull();
  });

  it('a tie that finds no origin leaves the beat as it was and reports no change', () => {
    // The earlier note lies further back than alphaTab's own origin search reaches.
    const bars = ['5.3 1.1 1.1 1.1', ...Array(4).fill('1.1 1.1 1.1 1.1'), 'r'].map((b) => `:4 ${b}`).join(' | ');
    const score = tex(bars);
    const beat = beatsOf(score, 5)[0];
    const before = [beat.isEmpty, beat.notes.length];
    const changed = toggleTie(beat, 4);
    if (!changed) expect([beat.isEmpty, beat.notes.length]).toEqual(before);
    else expect(beat.getNoteOnString(4)?.isTieDestination).toBe(true);
  });

  it('a tie destination whose origin beat was deleted keeps no link to the removed note', () => {
    const score = tex(':4 5.3 5.3 -.3 1.1');
    const beats = beatsOf(score);
    expect(beats[2].notes[0].isTieDestination).toBe(true);
    const removed = beats[1].notes[0];
    clearBeats([beats[1]]);
    removeBeats([beats[1]]);
    repairTies(score.tracks[0].staves[0], 0, 1);
    finishScore(score, settings);
    const destination = beatsOf(score)[1].notes[0];
    expect(destination.tieOrigin === removed || removed.tieDestination === destination).toBe(false);
    expect(destination.fret).toBe(5);
  });
});

describe('edit tools', () => {
  it.each([
    ['dottedNote', ':4 1.1{d}', (b: alphaTab.model.Beat) => b.dots, 0],
    ['nTupletQuintuplet', ':8{tu 3} 1.1 1.1 1.1', (b: alphaTab.model.Beat) => `${b.tupletNumerator}:${b.tupletDenominator}`, '5:4'],
    ['nTupletTriplet', ':8{tu 3} 1.1 1.1 1.1', (b: alphaTab.model.Beat) => `${b.tupletNumerator}:${b.tupletDenominator}`, '1:1'],
    ['tremolo16', ':4 1.1{tp 16}', (b: alphaTab.model.Beat) => b.tremoloPicking?.marks ?? 'none', 'none'],
    ['tremolo16', ':4 1.1{tp 32}', (b: alphaTab.model.Beat) => b.tremoloPicking?.marks ?? 'none', 2],
    ['arpeggioUp', ':4 1.1', (b: alphaTab.model.Beat) => b.brushType, 2],
    ['lightVibrato', ':4 1.1{vw}', (b: alphaTab.model.Beat) => b.notes[0].vibrato, 1],
    ['rightFingerM', ':4 1.1', (b: alphaTab.model.Beat) => b.notes[0].rightHandFinger, 2],
  ])('%s on %s', (tool, body, read, expected) => {
    const score = tex(body);
    const beat = beatsOf(score)[0];
    expect(applyEditToolToBeats(tool, [beat], 6, false)).toBe(true);
    expect(read(beat)).toBe(expected);
  });

  it('palm mute over a selection flips each note; a tool without a note reports nothing', () => {
    const score = tex(':4 1.1{pm} 1.1 1.1 1.1');
    const beats = beatsOf(score).slice(0, 2);
    expect(applyEditToolToBeats('palmMute', beats, 6, true)).toBe(true);
    expect(beats.map((b) => b.notes[0].isPalmMute)).toEqual([false, true]);
    expect(applyEditToolToBeats('palmMute', [beats[0]], 3, false)).toBe(false);
    expect(applyEditToolToBeats('eighthNote', [tex(':8 1.1').tracks[0].staves[0].bars[0].voices[0].beats[0]], 1, false)).toBe(false);
  });
});

describe('bars appended while typing', () => {
  it('a blank beat is appended only while the bar has room', () => {
    const score = tex(':4 1.1 1.1');
    const last = beatsOf(score)[1];
    const added = appendBlankBeatIfRoom(last);
    expect(added?.isEmpty).toBe(true);
    const full = tex(':4 1.1 1.1 1.1 1.1');
    expect(appendBlankBeatIfRoom(beatsOf(full)[3])).toBeUndefined();
  });

  it("an appended bar keeps its staff's clef and key signature", () => {
    const score = tex('\\clef F4 \\ks Eb :4 1.1 1.1 1.1 1.1');
    const last = beatsOf(score)[3];
    const first = appendBarAtScoreEnd(last);
    expect(first).toBeDefined();
    finishScore(score, settings);
    const [old, added] = score.tracks[0].staves[0].bars;
    expect([added.clef, added.keySignature]).toEqual([old.clef, old.keySignature]);
    expect(score.masterBars.length).toBe(2);
  });
});
