// alphaTab renders in a worker that answers each command with a run of messages (pre-render, layout
// and render parts, finished, post-render with the bounds of every bar and note). When a second score
// is loaded while the worker is still answering for the first, the first score's answers arrive after
// the second was handed over: its post-render bounds are read against the new score and throw
// ("reading 'voices'"), and its finished render is taken for the new one's. Before every new score the
// page therefore posts a fence, which our copy of the worker echoes in order (vite.config.ts), and
// drops every answer that arrives before the echo: those belong to a score that was replaced.
import type * as alphaTab from '@coderline/alphatab';

export const RENDER_FENCE_COMMAND = 'velmor.renderFence';

interface WorkerRenderer {
  _worker?: { postMessage(message: unknown): void };
  _handleWorkerMessage?: (e: MessageEvent) => void;
  renderScore(score: unknown, trackIndexes?: unknown, renderHints?: unknown): void;
}

interface RendererWrapper {
  readonly instance?: WorkerRenderer;
  renderScore(score: unknown, trackIndexes?: unknown, renderHints?: unknown): void;
}

const fenced = new WeakSet<object>();

function fenceWorkerRenderer(renderer: WorkerRenderer): void {
  const worker = renderer._worker;
  const handle = renderer._handleWorkerMessage;
  if (fenced.has(renderer) || !worker || typeof handle !== 'function') return;
  fenced.add(renderer);
  // Fences are used only once the worker has shown that it echoes them; a worker without our
  // addition would otherwise have every answer dropped.
  let echoes = false;
  let waitingFor: number | null = null;
  let lastId = 0;
  renderer._handleWorkerMessage = (e: MessageEvent) => {
    const data = e.data as { cmd?: string; id?: number } | null;
    if (data?.cmd === RENDER_FENCE_COMMAND) {
      if (data.id === 0) echoes = true;
      if (data.id === waitingFor) waitingFor = null;
      return;
    }
    if (waitingFor !== null) return;
    handle.call(renderer, e);
  };
  const renderScore = renderer.renderScore;
  renderer.renderScore = (score, trackIndexes, renderHints) => {
    if (echoes) {
      lastId += 1;
      waitingFor = lastId;
      worker.postMessage({ cmd: RENDER_FENCE_COMMAND, id: lastId });
    }
    renderScore.call(renderer, score, trackIndexes, renderHints);
  };
  worker.postMessage({ cmd: RENDER_FENCE_COMMAND, id: 0 });
}

export function ignoreRepliesForReplacedScores(api: Pick<alphaTab.AlphaTabApi, 'renderer'>): void {
  const wrapper = api.renderer as unknown as RendererWrapper | undefined;
  if (!wrapper || fenced.has(wrapper)) return;
  fenced.add(wrapper);
  if (wrapper.instance) fenceWorkerRenderer(wrapper.instance);
  const renderScore = wrapper.renderScore;
  // The worker renderer can be made later than the instance; it is fenced before its first score.
  wrapper.renderScore = (score, trackIndexes, renderHints) => {
    if (wrapper.instance) fenceWorkerRenderer(wrapper.instance);
    renderScore.call(wrapper, score, trackIndexes, renderHints);
  };
}
