// alphaTab renders in a worker that answers each command with a run of messages (pre-render, layout
// and render parts, finished, post-render with the bounds of every bar and note). When a second score
// is loaded while the worker is still answering for the first, the first score's answers arrive after
// the second was handed over: its post-render bounds are read against the new score and throw
// ("reading 'voices'"), and its finished render is taken for the new one's. Before every new score the
// page therefore posts a fence, which our copy of the worker echoes in order (vite.config.ts), and
// drops every answer that arrives before the echo: those belong to a score that was replaced.
// The same worker addition also reads a score that a load has just read from a file or from score
// JSON again from that source (renderWorkerAdditions.js, scoreSource.ts); a worker that cannot read
// it answers so, and the score is sent written out after all.
import * as alphaTab from '@coderline/alphatab';
import {
  PREPARE_COMMAND,
  RENDER_FENCE_COMMAND,
  RENDER_FROM_SOURCE_COMMAND,
  SOURCE_FAILED_COMMAND,
  importSettingsOf,
  staffPitchesOf,
} from './renderWorkerAdditions.js';
import { takeLoadingSource, type ScoreSource } from './scoreSource';

export { RENDER_FENCE_COMMAND };

interface WorkerRenderer {
  _worker?: { postMessage(message: unknown, transfer?: Transferable[]): void };
  _handleWorkerMessage?: (e: MessageEvent) => void;
  renderScore(score: unknown, trackIndexes?: unknown, renderHints?: unknown): void;
}

interface RendererWrapper {
  readonly instance?: WorkerRenderer;
  renderScore(score: unknown, trackIndexes?: unknown, renderHints?: unknown): void;
}

const fenced = new WeakSet<object>();
/** Per worker renderer: hands it a score's source (file bytes or score JSON) to read ahead, answering its key (null: not now). */
const readAheads = new WeakMap<object, (source: ReadAheadSource, settings: alphaTab.Settings) => string | null>();

/** What the worker can read ahead: a file's bytes (read with the settings' encoding) or score JSON. */
export type ReadAheadSource = { readonly kind: 'bytes'; readonly bytes: Uint8Array } | { readonly kind: 'json'; readonly json: string };
let readAheadKeys = 0;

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
  // The last score sent as its source, until the worker has taken it: sent written out when it fails.
  let fromSource: { id: number; score: unknown; trackIndexes: unknown; renderHints: unknown } | null = null;
  renderer._handleWorkerMessage = (e: MessageEvent) => {
    const data = e.data as { cmd?: string; id?: number; message?: string } | null;
    if (data?.cmd === RENDER_FENCE_COMMAND) {
      if (data.id === 0) echoes = true;
      if (data.id === waitingFor) waitingFor = null;
      return;
    }
    if (data?.cmd === SOURCE_FAILED_COMMAND) {
      const failed = fromSource;
      if (failed && failed.id === data.id && failed.id === lastId) {
        console.warn('[renderWorker] the score could not be read again from its source, sending it written out', data.message);
        renderer.renderScore(failed.score, failed.trackIndexes, failed.renderHints);
      }
      return;
    }
    if (waitingFor !== null) return;
    handle.call(renderer, e);
  };
  const renderScore = renderer.renderScore;
  renderer.renderScore = (score, trackIndexes, renderHints) => {
    fromSource = null;
    if (echoes) {
      lastId += 1;
      waitingFor = lastId;
      worker.postMessage({ cmd: RENDER_FENCE_COMMAND, id: lastId });
      const source = takeLoadingSource(score);
      if (source && score instanceof alphaTab.model.Score) {
        fromSource = { id: lastId, score, trackIndexes, renderHints };
        postFromSource(worker, lastId, source, score, trackIndexes, renderHints);
        return;
      }
    }
    renderScore.call(renderer, score, trackIndexes, renderHints);
  };
  readAheads.set(renderer, (source, settings) => {
    if (!echoes) return null;
    readAheadKeys += 1;
    const key = `score-${readAheadKeys}`;
    const sent = source.kind === 'bytes' ? { kind: 'bytes', bytes: copyOf(source.bytes) } : source;
    const transfer = sent.kind === 'bytes' ? [sent.bytes as ArrayBuffer] : [];
    worker.postMessage({ cmd: PREPARE_COMMAND, key, source: sent, settings: importSettingsOf(alphaTab, settings) }, transfer);
    return key;
  });
  worker.postMessage({ cmd: RENDER_FENCE_COMMAND, id: 0 });
}

/**
 * Hands the view's render worker what the page is about to read a score from (a file's bytes, a
 * tab's score JSON), so that the worker reads it meanwhile; the key names it in the score's source
 * (`{ kind: 'prepared' }`). Null when the view renders without our worker.
 */
export function readScoreAheadInWorker(api: unknown, source: ReadAheadSource, settings: alphaTab.Settings): string | null {
  const instance = (api as { renderer?: RendererWrapper } | null | undefined)?.renderer?.instance;
  return instance ? readAheads.get(instance)?.(source, settings) ?? null : null;
}

// alphaTab's render command with the score's source in place of the written-out score; the bytes
// go as a copy the worker takes over, so the tab keeps its own.
function postFromSource(
  worker: NonNullable<WorkerRenderer['_worker']>,
  id: number,
  source: ScoreSource,
  score: alphaTab.model.Score,
  trackIndexes: unknown,
  renderHints: unknown,
): void {
  const sent = source.kind === 'bytes' ? { kind: 'bytes', bytes: copyOf(source.bytes), encoding: source.encoding } : source;
  const transfer = sent.kind === 'bytes' ? [sent.bytes as ArrayBuffer] : [];
  worker.postMessage(
    {
      cmd: RENDER_FROM_SOURCE_COMMAND,
      id,
      source: sent,
      staffPitches: staffPitchesOf(score),
      trackIndexes,
      fontSizes: measuredFontSizes(),
      renderHints,
    },
    transfer,
  );
}

// The text widths alphaTab measured in the page, which its render command hands to the worker.
function measuredFontSizes(): unknown {
  return (alphaTab.platform as unknown as { FontSizes: { fontSizeLookupTables: unknown } }).FontSizes.fontSizeLookupTables;
}

function copyOf(bytes: ArrayBuffer | Uint8Array): ArrayBuffer {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  return view.slice().buffer;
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
