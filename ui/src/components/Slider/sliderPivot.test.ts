import { describe, expect, it } from 'vitest';
import { sliderMapping } from './sliderPivot';

const fraction = (position: number, min: number, max: number) => (position - min) / (max - min);

describe('sliderMapping', () => {
  // The volume sliders: -48..6 dB with 0 dB at 70 % of the track.
  const volume = sliderMapping(-48, 6, 0, 0.7);
  it.each([
    { value: 0, at: 0.7 },
    { value: -24, at: 0.35 },
    { value: 3, at: 0.85 },
    { value: -48, at: 0 },
    { value: 6, at: 1 },
  ])('puts $value dB at $at of the volume track and reads it back', ({ value, at }) => {
    const position = volume.toPosition(value);
    expect(fraction(position, -48, 6)).toBeCloseTo(at, 10);
    expect(volume.toValue(position)).toBeCloseTo(value, 10);
  });

  it.each([
    { name: 'pivot at the minimum', m: sliderMapping(0, 100, 0, 0.5), value: 0, position: 0, back: [50, 0] },
    { name: 'pivot at the maximum', m: sliderMapping(0, 100, 100, 0.5), value: 100, position: 50, back: [50, 100] },
    { name: 'pivot value beyond the range is clamped', m: sliderMapping(0, 10, 20, 0.5), value: 10, position: 5, back: [5, 10] },
    { name: 'percent beyond 1 is clamped', m: sliderMapping(0, 10, 5, 3), value: 5, position: 10, back: [10, 5] },
    { name: 'visual pivot at the minimum', m: sliderMapping(0, 10, 5, 0), value: 5, position: 0, back: [0, 0] },
    { name: 'no percent means no mapping', m: sliderMapping(0, 10, 5, undefined), value: 3, position: 3, back: [3, 3] },
    { name: 'empty range means no mapping', m: sliderMapping(5, 5, 5, 0.5), value: 5, position: 5, back: [5, 5] },
  ])('$name', ({ m, value, position, back: [p, v] }) => {
    expect(m.toPosition(value)).toBeCloseTo(position, 10);
    expect(m.toValue(p)).toBeCloseTo(v, 10);
  });
});
