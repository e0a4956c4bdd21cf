// The desktop updater as an update handle: check, then download with start, chunk and finish events,
// then install. The desktop reports download progress as running totals; here they become chunks.
import { listen } from '/native/core.js';
import { updater } from '/native/plugins.js';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface UpdateHandle {
  version: string;
  body: string | null;
  rawJson: Record<string, unknown>;
  download(onEvent?: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
}

interface CheckReply {
  version?: unknown;
  body?: unknown;
  rawJson?: unknown;
}

interface ProgressPayload {
  downloaded?: unknown;
  total?: unknown;
}

/** Turns the running totals of one download into the handle's events, starting once. */
export function progressTranslator(onEvent: (event: DownloadEvent) => void) {
  let started = false;
  let seen = 0;
  const start = (total: unknown) => {
    if (started) return;
    started = true;
    onEvent({ event: 'Started', data: typeof total === 'number' && total > 0 ? { contentLength: total } : {} });
  };
  return {
    progress(payload: ProgressPayload) {
      start(payload?.total);
      const downloaded = typeof payload?.downloaded === 'number' ? payload.downloaded : seen;
      if (downloaded > seen) {
        onEvent({ event: 'Progress', data: { chunkLength: downloaded - seen } });
        seen = downloaded;
      }
    },
    finish() {
      start(undefined);
      onEvent({ event: 'Finished' });
    },
  };
}

function handleOf(reply: CheckReply): UpdateHandle {
  const raw = reply.rawJson !== null && typeof reply.rawJson === 'object' ? (reply.rawJson as Record<string, unknown>) : {};
  return {
    version: String(reply.version),
    body: typeof reply.body === 'string' ? reply.body : null,
    rawJson: raw,
    async download(onEvent = () => undefined) {
      const translate = progressTranslator(onEvent);
      const unlisten = await listen('updater://progress', (e: { payload: ProgressPayload }) => translate.progress(e.payload));
      try {
        await updater.download();
        translate.finish();
      } finally {
        unlisten();
      }
    },
    async install() {
      await updater.install();
    },
  };
}

/** The offered update, or null when none is newer (or no feed is configured). */
export async function checkForUpdate(): Promise<UpdateHandle | null> {
  const reply = (await updater.check()) as CheckReply | null;
  if (!reply || typeof reply.version !== 'string' || reply.version === '') return null;
  return handleOf(reply);
}
