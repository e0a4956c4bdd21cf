import { throttleLatest } from './throttleLatest';

afterEach(() => vi.useRealTimers());

describe('throttleLatest', () => {
  it.each([
    { name: 'a lone call goes at once', calls: [[0, 1]], sent: [[0, 1]] },
    { name: 'calls inside the interval collapse to the latest, sent when it ends', calls: [[0, 1], [10, 2], [20, 3]], sent: [[0, 1], [40, 3]] },
    { name: 'a call after the interval goes at once again', calls: [[0, 1], [50, 2]], sent: [[0, 1], [50, 2]] },
  ])('$name', async ({ calls, sent }) => {
    vi.useFakeTimers();
    const t0 = Date.now();
    const seen: number[][] = [];
    const throttled = throttleLatest((v: number) => seen.push([Date.now() - t0, v]), 40);
    for (const [at, value] of calls) {
      await vi.advanceTimersByTimeAsync(at - (Date.now() - t0));
      throttled(value);
    }
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual(sent);
  });
});
