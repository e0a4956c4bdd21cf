import { describe, expect, it } from 'vitest';
import { committedTempo, parseTempoInput } from './tempoInput';

describe('tempo field text', () => {
  it.each([
    ['', true],
    ['1', true],
    ['999', true],
    ['1000', false],
    ['0', false],
    ['00', false],
    ['12a', false],
    [' 12', false],
    ['-5', false],
    ['1.5', false],
  ])('typing %j is accepted: %s', (text, accepted) => {
    expect(parseTempoInput(text)).toBe(accepted);
  });

  it.each([
    ['', null],
    ['   ', null],
    ['abc', null],
    [' 120 ', 120],
    ['0', 1],
    ['1500', 999],
    ['89.6', 90],
  ])('committing %j gives %s', (text, tempo) => {
    expect(committedTempo(text)).toBe(tempo);
  });
});
