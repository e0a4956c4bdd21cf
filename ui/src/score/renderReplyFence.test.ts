import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it } from 'vitest';
import { RENDER_FENCE_COMMAND, ignoreRepliesForReplacedScores, readScoreAheadInWorker } from './renderReplyFence';
import { PREPARE_COMMAND, RENDER_FROM_SOURCE_COMMAND, SOURCE_FAILED_COMMAND } from './renderWorkerAdditions.js';
import { loadWithSource } from './scoreSource';

// A worker that answers in command order, as alphaTab's render worker does: every command is
// answered later (when the test delivers), a render with pre-render, finished and post-render.
class OrderedWorker {
  queue: unknown[] = [];
  sent: Array<{ cmd: string; id?: number; source?: unknown }> = [];
  failSources = false;
  constructor(private readonly echoesFences: boolean) {}
  postMessage(message: { cmd: string; id?: number; score?: string; source?: unknown }): void {
    this.sent.push(message);
    if (message.cmd === 'render') this.queue.push(...['pre', 'finished', 'post'].map((step) => ({ cmd: step, score: message.score })));
    if (message.cmd === RENDER_FROM_SOURCE_COMMAND) {
      if (this.failSources) this.queue.push({ cmd: SOURCE_FAILED_COMMAND, id: message.id }, ...['pre', 'finished', 'post'].map((step) => ({ cmd: step, score: 'nothing' })));
      else this.queue.push(...['pre', 'finished', 'post'].map((step) => ({ cmd: step, score: 'source' })));
    }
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

describe('a score loaded from its source', () => {
  const score = () => new alphaTab.model.Score();
  const bytes = { kind: 'bytes', bytes: new Uint8Array([1, 2, 3]), encoding: 'utf-8' } as const;

  it('goes to the worker as its source, after its fence, only in the render its load starts', () => {
    const { wrapper, worker, handled, deliver } = setup(true);
    deliver();
    const loaded = score();
    loadWithSource(loaded, bytes, () => {
      wrapper.renderScore(loaded);
      wrapper.renderScore(loaded);
    });
    wrapper.renderScore(loaded);
    expect(worker.sent.map((m) => m.cmd)).toEqual([RENDER_FENCE_COMMAND, RENDER_FENCE_COMMAND, RENDER_FROM_SOURCE_COMMAND, RENDER_FENCE_COMMAND, 'render', RENDER_FENCE_COMMAND, 'render']);
    const fromSource = worker.sent[2] as { id: number; source: { bytes: ArrayBuffer } };
    expect(fromSource.id).toBe(1);
    // The worker gets a copy; the tab keeps its bytes.
    expect([...new Uint8Array(fromSource.source.bytes)]).toEqual([1, 2, 3]);
    expect(fromSource.source.bytes).not.toBe(bytes.bytes.buffer);
    deliver();
    // The renders after it replaced it, so only the last one is answered.
    expect(handled).toEqual([`${loaded}:pre`, `${loaded}:finished`, `${loaded}:post`]);
  });

  it('is sent written out when the worker cannot read it, and the failed answers are dropped', () => {
    const { wrapper, worker, handled, deliver } = setup(true);
    worker.failSources = true;
    deliver();
    const loaded = score();
    loadWithSource(loaded, bytes, () => wrapper.renderScore(loaded));
    deliver(); // the fence's echo, the failure and the answers of the empty render
    deliver(); // the fence of the written-out score and its answers
    expect(worker.sent.map((m) => m.cmd)).toEqual([RENDER_FENCE_COMMAND, RENDER_FENCE_COMMAND, RENDER_FROM_SOURCE_COMMAND, RENDER_FENCE_COMMAND, 'render']);
    expect(handled).toEqual([`${loaded}:pre`, `${loaded}:finished`, `${loaded}:post`]);
  });

  it('never goes to a worker without our additions', () => {
    const { wrapper, worker, deliver } = setup(false);
    deliver();
    const loaded = score();
    loadWithSource(loaded, bytes, () => wrapper.renderScore(loaded));
    expect(worker.sent.map((m) => m.cmd)).toEqual([RENDER_FENCE_COMMAND, 'render']);
  });
});

describe('bytes read ahead by the worker', () => {
  it('go once the worker has our additions, as a copy, and the render then names them', () => {
    const { wrapper, worker, deliver } = setup(true);
    const bytes = new Uint8Array([5, 6, 7]);
    const settings = new alphaTab.Settings();
    expect(readScoreAheadInWorker({ renderer: wrapper }, { kind: 'bytes', bytes }, settings)).toBeNull();
    deliver();
    const key = readScoreAheadInWorker({ renderer: wrapper }, { kind: 'bytes', bytes }, settings)!;
    const ahead = worker.sent.at(-1) as { cmd: string; key: string; source: { bytes: ArrayBuffer } };
    expect(ahead).toMatchObject({ cmd: PREPARE_COMMAND, key });
    expect([...new Uint8Array(ahead.source.bytes)]).toEqual([5, 6, 7]);
    expect(ahead.source.bytes).not.toBe(bytes.buffer);
    const loaded = new alphaTab.model.Score();
    loadWithSource(loaded, { kind: 'prepared', key, encoding: 'utf-8' }, () => wrapper.renderScore(loaded));
    expect(worker.sent.at(-1)).toMatchObject({ cmd: RENDER_FROM_SOURCE_COMMAND, source: { kind: 'prepared', key } });
  });
});
