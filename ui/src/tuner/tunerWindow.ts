// The tuner's own window, as every page sees it: open, focus, toggle, close, and whether this page
// takes it to be open. Inside the desktop application it is the web-view window labelled "tuner";
// when that cannot be made (or outside the application) a browser window takes its place.
import { useEffect, useState } from 'react';
import { AppWindow, createWindow } from '/native/window.js';
import { listen, type UnlistenFn } from '/native/core.js';
import { i18n } from '../app/i18n/i18n';
import { trackUsageEvent } from '../app/analytics/usageAnalytics';

export const TUNER_WINDOW_LABEL = 'tuner';
export const TUNER_PATH = '/tuner';
export const TUNER_FALLBACK_NAME = 'velmor-tuner';
export const TUNER_FALLBACK_POLL_MS = 400;
const MIN_WIDTH = 360;
const MIN_HEIGHT = 420;

export interface WindowBounds { x: number; y: number; width: number; height: number }

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The tuner's place: sized from the calling window, clamped, and centred over it. */
export function tunerWindowBounds(outer: WindowBounds): WindowBounds {
  const width = roundHalfUp(Math.min(560, Math.max(400, outer.width * 0.42)));
  const height = roundHalfUp(Math.min(820, Math.max(520, outer.height * 0.78)));
  return {
    width,
    height,
    x: outer.x + roundHalfUp((outer.width - width) / 2),
    y: outer.y + roundHalfUp((outer.height - height) / 2),
  };
}

// Module state: one copy per page.
let open = false;
const listeners = new Set<(open: boolean) => void>();
let fallbackWindow: Window | undefined;
let pollTimer: ReturnType<typeof setInterval> | undefined;
let destroyedSubscription: Promise<UnlistenFn> | undefined;

function setOpen(value: boolean): void {
  if (open === value) return;
  open = value;
  for (const listener of [...listeners]) listener(value);
}

export const isTunerWindowOpen = (): boolean => open;

function markOpened(): void {
  setOpen(true);
  trackUsageEvent('tuner_opened');
}

function dropDestroyedSubscription(): void {
  const previous = destroyedSubscription;
  destroyedSubscription = undefined;
  previous?.then((unlisten) => unlisten()).catch(() => {});
}

function watchDestroyed(win: AppWindow): void {
  dropDestroyedSubscription();
  const subscription: Promise<UnlistenFn> = win.onDestroyed(() => {
    if (destroyedSubscription === subscription) destroyedSubscription = undefined;
    void subscription.then((unlisten) => unlisten()).catch(() => {});
    setOpen(false);
  });
  destroyedSubscription = subscription;
  subscription.catch(() => {
    if (destroyedSubscription === subscription) destroyedSubscription = undefined;
  });
}

function stopPoll(): void {
  if (pollTimer !== undefined) clearInterval(pollTimer);
  pollTimer = undefined;
}

function watchFallback(): void {
  stopPoll();
  pollTimer = setInterval(() => {
    if (!fallbackWindow || fallbackWindow.closed) {
      fallbackWindow = undefined;
      stopPoll();
      setOpen(false);
    }
  }, TUNER_FALLBACK_POLL_MS);
}

const fallbackHeld = (): boolean => !!fallbackWindow && !fallbackWindow.closed;

async function findTunerWindow(): Promise<AppWindow | null> {
  try {
    return await AppWindow.getByLabel(TUNER_WINDOW_LABEL);
  } catch {
    return null;
  }
}

export function openTunerFallbackWindow(): void {
  if (fallbackWindow && !fallbackWindow.closed) {
    fallbackWindow.focus();
    markOpened();
    watchFallback();
    return;
  }
  const address = `${window.location.protocol}//${window.location.host}${TUNER_PATH}`;
  const opened = window.open(address, TUNER_FALLBACK_NAME);
  if (!opened || opened.closed) {
    fallbackWindow = undefined;
    setOpen(false);
    return;
  }
  fallbackWindow = opened;
  markOpened();
  watchFallback();
}

async function createTunerWindow(): Promise<void> {
  const own = AppWindow.current();
  const [position, size, scale] = await Promise.all([own.outerPosition(), own.outerSize(), own.scaleFactor()]);
  // The calling window answers in physical pixels; the new window is made in logical ones.
  const ratio = typeof scale === 'number' && scale > 0 ? scale : 1;
  const bounds = tunerWindowBounds({
    x: position.x / ratio,
    y: position.y / ratio,
    width: size.width / ratio,
    height: size.height / ratio,
  });
  const win = await createWindow(TUNER_WINDOW_LABEL, {
    url: TUNER_PATH,
    title: i18n.t('topMenu.openTuner', 'Tuner'),
    width: bounds.width,
    height: bounds.height,
    x: bounds.x,
    y: bounds.y,
    minWidth: MIN_WIDTH,
    minHeight: MIN_HEIGHT,
    decorations: true,
    resizable: true,
  });
  watchDestroyed(win);
  markOpened();
  const creationError = listen('velmor://creation-error', (event) => {
    const payload = event.payload as { label?: unknown } | null;
    if (payload && payload.label !== TUNER_WINDOW_LABEL) return;
    void creationError.then((unlisten) => unlisten()).catch(() => {});
    setOpen(false);
    openTunerFallbackWindow();
  });
  creationError.catch(() => {});
}

export async function openTunerWindow(): Promise<void> {
  try {
    const existing = await AppWindow.getByLabel(TUNER_WINDOW_LABEL);
    if (existing) {
      // The desktop's show unminimises the window and gives it the focus.
      await existing.show();
      watchDestroyed(existing);
      markOpened();
      return;
    }
    await createTunerWindow();
  } catch {
    openTunerFallbackWindow();
  }
}

export async function syncTunerWindowState(): Promise<void> {
  const existing = await findTunerWindow();
  if (existing) {
    watchDestroyed(existing);
    setOpen(true);
    return;
  }
  if (fallbackHeld()) {
    setOpen(true);
    watchFallback();
    return;
  }
  setOpen(false);
}

export async function closeTunerWindow(): Promise<void> {
  const existing = await findTunerWindow();
  if (existing) {
    // The flag falls when the window's destroyed event arrives.
    await existing.close().catch(() => {});
    return;
  }
  stopPoll();
  if (fallbackHeld()) fallbackWindow?.close();
  fallbackWindow = undefined;
  setOpen(false);
}

export async function toggleTunerWindow(): Promise<void> {
  await syncTunerWindowState();
  if (open) await closeTunerWindow();
  else await openTunerWindow();
}

export function useTunerWindowOpen(): boolean {
  const [value, setValue] = useState(open);
  useEffect(() => {
    listeners.add(setValue);
    void syncTunerWindowState();
    return () => {
      listeners.delete(setValue);
    };
  }, []);
  return value;
}

/**
 * The first close request of the tuner window is held back and re-issued by the window itself;
 * that second one goes through and the window is destroyed, which ends the view and lets the
 * microphone go. A close asked for by another window takes the same way.
 */
export function useTunerCloseRequest(): void {
  useEffect(() => {
    let closing = false;
    let unlisten: UnlistenFn | undefined;
    let gone = false;
    const own = AppWindow.current();
    own
      .onCloseRequested((event) => {
        if (closing) return;
        event.preventDefault();
        closing = true;
        void own.close().catch(() => {});
      })
      .then((stop) => {
        if (gone) stop();
        else unlisten = stop;
      })
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
}

/** Forgets the module state; for tests that run several pages' worth of calls in one. */
export function resetTunerWindowStateForTests(): void {
  stopPoll();
  dropDestroyedSubscription();
  fallbackWindow = undefined;
  open = false;
  listeners.clear();
}
