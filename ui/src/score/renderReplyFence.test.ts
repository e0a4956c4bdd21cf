import { describe, expect, it } from 'vitest';
import { RENDER_FENCE_COMMAND, ignoreRepliesForReplacedScores } from './renderReplyFence';

// A worker that answers in command order, as alphaTab's render worker does: every command is
// answered later (when the test delivers), a render with pre-render, finished and post-render.
class OrderedWorker {
  queue: unknown[] = [];
  constructor(private readonly echoesFences: boolean) {}
  postMessage(message: { cmd: string; id?: number; score?: string }): void {
    if (message.cmd === 'render') this.queue.push(...['pre', 'finished', 'post'].map((step) => ({ cmd: step, score: message.score })));
    if (message.cmd === RENDER_FENCE_COMMAND && this.echoesFences) this.queue.push({ cmd: RENDER_FENCE_COMMAND, id: message.id });
  }
}

function setup(echoesFences: boolean) {
  const worker = new OrderedWorker(echoesFences);
  const handled: string[] = [];
  const instance = {
    _worker: worker,
    _handleWorkerMessage(e: MessageEvent) {
      const data = e.data as { cmd: string; score: string };
      handled.push(`${data.score}:${data.cmd}`);
    },
    renderScore(score: unknown) {
      worker.postMessage({ cmd: 'render', score: score as string });
    },
  };
  const wrapper = { instance, renderScore: (score: unknown) => instance.renderScore(score) };
  ignoreRepliesForReplacedScores({ renderer: wrapper } as never);
  const deliver = (count = worker.queue.length) => {
    for (const data of worker.queue.splice(0, count)) instance._handleWorkerMessage({ data } as MessageEvent);
  };
  return { wrapper, worker, handled, deliver };
}

describe('answers of the render worker for a replaced score', () => {
  it('are dropped once the worker echoes fences; the new score is answered in full', () => {
    const { wrapper, handled, deliver } = setup(true);
    deliver(); // the worker's first echo
    wrapper.renderScore('A');
    deliver(2); // A's fence and its pre-render
    wrapper.renderScore('B');
    deliver(); // the rest of A, B's fence, all of B
    expect(handled).toEqual(['A:pre', 'B:pre', 'B:finished', 'B:post']);
  });

  it('a score loaded while no answer is late is answered in full', () => {
    const { wrapper, handled, deliver } = setup(true);
    deliver();
    wrapper.renderScore('A');
    deliver();
    wrapper.renderScore('B');
    deliver();
    expect(handled).toEqual(['A:pre', 'A:finished', 'A:post', 'B:pre', 'B:finished', 'B:post']);
  });

  it('are passed on as they come from a worker that does not echo, so nothing is lost', () => {
    const { wrapper, handled, deliver } = setup(false);
    wrapper.renderScore('A');
    wrapper.renderScore('B');
    deliver();
    expect(handled).toEqual(['A:pre', 'A:finished', 'A:post', 'B:pre', 'B:finished', 'B:post']);
  });
});
