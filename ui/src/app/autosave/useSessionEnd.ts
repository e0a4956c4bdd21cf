import { useEffect } from 'react';
import { emit, isDesktop, listen } from '/native/core.js';
import { prodLog } from '../../native/frontendLog';

/** The desktop's word that the session ends: {id, reason}. */
export const SESSION_END_EVENT = 'velmor://session-end';
/** The page's answer, {id}: the drafts are written, the desktop may end the application. */
export const SESSION_END_READY_EVENT = 'velmor://session-end-ready';

export interface SessionEndRoot {
  readonly autosave: { writeDraftsNow(): Promise<void> };
}

export interface SessionEndEvent {
  readonly payload: unknown;
  readonly source: string;
}

/**
 * Answers one session-end request: the drafts first, then the answer, also when writing them
 * failed (the desktop ends the application either way, and would only wait longer).
 */
export async function answerSessionEnd(root: SessionEndRoot, event: SessionEndEvent): Promise<void> {
  // Only the desktop itself says so; a page's event of the same name is no session end.
  if (event.source !== '') return;
  const payload = event.payload as { id?: unknown } | null;
  const id = payload && typeof payload === 'object' ? payload.id : undefined;
  if (typeof id !== 'number') return;
  try {
    await root.autosave.writeDraftsNow();
  } catch (error) {
    prodLog('autosave: drafts at session end failed', error);
  }
  await emit(SESSION_END_READY_EVENT, { id });
}

/** The main window writes its drafts when the desktop says the session ends. */
export function useSessionEnd(root: SessionEndRoot, enabled: boolean): void {
  useEffect(() => {
    if (!enabled || !isDesktop()) return undefined;
    let stopped = false;
    let unlisten: (() => unknown) | undefined;
    void listen(SESSION_END_EVENT, (event: SessionEndEvent) => {
      answerSessionEnd(root, event).catch((error: unknown) => prodLog('session end answer failed', error));
    })
      .then((stop: () => unknown) => {
        if (stopped) void stop();
        else unlisten = stop;
      })
      .catch((error: unknown) => prodLog('session end listener failed', error));
    return () => {
      stopped = true;
      void unlisten?.();
    };
  }, [root, enabled]);
}
