// What a score that is being loaded into the view was read from, while its load runs. The render
// worker reads such a score again from the same file bytes or score JSON instead of receiving it
// written out (renderReplyFence.ts), which on a large score saves most of the wait for its first
// drawn systems. Only the render that the load itself starts may use it: any later render, or a
// score changed in between, goes to the worker written out as before.
import type { WorkerScoreSource } from './renderWorkerAdditions.js';

export type ScoreSource = WorkerScoreSource;

let loading: { readonly score: object; readonly source: ScoreSource } | null = null;

/** Runs the load of `score` (read from `source` and not changed since) with its source at hand. */
export function loadWithSource(score: object, source: ScoreSource | undefined, load: () => void): void {
  if (!source) {
    load();
    return;
  }
  const outer = loading;
  loading = { score, source };
  try {
    load();
  } finally {
    loading = outer;
  }
}

/** The source of `score` when its load is running now; once taken, the load's other renders go written out. */
export function takeLoadingSource(score: unknown): ScoreSource | null {
  if (!loading || loading.score !== score) return null;
  const { source } = loading;
  loading = null;
  return source;
}
