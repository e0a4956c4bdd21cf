// Times a component's render as a performance measure named `name`: from the start of its render to
// the end of its subtree's, which `RenderMeasureEnd`, rendered as its last child, marks. Components
// drawn in the same update after it do not count. The benchmarks read the measures with a
// PerformanceObserver, so the timeline's buffer is emptied at once.
export function markRenderStart(name: string): void {
  performance.clearMarks(`${name}:start`);
  performance.mark(`${name}:start`);
}

export function RenderMeasureEnd({ name }: { name: string }) {
  const start = `${name}:start`;
  if (performance.getEntriesByName(start, 'mark').length > 0) {
    performance.measure(name, start);
    performance.clearMarks(start);
    performance.clearMeasures(name);
  }
  return null;
}
