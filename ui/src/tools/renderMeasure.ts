import { useLayoutEffect } from 'react';

// Times a component's render through to its commit as a performance measure named `name`; the
// benchmarks read the measures with a PerformanceObserver, so the timeline's buffer is emptied at once.
export function useRenderMeasure(name: string): void {
  const start = `${name}:start`;
  performance.mark(start);
  useLayoutEffect(() => {
    performance.measure(name, start);
    performance.clearMarks(start);
    performance.clearMeasures(name);
  });
}
