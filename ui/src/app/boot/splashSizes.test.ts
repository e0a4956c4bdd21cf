import { describe, expect, it } from 'vitest';
import { shouldCentre, splashSizeFor } from './splashSizes';

const closed = { isModalOpen: false, phase: 'idle', requestedSplashSize: null };

describe('splash sizes', () => {
  it.each([
    { name: 'boot', phase: 'boot', update: closed, size: [328, 215] },
    { name: 'welcome', phase: 'welcome', update: closed, size: [359, 520] },
    { name: 'update checking', phase: 'welcome', update: { ...closed, isModalOpen: true, phase: 'checking' }, size: [328, 180] },
    { name: 'update up to date', phase: 'boot', update: { ...closed, isModalOpen: true, phase: 'upToDate' }, size: [328, 180] },
    { name: 'update completed after restart', phase: 'welcome', update: { ...closed, isModalOpen: true, phase: 'completedRestarted' }, size: [328, 180] },
    { name: 'update offered', phase: 'welcome', update: { ...closed, isModalOpen: true, phase: 'available' }, size: [328, 248] },
    {
      name: 'the size the dialog asks for',
      phase: 'welcome',
      update: { isModalOpen: true, phase: 'available', requestedSplashSize: { width: 400, height: 300 } },
      size: [400, 300],
    },
  ] as const)('$name', ({ phase, update, size }) => {
    const s = splashSizeFor(phase, update);
    expect([s.width, s.height]).toEqual(size);
  });

  it.each([
    { from: null, to: [328, 215], centre: true },
    { from: [328, 215], to: [359, 520], centre: true },
    { from: [328, 215], to: [328, 248], centre: false },
    { from: [328, 215], to: [348, 255], centre: false },
    { from: [328, 215], to: [349, 215], centre: true },
    { from: [328, 215], to: [328, 256], centre: true },
  ])('from $from to $to recentres: $centre', ({ from, to, centre }) => {
    const size = (s: readonly number[] | null) => (s ? { width: s[0], height: s[1] } : null);
    expect(shouldCentre(size(from), size(to)!)).toBe(centre);
  });
});
