import { beforeEach, describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import {
  barClipboardBarCount,
  clearBarClipboard,
  clearBarRange,
  copyBarsToClipboard,
  cutBarsToClipboard,
  hasBarClipboard,
  normalizeBarRangeRequest,
  pasteBarClipboard,
  type BarRangeRequest,
} from './barClipboard';
import { tex } from '../testing/alphaTex';

const settings = new alphaTab.Settings();

// Each bar is a whole note whose fret names the bar (bar n of track t has fret 10 * t + n), so a
// bar's content shows where it came from; a blank bar reads as "-".
function tracks(count: number, bars: number): alphaTab.model.Score {
  const parts: string[] = [];
  for (let t = 0; t < count; t++) {
    const body = Array.from({ length: bars }, (_, b) => `:1 ${10 * t + b + 1}.1`).join(' | ');
    parts.push(`\\track "T${t}" ${body}`);
  }
  return tex(parts.join(' '));
}

function frets(score: alphaTab.model.Score, track = 0, staff = 0): string[] {
  return score.tracks[track].staves[staff].bars.map((bar) => {
    const note = bar.voices[0].beats[0]?.notes.find((n) => n.isVisible);
    return note ? String(note.fret) : '-';
  });
}

beforeEach(() => clearBarClipboard());

describe('bar range requests', () => {
  it.each([
    [{ fromBar: 7, toBar: 3 }, 3, 7],
    [{ fromBar: 0, toBar: -2 }, 1, 1],
    [{ fromBar: Number.NaN, toBar: 40 }, 1, 10],
  ])('%o covers bars %d to %d', (request, from, to) => {
    const normalized = normalizeBarRangeRequest(request as BarRangeRequest, 10);
    expect([normalized.fromBar, normalized.toBar, normalized.fromIndex, normalized.scope, normalized.pasteMode]).toEqual([from, to, from - 1, 'current', 'at']);
  });

  it.each([[0, 1], [150, 99], [2.6, 3]])('a paste repeat count of %d becomes %d', (count, expected) => {
    expect(normalizeBarRangeRequest({ fromBar: 1, toBar: 1, pasteRepeatCount: count }, 5).pasteRepeatCount).toBe(expected);
  });
});

describe('paste modes', () => {
  // Three tracks of six bars; the clipboard and the cursor as each case says. The cursor sits in track 2.
  const cases: Array<{
    name: string;
    copy: BarRangeRequest & { track?: number };
    paste: Partial<BarRangeRequest>;
    bars: number;
    expected: [string[], string[], string[]];
  }> = [
    {
      name: 'at, one track: back into its own track in place',
      copy: { fromBar: 1, toBar: 2, track: 0 },
      paste: { fromBar: 4, pasteMode: 'at' },
      bars: 6,
      expected: [['1', '2', '3', '1', '2', '6'], ['11', '12', '13', '14', '15', '16'], ['21', '22', '23', '24', '25', '26']],
    },
    {
      name: 'at, one track three times near the end: the score grows, other tracks get blank bars',
      copy: { fromBar: 1, toBar: 1, track: 0 },
      paste: { fromBar: 5, pasteMode: 'at', pasteRepeatCount: 3 },
      bars: 7,
      expected: [['1', '2', '3', '4', '1', '1', '1'], ['11', '12', '13', '14', '15', '16', '-'], ['21', '22', '23', '24', '25', '26', '-']],
    },
    {
      name: 'at, all tracks twice: one copy of bars is replaced by two',
      copy: { fromBar: 1, toBar: 2, scope: 'all' },
      paste: { fromBar: 3, pasteMode: 'at', pasteRepeatCount: 2 },
      bars: 8,
      expected: [
        ['1', '2', '1', '2', '1', '2', '5', '6'],
        ['11', '12', '11', '12', '11', '12', '15', '16'],
        ['21', '22', '21', '22', '21', '22', '25', '26'],
      ],
    },
    {
      name: 'before, one track: into the source track and the cursor track, blank bars elsewhere',
      copy: { fromBar: 6, toBar: 6, track: 1 },
      paste: { fromBar: 2, pasteMode: 'before' },
      bars: 7,
      expected: [['1', '-', '2', '3', '4', '5', '6'], ['11', '16', '12', '13', '14', '15', '16'], ['21', '16', '22', '23', '24', '25', '26']],
    },
    {
      name: 'end: after the last bar whatever the target',
      copy: { fromBar: 2, toBar: 2, scope: 'all' },
      paste: { fromBar: 1, pasteMode: 'end' },
      bars: 7,
      expected: [['1', '2', '3', '4', '5', '6', '2'], ['11', '12', '13', '14', '15', '16', '12'], ['21', '22', '23', '24', '25', '26', '22']],
    },
  ];

  it.each(cases)('$name', ({ copy, paste, bars, expected }) => {
    const score = tracks(3, 6);
    expect(copyBarsToClipboard(score, copy, copy.track)).toBe(true);
    const rebuilt = pasteBarClipboard(score, paste, settings, 0, 2, 0, 1);
    expect(rebuilt).toBeDefined();
    expect(score.masterBars.length).toBe(bars);
    expect([frets(score, 0), frets(score, 1), frets(score, 2)]).toEqual(expected);
    // The rebuilt copy is what the view loads: it holds the same bars.
    expect(frets(rebuilt!.score, 0)).toEqual(expected[0]);
  });

  it('master bars made by a paste take the clipboard signature, repeat and endings; other tracks take them too', () => {
    const score = tracks(2, 4);
    Object.assign(score.masterBars[0], { timeSignatureNumerator: 3, isRepeatStart: true, repeatCount: 3, alternateEndings: 5 });
    copyBarsToClipboard(score, { fromBar: 1, toBar: 1 }, 0);
    pasteBarClipboard(score, { fromBar: 3, pasteMode: 'before' }, settings, 0, 0, 0, 1);
    const made = score.masterBars[2];
    expect([made.timeSignatureNumerator, made.isRepeatStart, made.repeatCount, made.alternateEndings]).toEqual([3, true, 3, 5]);
  });

  it('an empty clipboard pastes nothing', () => {
    const score = tracks(1, 2);
    expect(pasteBarClipboard(score, { fromBar: 1 }, settings, 0, 0, 0, 1)).toBeUndefined();
    expect(score.masterBars.length).toBe(2);
  });
});

describe('cut and clear', () => {
  it('cut takes every track and the cursor goes to the bar now at the cut', () => {
    const score = tracks(2, 5);
    const rebuilt = cutBarsToClipboard(score, { fromBar: 4, toBar: 5, scope: 'current' }, settings, 1);
    expect([frets(score, 0), frets(score, 1)]).toEqual([['1', '2', '3'], ['11', '12', '13']]);
    expect(rebuilt?.cursorLocation.masterBarIndex).toBe(2);
    expect(barClipboardBarCount()).toBe(2);
  });

  it('cutting every bar leaves one blank bar per staff with the first signature, and the clipboard holds the bars', () => {
    const score = tex('\\track "P" \\staff {score} \\ts (3 4) :4 c4 c4 c4 | c4 c4 c4 \\staff {score} \\clef F4 :4 c3 c3 c3 | c3 c3 c3');
    const rebuilt = cutBarsToClipboard(score, { fromBar: 1, toBar: 2 }, settings, 1);
    expect(rebuilt?.cursorLocation.masterBarIndex).toBe(0);
    expect(score.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`)).toEqual(['3/4']);
    expect(score.tracks[0].staves.map((s) => s.bars.length)).toEqual([1, 1]);
    expect(score.tracks[0].staves[1].bars[0].clef).toBe(alphaTab.model.Clef.F4);
    expect(rebuilt!.score.masterBars.length).toBe(1);
    // The saved form of that score is readable again.
    expect(() => new alphaTab.exporter.Gp7Exporter().export(score, settings)).not.toThrow();
    expect(barClipboardBarCount()).toBe(2);
  });

  it('clear keeps voice counts and signatures and blanks the bars', () => {
    const score = tex('\\ts (3 4) :4 1.1 2.1 3.1 | 4.1 5.1 6.1');
    expect(clearBarRange(score, { fromBar: 2, toBar: 2 }, 0)).toBe(true);
    expect(frets(score)).toEqual(['1', '-']);
    expect(score.masterBars[1].timeSignatureNumerator).toBe(3);
  });
});

describe('two-staff tracks', () => {
  const piano = () =>
    tex('\\track "P" \\staff {score} :1 c5 | d5 | e5 \\staff {score} \\clef F4 \\ks D :1 c3 | d3 | e3 \\track "G" :1 1.1 | 2.1 | 3.1');
  const pitch = (score: alphaTab.model.Score, staff: number) =>
    score.tracks[0].staves[staff].bars.map((bar) => bar.voices[0].beats[0]?.notes[0]?.realValue ?? '-');

  it('copy records both staves and paste gives each staff its own bars', () => {
    const score = piano();
    const lower = pitch(score, 1);
    copyBarsToClipboard(score, { fromBar: 1, toBar: 1 }, 0);
    pasteBarClipboard(score, { pasteMode: 'end', fromBar: 1 }, settings, 0, 0, 0, 1);
    pasteBarClipboard(score, { pasteMode: 'end', fromBar: 1 }, settings, 0, 0, 0, 1);
    expect(pitch(score, 1)).toEqual([...lower, lower[0], lower[0]]);
    expect(pitch(score, 0).slice(3)).toEqual([pitch(score, 0)[0], pitch(score, 0)[0]]);
    // The pasted bars of the lower staff keep its clef and key from the bar beside them.
    const last = score.tracks[0].staves[1].bars[4];
    expect([last.clef, last.keySignature]).toEqual([alphaTab.model.Clef.F4, 2]);
  });

  it('cut removes the bars of both staves and paste puts them back', () => {
    const score = piano();
    const lower = pitch(score, 1);
    cutBarsToClipboard(score, { fromBar: 2, toBar: 2 }, settings, 1);
    expect(score.tracks[0].staves.map((s) => s.bars.length)).toEqual([2, 2]);
    pasteBarClipboard(score, { fromBar: 2, pasteMode: 'before' }, settings, 0, 0, 0, 1);
    expect(pitch(score, 1)).toEqual(lower);
    expect(frets(score, 1)).toEqual(['1', '2', '3']);
  });

  it('a staff the clipboard has no bars for receives blank bars', () => {
    const score = piano();
    copyBarsToClipboard(score, { fromBar: 1, toBar: 1 }, 1);
    // The guitar bar goes before bar 1 with the cursor on the piano: both piano staves get it or a blank bar.
    pasteBarClipboard(score, { fromBar: 1, pasteMode: 'before' }, settings, 0, 0, 0, 1);
    expect(score.tracks[0].staves.map((s) => s.bars.length)).toEqual([4, 4]);
    expect(pitch(score, 1)[0]).toBe('-');
    expect(hasBarClipboard()).toBe(true);
  });
});
