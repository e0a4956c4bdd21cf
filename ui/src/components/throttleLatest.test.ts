import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { throttleLatest } from './throttleLatest';

// Made as a module-level throttle is, before any test fakes the clock.
const madeEarly = vi.fn();
const throttledEarly = throttleLatest(madeEarly, 40);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('throttleLatest', () => {
  it.each([
    { name: 'a lone call goes at once', script: [[0, 1]], until: 100, calls: [[0, 1]] },
    { name: 'calls inside the interval collapse into the latest', script: [[0, 1], [5, 2], [10, 3]], until: 100, calls: [[0, 1], [40, 3]] },
    { name: 'a call after the interval goes at once', script: [[0, 1], [50, 2]], until: 100, calls: [[0, 1], [50, 2]] },
    { name: 'a steady stream comes out once per interval', script: [[0, 1], [10, 2], [20, 3], [30, 4], [45, 5], [60, 6]], until: 200, calls: [[0, 1], [40, 4], [80, 6]] },
  ])('$name', ({ script, until, calls }) => {
    const seen: number[][] = [];
    const throttled = throttleLatest((v: number) => seen.push([Date.now(), v]), 40);
    const start = Date.now();
    let at = 0;
    for (const [time, value] of script) {
      vi.advanceTimersByTime(time - at);
      at = time;
      throttled(value);
    }
    vi.advanceTimersByTime(until - at);
    expect(seen.map(([t, v]) => [t - start, v])).toEqual(calls);
  });

  it('a cancelled pending call never comes', () => {
    const fn = vi.fn();
    const throttled = throttleLatest(fn, 40);
    throttled(1);
    throttled(2);
    throttled.cancel();
    vi.advanceTimersByTime(100);
    expect(fn.mock.calls).toEqual([[1]]);
  });

  it('a throttle made before the clock was faked measures its interval on the faked clock', () => {
    throttledEarly(1);
    throttledEarly(2);
    vi.advanceTimersByTime(10);
    throttledEarly(3);
    expect(madeEarly.mock.calls).toEqual([[1]]);
    vi.advanceTimersByTime(30);
    expect(madeEarly.mock.calls).toEqual([[1], [3]]);
    // A jump of the clock past the interval lets the next call go at once.
    vi.setSystemTime(Date.now() + 1000);
    throttledEarly(4);
    expect(madeEarly.mock.calls).toEqual([[1], [3], [4]]);
  });
});
