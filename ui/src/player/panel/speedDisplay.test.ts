import { describe, expect, it } from 'vitest';
import { speedDisplay, speedOptions } from './speedDisplay';

const presets = speedOptions.map((o) => o.value);

describe('speedDisplay', () => {
  it.each([
    { speed: 0.5, trigger: '.5x', size: 'small', first: '0.5' },
    { speed: 0.75, trigger: '.75x', size: 'small', first: '0.5' },
    { speed: 1, trigger: '1x', size: 'normal', first: '0.5' },
    { speed: 1.25, trigger: '1.25x', size: 'extraSmall', first: '0.5' },
    { speed: 0.8, trigger: '.8x', size: 'small', first: '0.8' },
    { speed: 0.12345, trigger: '.123x', size: 'extraSmall', first: '0.123' },
    { speed: Number.NaN, trigger: '1x', size: 'normal', first: '0.5' },
    { speed: 2, trigger: '2x', size: 'normal', first: '2' },
  ])('speed $speed shows $trigger', ({ speed, trigger, size, first }) => {
    const shown = speedDisplay(speed);
    expect(shown.triggerText).toBe(trigger);
    expect(shown.size).toBe(size);
    expect(shown.options[0].value).toBe(first);
    // A speed that is no preset comes first, once, and the presets follow unchanged.
    expect(shown.options.slice(shown.options.length - presets.length).map((o) => o.value)).toEqual(presets);
    expect(shown.options.length).toBe(presets.includes(shown.valueText) ? presets.length : presets.length + 1);
  });
});
