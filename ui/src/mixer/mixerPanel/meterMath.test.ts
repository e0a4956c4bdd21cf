import { describe, expect, it } from 'vitest';
import { masterMeterLevels, meterSegments, trackStripLevel, type MeteredTrack } from './meterMath';

const track = (index: number, over: Partial<MeteredTrack> = {}): MeteredTrack => ({ index, isMute: false, isSolo: false, volume: 16, balance: 8, ...over });

describe('master meter', () => {
  const levels = (map: Record<number, number | undefined>) => (i: number) => map[i];

  it.each([
    { name: 'no tracks', tracks: [], map: {}, master: 1, lr: [0, 0] },
    { name: 'one centred track on both sides', tracks: [track(0)], map: { 0: 0.5 }, master: 1, lr: [0.5, 0.5] },
    { name: 'panned fully left adds to the left only', tracks: [track(0, { balance: 0 })], map: { 0: 0.5 }, master: 1, lr: [0.5, 0] },
    { name: 'a muted track counts for nothing', tracks: [track(0, { isMute: true }), track(1)], map: { 0: 1, 1: 0.4 }, master: 1, lr: [0.4, 0.4] },
    { name: 'a solo silences the others', tracks: [track(0, { isSolo: true }), track(1)], map: { 0: 0.3, 1: 0.9 }, master: 1, lr: [0.3, 0.3] },
    { name: 'the quadratic mean of the sounding tracks', tracks: [track(0), track(1)], map: { 0: 0.6, 1: 0.8 }, master: 1, lr: [Math.sqrt(0.5), Math.sqrt(0.5)] },
    { name: 'master volume above unity does not raise it', tracks: [track(0)], map: { 0: 0.5 }, master: 2, lr: [0.5, 0.5] },
    { name: 'master volume 0.5 halves it', tracks: [track(0)], map: { 0: 0.5 }, master: 0.5, lr: [0.25, 0.25] },
    { name: 'half track volume halves the share', tracks: [track(0, { volume: 8 })], map: { 0: 0.5 }, master: 1, lr: [0.25, 0.25] },
  ])('$name', ({ tracks, map, master, lr }) => {
    const { left, right } = masterMeterLevels(tracks, levels(map), master);
    expect(left).toBeCloseTo(lr[0], 9);
    expect(right).toBeCloseTo(lr[1], 9);
  });

  it('a strip shows 0 when muted or soloed away although the meter store has a level', () => {
    expect(trackStripLevel(track(0, { isMute: true }), 0.8, false)).toBe(0);
    expect(trackStripLevel(track(0), 0.8, true)).toBe(0);
    expect(trackStripLevel(track(0, { isSolo: true }), 0.8, true)).toBe(0.8);
  });
});

describe('meter segments', () => {
  it('level 0.5 lights the lowest 31 of 61 segments, coloured from the top red, yellow, green', () => {
    const half = meterSegments(61, 0.5);
    expect(half.filter((c) => c !== 'unlit')).toHaveLength(31);
    expect(half.slice(0, 30).every((c) => c === 'unlit')).toBe(true);
    const full = meterSegments(61, 1.5);
    expect([full.slice(0, 2), full.slice(2, 8).every((c) => c === 'yellow'), full.slice(8).every((c) => c === 'green')]).toEqual([
      ['red', 'red'],
      true,
      true,
    ]);
    expect(meterSegments(72, -1).every((c) => c === 'unlit')).toBe(true);
  });
});
