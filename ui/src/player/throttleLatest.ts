// Calls at once when the interval has passed since the last call; otherwise keeps the latest
// arguments and calls once with them when the interval is over. Slider drags and streamed
// engine values go through one so that neither the store nor the engine is flooded.

export interface Throttled<A extends unknown[]> {
  (...args: A): void;
  /** Drops a pending call. */
  cancel(): void;
}

export function throttleLatest<A extends unknown[]>(fn: (...args: A) => void, intervalMs: number): Throttled<A> {
  let lastCall = -Infinity;
  let pending: A | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const fire = (args: A) => {
    lastCall = Date.now();
    fn(...args);
  };

  const throttled = ((...args: A) => {
    const wait = lastCall + intervalMs - Date.now();
    if (wait <= 0 && timer === null) {
      fire(args);
      return;
    }
    pending = args;
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      const next = pending;
      pending = null;
      if (next) fire(next);
    }, Math.max(0, wait));
  }) as Throttled<A>;

  throttled.cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    pending = null;
  };
  return throttled;
}
