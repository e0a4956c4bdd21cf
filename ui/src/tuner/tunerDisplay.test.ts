import { describe, expect, it } from 'vitest';
import { centsText, formatCentsMagnitude, ledStyles, parseNoteName } from './tunerDisplay';
import { tunerZoneColor } from './pitchDetection';

describe('note display texts', () => {
  it.each([
    { name: 'A4', parts: { letter: 'A', accidental: '', octave: '4' } },
    { name: 'C♯3', parts: { letter: 'C', accidental: '♯', octave: '3' } },
    { name: 'B-1', parts: { letter: 'B', accidental: '', octave: '-1' } },
    { name: 'weird', parts: { letter: 'weird', accidental: '', octave: '' } },
  ])('$name splits into letter, accidental and octave', ({ name, parts }) => {
    expect(parseNoteName(name)).toEqual(parts);
  });

  it.each([
    { n: 0, text: '' },
    { n: 5, text: '05¢' },
    { n: -5, text: '05¢' },
    { n: 12, text: '12¢' },
    { n: 123, text: '123¢' },
  ])('cents magnitude of $n is "$text"', ({ n, text }) => {
    expect(formatCentsMagnitude(n)).toBe(text);
  });

  it.each([
    { cents: 4, placement: 'intune', zone: 'green', shown: '▸ +04¢ ◂' },
    { cents: -4.4, placement: 'intune', zone: 'green', shown: '▸ −04¢ ◂' },
    { cents: 0.3, placement: 'intune', zone: 'green', shown: '▸ ✓ ◂' },
    { cents: 20, placement: 'sharp', zone: 'yellow', shown: '▾ +20¢' },
    { cents: -30, placement: 'flat', zone: 'red', shown: '▴ −30¢' },
  ])('$cents cents with a green zone of 13 shows "$shown"', ({ cents, placement, zone, shown }) => {
    const text = centsText(cents, 13);
    expect(text).toMatchObject({ placement, zone });
    expect([text.before, text.value, text.after].filter(Boolean).join(' ')).toBe(shown);
  });

  it('keeps yellow at 25 cents whatever the green zone, so a zone of 25 leaves no yellow', () => {
    expect([tunerZoneColor(24, 25), tunerZoneColor(25, 25), tunerZoneColor(20, 13)]).toEqual(['#22c55e', '#ef4444', '#eab308']);
  });
});

describe('LED bar', () => {
  it('at +20 cents lights segment 12 fully and fades its neighbours', () => {
    const leds = ledStyles(20);
    const opacity = (i: number) => leds[i].opacity;
    expect([opacity(12), opacity(11), opacity(13), opacity(10), opacity(14), opacity(9), opacity(20)]).toEqual([1, 0.6, 0.6, 0.25, 0.25, 0.08, 0.08]);
    expect(leds[12]).toMatchObject({ color: '#22c55e', boxShadow: '0 0 6px #22c55e' });
    expect(leds[11].boxShadow).toBe('none');
    expect([leds[13].color, leds[14].color, leds[15].color]).toEqual(['#eab308', '#eab308', '#ef4444']);
    expect(leds[10].border).toBe('1px solid rgba(255,255,255,0.3)');
    expect(leds.filter((l) => l.border !== 'none')).toHaveLength(1);
  });
});
