// Streams values at a bounded rate: the first call goes at once, later ones inside the interval
// collapse into one call with the latest arguments when the interval is over.
export interface Throttled<A extends unknown[]> {
  (...args: A): void;
  /** Drops a pending call, if any. */
  cancel(): void;
}

export function throttleLatest<A extends unknown[]>(fn: (...args: A) => void, intervalMs: number, now: () => number = () => Date.now()): Throttled<A> {
  let lastCall = Number.NEGATIVE_INFINITY;
  let pending: A | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fire = (args: A) => {
    lastCall = now();
    fn(...args);
  };
  const throttled = (...args: A) => {
    const since = now() - lastCall;
    if (since >= intervalMs && timer === null) {
      fire(args);
      return;
    }
    pending = args;
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      const latest = pending;
      pending = null;
      if (latest) fire(latest);
    }, Math.max(0, intervalMs - since));
  };
  throttled.cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    pending = null;
  };
  return throttled;
}
