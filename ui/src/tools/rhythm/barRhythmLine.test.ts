import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { finishScore } from '../../score/scoreModel';
import { barRhythmLine, formatBarNumber } from './barRhythmLine';
import { tex } from '../../score/testing/alphaTex';

const firstBeat = (score: alphaTab.model.Score, bar = 0) => ({ beat: score.tracks[0].staves[0].bars[bar].voices[0].beats[0], stringIndex: 6 });

describe('barRhythmLine', () => {
  // fixture, bar of the cursor, expected status and beats
  it.each([
    ['a full 4/4 bar', '1.1.4 2.1.4 3.1.4 4.1.4', 'complete', '4,000 : 4,000'],
    ['five eighths in 6/8', '\\ts 6 8 1.1.8 1.1.8 1.1.8 1.1.8 1.1.8', 'incomplete', '5,000 : 6,000'],
    ['five quarters in 4/4', '1.1.4 1.1.4 1.1.4 1.1.4 1.1.4', 'overflow', '5,000 : 4,000'],
  ])('%s', (_name, source, status, beats) => {
    const score = tex(source);
    const line = barRhythmLine({ score, tracks: score.tracks }, firstBeat(score), 1, score.masterBars.length, 0);
    expect(line).toMatchObject({ status, beats });
  });

  it('a bar whose beats are all empty is empty', () => {
    const score = tex('r.4 r.4 r.4 r.4');
    for (const beat of score.tracks[0].staves[0].bars[0].voices[0].beats) beat.isEmpty = true;
    finishScore(score, new alphaTab.Settings());
    expect(barRhythmLine({ score }, firstBeat(score), 1, 1, 0)).toMatchObject({ status: 'empty', beats: '0,000 : 4,000' });
  });

  // ticks short of the bar, expected status
  it.each([
    [0.4, 'complete'],
    [0.6, 'incomplete'],
  ])('content %f tick short counts as %s', (short, status) => {
    const score = tex('1.1.4 2.1.4 3.1.4 4.1.4');
    const bar = score.tracks[0].staves[0].bars[0];
    const full = bar.calculateDuration();
    bar.calculateDuration = () => full - short;
    expect(barRhythmLine({ score }, firstBeat(score), 1, 1, 0)?.status).toBe(status);
  });

  it('without a cursor shows the player bar; a score without bars shows nothing', () => {
    const score = tex('1.1.4 2.1.4 3.1.4 4.1.4 | 1.1.1 | 1.1.1');
    expect(barRhythmLine({ score }, null, 2, 3, null)).toEqual({ bars: '002:003', status: 'complete', beats: '4,000 : 4,000' });
    expect(barRhythmLine({ score }, firstBeat(score, 2), 1, 3, null)?.bars).toBe('003:003');
    expect(barRhythmLine({ score }, null, 0, 3, null)).toEqual({ bars: '000:003', status: 'none', beats: '0,000 : 0,000' });
    expect(barRhythmLine({ score }, null, 1, 0, null)).toBeNull();
  });

  it.each([
    [7, '007'],
    [1000, '1000'],
    [1200, '1200'],
    [-3, '000'],
    [2.6, '003'],
  ])('formatBarNumber(%f) is %s', (n, text) => {
    expect(formatBarNumber(n)).toBe(text);
  });
});
