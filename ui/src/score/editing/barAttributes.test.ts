import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import {
  applyAlternateEndings,
  applyBarSize,
  applyRepeatClose,
  applyTrill,
  barSizeMarkedAt,
  clearBarSize,
  normalizeDenominator,
  normalizeNumerator,
  normalizeRepeatCount,
  normalizeTrillFret,
  normalizeTrillSpeed,
  setTimeSignature,
  stepDenominator,
  trillDialogValue,
} from './barAttributes';
import { applyBendTremoloBarConfig, bendPresetPoints, clearBendTremoloBar, repairBendOrigins, whammyPresetPoints } from './bendPresets';
import { insertBarAfterBeat } from './barStructure';
import type { BendTremoloBarConfig } from '../../components/Modal/bendTremoloBarRules';
import { tex } from '../testing/alphaTex';

const settings = new alphaTab.Settings();
const { Duration, BendType, WhammyType, BendStyle } = alphaTab.model;

const firstBeat = (score: alphaTab.model.Score, bar: number, track = 0, staff = 0) => score.tracks[track].staves[staff].bars[bar].voices[0].beats[0];
const signatures = (score: alphaTab.model.Score) => score.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`);

describe('normalisers', () => {
  it.each([
    ['numerator', normalizeNumerator, [[0, 1], [100, 64], [3.4, 3], [Number.NaN, 4], [-5, 1]]],
    ['denominator', normalizeDenominator, [[3, 2], [6, 4], [12, 8], [24, 16], [64, 32], [0, 1], [Number.POSITIVE_INFINITY, 4]]],
    ['repeat count', normalizeRepeatCount, [[1, 2], [250, 99], [2.6, 3], [Number.NaN, 2]]],
    ['trill fret', normalizeTrillFret, [[30, 24], [-1, 0], [6.5, 7], [Number.NaN, 0]]],
    ['trill speed', normalizeTrillSpeed, [[Duration.Quarter, Duration.ThirtySecond], [Duration.Eighth, Duration.Eighth], [Duration.Sixteenth, Duration.Sixteenth]]],
  ] as const)('%s', (_name, normalize, cases) => {
    for (const [input, expected] of cases) expect(normalize(input)).toBe(expected);
  });

  it('stepping the denominator stops at the ends of the list', () => {
    expect([stepDenominator(32, 1), stepDenominator(1, -1), stepDenominator(4, 1), stepDenominator(6, -1)]).toEqual([32, 1, 8, 2]);
  });
});

describe('time signature propagation', () => {
  // Six bars of 4/4 with an explicit change to 3/4 at bar 4.
  const sixBars = () => tex(':1 r | r | r | \\ts (3 4) :4 r r r | r r r | r r r');

  it('a new signature runs on to the next explicit change and stops there', () => {
    const score = sixBars();
    expect(applyBarSize(firstBeat(score, 1), { numerator: 6, denominator: 8 })).toBe(true);
    expect(signatures(score)).toEqual(['4/4', '6/8', '6/8', '3/4', '3/4', '3/4']);
  });

  it('clearing a change returns it and the bars that continued it to the bar before', () => {
    const score = sixBars();
    expect(clearBarSize(firstBeat(score, 3))).toBe(true);
    expect(signatures(score)).toEqual(Array(6).fill('4/4'));
    expect(clearBarSize(firstBeat(score, 4))).toBe(false);
  });

  it('the same signature again is no change, unless the bar carried the common-time mark', () => {
    const score = sixBars();
    const bar = score.masterBars[0];
    expect(setTimeSignature(bar, { numerator: 4, denominator: 4 })).toBe(false);
    bar.timeSignatureCommon = true;
    expect(setTimeSignature(bar, { numerator: 4, denominator: 4 })).toBe(true);
    expect(bar.timeSignatureCommon).toBe(false);
  });

  it('the bar size tool shows as set on the first beat of bar 1 and of a change, not later in the bar', () => {
    const score = tex(':4 r r r r | r r r r | \\ts (3 4) r r r');
    expect([barSizeMarkedAt(firstBeat(score, 0)), barSizeMarkedAt(firstBeat(score, 1)), barSizeMarkedAt(firstBeat(score, 2))]).toEqual([true, false, true]);
    expect(barSizeMarkedAt(score.tracks[0].staves[0].bars[2].voices[0].beats[1])).toBe(false);
  });
});

describe('repeat close', () => {
  const eight = (earlierClose: boolean) => {
    const score = tex(':1 r | r | r | r | r | r | r | r');
    if (earlierClose) score.masterBars[3].repeatCount = 2;
    return score;
  };

  it.each([
    ['no earlier close: the open goes to bar 1', false, 0],
    ['a close on bar 4: the open goes to bar 5', true, 4],
  ])('%s', (_name, earlierClose, openAt) => {
    const score = eight(earlierClose);
    expect(applyRepeatClose(firstBeat(score, 7), 3)).toBe(true);
    expect(score.masterBars[7].repeatCount).toBe(3);
    expect(score.masterBars.map((m) => m.isRepeatStart)).toEqual(score.masterBars.map((_, i) => i === openAt));
    expect(applyRepeatClose(firstBeat(score, 7), 3)).toBe(false);
  });
});

describe('endings and trill', () => {
  it('endings take the low eight bits of the mask', () => {
    const score = tex(':1 r');
    const beat = firstBeat(score, 0);
    expect(applyAlternateEndings(beat, 5)).toBe(true);
    expect(score.masterBars[0].alternateEndings).toBe(5);
    expect(applyAlternateEndings(beat, 256)).toBe(true);
    expect(score.masterBars[0].alternateEndings).toBe(0);
  });

  it('a trill is stored as the string tuning with capo plus the trill fret', () => {
    const score = tex('\\capo 2 . :4 5.3 24.3 r r');
    const [at5, at24] = score.tracks[0].staves[0].bars[0].voices[0].beats.map((b) => b.notes[0]);
    expect(trillDialogValue(at5)).toEqual({ trillFret: 7, trillSpeed: Duration.ThirtySecond });
    expect(trillDialogValue(at24).trillFret).toBe(24);
    expect(applyTrill(at5, { trillFret: 30, trillSpeed: Duration.Quarter })).toBe(true);
    expect(at5.trillValue).toBe(at5.stringTuning + 24);
    expect(at5.stringTuning).toBe(alphaTab.model.Note.getStringTuning(at5.beat.voice.bar.staff, at5.string) + 2);
    expect(trillDialogValue(at5)).toEqual({ trillFret: 24, trillSpeed: Duration.ThirtySecond });
  });
});

describe('bend and whammy presets', () => {
  it.each([
    ['bend', 4, BendType.Bend, [[0, 0], [60, 4]]],
    ['bendRelease', 6, BendType.BendRelease, [[0, 0], [30, 6], [30, 6], [60, 0]]],
    ['prebend', 2, BendType.Prebend, [[0, 2], [60, 2]]],
    ['release', -3, BendType.Release, [[0, -3], [60, 0]]],
  ] as const)('bend %s of %d', (kind, amount, type, points) => {
    expect(bendPresetPoints(kind, amount)).toEqual({ type, points });
  });

  it.each([
    ['dip', 4, WhammyType.Dip, [[0, 0], [15, -4], [60, 0]]],
    ['invertedDip', 4, WhammyType.Dip, [[0, 0], [15, 4], [60, 0]]],
    ['return', 4, WhammyType.Dive, [[0, 0], [60, 4]]],
    ['dive', -4, WhammyType.Dive, [[0, 0], [60, -4]]],
    ['return', -4, WhammyType.Dive, [[0, 0], [60, 4]]],
  ] as const)('whammy %s of %d', (kind, amount, type, points) => {
    expect(whammyPresetPoints(kind, amount)).toEqual({ type, points });
  });

  const config = (over: Partial<BendTremoloBarConfig>): BendTremoloBarConfig => ({
    mode: 'bend', amountQuarterTones: 4, speed: 'normal', bendKind: 'bend', tremoloBarKind: 'dive', applyTarget: 'thisNote', ...over,
  });

  it('a bend lands on the note of the string; a beat without notes refuses it, a tremolo bar does not', () => {
    const score = tex(':4 5.3 r r r');
    const [noted, rest] = score.tracks[0].staves[0].bars[0].voices[0].beats;
    expect(applyBendTremoloBarConfig(noted, noted.notes[0].string, config({ speed: 'fast' }))).toBe(true);
    const note = noted.notes[0];
    expect([note.bendType, note.bendStyle, note.bendPoints?.map((p) => [p.offset, p.value])]).toEqual([BendType.Bend, BendStyle.Fast, [[0, 0], [60, 4]]]);
    expect(applyBendTremoloBarConfig(rest, 3, config({ applyTarget: 'beat' }))).toBe(false);
    expect(applyBendTremoloBarConfig(rest, undefined, config({ mode: 'tremoloBar' }))).toBe(true);
    expect(clearBendTremoloBar(noted, 1, 'thisNote', 'bend')).toBe(false);
    expect(clearBendTremoloBar(noted, noted.notes[0].string, 'thisNote', 'tremoloBar')).toBe(false);
  });

  it('clearing a bend that a tied note continued leaves the tied note without a stale link after the repair', () => {
    const score = tex(':4 5.3{b (0 4)} -.3 r r');
    const [origin, tied] = score.tracks[0].staves[0].bars[0].voices[0].beats;
    expect(tied.notes[0].bendOrigin).toBe(origin.notes[0]);
    expect(clearBendTremoloBar(origin, origin.notes[0].string, 'thisNote', 'bend')).toBe(true);
    repairBendOrigins(score);
    expect([tied.notes[0].bendOrigin, tied.notes[0].isContinuedBend]).toEqual([null, false]);
  });
});

describe('bar insertion', () => {
  it('a new bar keeps its staff neighbour clef and key, and each staff its voice count', () => {
    const score = tex('\\track "P" \\staff {score} \\ks D :4 c4 c4 c4 c4 | c4 c4 c4 c4 \\staff {score} \\clef F4 \\ks D :4 c3 c3 c3 c3 | c3 c3 c3 c3');
    const cursor = firstBeat(score, 0);
    const rebuilt = insertBarAfterBeat(cursor, score, settings, 1);
    expect(rebuilt?.cursorLocation.masterBarIndex).toBe(1);
    const [upper, lower] = score.tracks[0].staves.map((s) => s.bars[1]);
    expect([upper.keySignature, lower.keySignature, lower.clef]).toEqual([2, 2, alphaTab.model.Clef.F4]);
    expect(upper.voices[0].beats[0].duration).toBe(Duration.Quarter);
    expect(score.masterBars.length).toBe(3);
  });
});
