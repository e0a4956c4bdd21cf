import { describe, expect, it } from 'vitest';
import { copyViewToArrayBuffer, toEpochMillis } from './values';

describe('toEpochMillis', () => {
  it.each([
    { text: '2026-03-01T10:00:00.000Z', ms: Date.UTC(2026, 2, 1, 10) },
    { text: '', ms: 0 },
    { text: 'not a date', ms: 0 },
    { text: undefined, ms: 0 },
    { text: null, ms: 0 },
  ])('$text gives $ms', ({ text, ms }) => {
    expect(toEpochMillis(text)).toBe(ms);
  });
});

describe('copyViewToArrayBuffer', () => {
  it('copies only the bytes the view covers', () => {
    const backing = new Uint8Array([9, 1, 2, 3, 9]);
    const view = backing.subarray(1, 4);
    const copy = copyViewToArrayBuffer(view);
    expect([...new Uint8Array(copy)]).toEqual([1, 2, 3]);
    backing[2] = 7;
    expect(new Uint8Array(copy)[1]).toBe(2);
  });
});
