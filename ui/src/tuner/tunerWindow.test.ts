import { describe, expect, it } from 'vitest';
import { tunerWindowBounds } from './tunerWindow';

describe('tuner window size and place', () => {
  it.each([
    { outer: { x: 0, y: 0, width: 1920, height: 1080 }, tuner: { width: 560, height: 820, x: 680, y: 130 } },
    { outer: { x: 100, y: 50, width: 800, height: 600 }, tuner: { width: 400, height: 520, x: 300, y: 90 } },
    { outer: { x: 0, y: 0, width: 1200, height: 900 }, tuner: { width: 504, height: 702, x: 348, y: 99 } },
    // A calling window smaller than the tuner still centres it, at negative offsets.
    { outer: { x: 0, y: 0, width: 300, height: 400 }, tuner: { width: 400, height: 520, x: -50, y: -60 } },
  ])('$outer.width x $outer.height at $outer.x, $outer.y', ({ outer, tuner }) => {
    expect(tunerWindowBounds(outer)).toEqual(tuner);
  });
});
