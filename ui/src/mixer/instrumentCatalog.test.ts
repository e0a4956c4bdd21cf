import { describe, expect, it } from 'vitest';
import {
  getInstrumentCategory,
  instrumentCategories,
  midiNoteName,
  runOnRise,
  trackColorFromHex,
  trackColorHex,
} from './instrumentCatalog';
import { isFretboardInstrument } from './instrumentKinds';

describe('instrument categories', () => {
  it.each([
    { program: 115, percussion: false, key: 'guitars' },
    { program: 0, percussion: true, key: 'drums' },
    { program: 0, percussion: false, key: 'pianos' },
    { program: 12, percussion: false, key: 'organs' },
    { program: 19, percussion: false, key: 'organs' },
    { program: 33, percussion: false, key: 'bass' },
    { program: 79, percussion: false, key: 'brass' },
    { program: 127, percussion: false, key: 'sfx' },
    { program: 30, percussion: true, key: 'drums' },
  ])('program $program (percussion $percussion) is $key', ({ program, percussion, key }) => {
    expect(getInstrumentCategory(program, percussion)).toBe(key);
  });

  it('covers every program but 112..119 exactly once outside the drums', () => {
    const owners = new Map<number, string[]>();
    for (const category of instrumentCategories.values()) {
      if (category.key === 'drums') continue;
      for (const p of category.midiPrograms) owners.set(p.value, [...(owners.get(p.value) ?? []), category.key]);
    }
    for (let p = 0; p < 128; p += 1) {
      expect(owners.get(p)?.length ?? 0, `program ${p}`).toBe(p >= 112 && p <= 119 ? 0 : 1);
    }
  });

  it.each([
    { key: 'bass', strings: 4, notes: [28, 33, 38, 43], color: 'green' },
    { key: 'guitars', strings: 6, notes: [40, 45, 50, 55, 59, 64], color: 'red' },
    { key: 'drums', strings: null, notes: undefined, color: 'blue' },
  ] as const)('a new $key track defaults to $strings strings', ({ key, strings, notes, color }) => {
    const category = instrumentCategories.get(key)!;
    expect(category.defaultStringCount).toBe(strings);
    expect(category.defaultColor).toBe(color);
    expect(strings === null ? undefined : category.tuningPresets[strings][0].notes).toEqual(notes);
    if (strings === null) expect(category.stringCounts).toEqual([]);
    else expect(category.stringCounts).toContain(strings);
  });

  it('gives each tuning preset one note per string', () => {
    for (const category of instrumentCategories.values()) {
      for (const count of category.stringCounts) {
        for (const preset of category.tuningPresets[count]) expect(preset.notes, preset.label).toHaveLength(count);
      }
    }
  });

  it('cannot be changed by a caller', () => {
    const bass = instrumentCategories.get('bass')!;
    expect(() => {
      (bass.tuningPresets[4][0].notes as number[])[0] = 0;
    }).toThrow();
  });
});

describe('fretboard tracks', () => {
  it.each([
    { program: 24, percussion: false, fretboard: true },
    { program: 39, percussion: false, fretboard: true },
    { program: 115, percussion: false, fretboard: true },
    { program: 0, percussion: false, fretboard: false },
    { program: 40, percussion: false, fretboard: false },
    { program: 25, percussion: true, fretboard: false },
    { program: null, percussion: false, fretboard: false },
  ])('program $program (percussion $percussion): $fretboard', ({ program, percussion, fretboard }) => {
    expect(isFretboardInstrument(program, percussion)).toBe(fretboard);
  });
});

describe('track colours', () => {
  it.each([
    { text: '#7f1d1dff', value: 'red' },
    { text: '  #365314 ', value: 'green' },
    { text: '#1e3a8a', value: 'blue' },
    { text: '#123456', value: null },
    { text: '', value: null },
    { text: '#7F1D1', value: null },
  ])('"$text" is $value', ({ text, value }) => {
    expect(trackColorFromHex(text)).toBe(value);
  });

  it.each([
    { value: 'fuchsia', hex: '#701A75' },
    { value: 'nope', hex: '#7F1D1D' },
  ])('$value is shown as $hex', ({ value, hex }) => {
    expect(trackColorHex(value)).toBe(hex);
  });
});

describe('note names', () => {
  it.each([
    { note: 60, name: 'C4' },
    { note: 61, name: 'C#4' },
    { note: 0, name: 'C-1' },
    { note: 40, name: 'E2' },
    { note: 64, name: 'E4' },
    { note: 127, name: 'G9' },
  ])('$note is $name', ({ note, name }) => {
    expect(midiNoteName(note)).toBe(name);
  });
});

describe('runOnRise', () => {
  it.each([
    { before: false, after: true, calls: 1 },
    { before: true, after: true, calls: 0 },
    { before: true, after: false, calls: 0 },
    { before: false, after: false, calls: 0 },
  ])('$before -> $after calls $calls time(s)', ({ before, after, calls }) => {
    let count = 0;
    runOnRise(before, after, () => {
      count += 1;
    });
    expect(count).toBe(calls);
  });
});
