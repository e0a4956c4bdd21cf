// The whole page of a floating panel window: the one panel, mirrored from the main window, with
// the window's title-bar drags offered to the main window's dock, its close turned into docking
// the panel back, and its undo and redo keys sent to the main window.
import { useEffect, useMemo } from 'react';
import { observer } from 'mobx-react-lite';
import { emitTo, invoke, listen, type UnlistenFn } from '/native/core.js';
import { AppWindow } from '/native/window.js';
import { renderPanelComponent } from '../layout/panelRegistry';
import { floatingEvents, mainWindowLabel, readFloatingPayload, type DropRequest, type FloatingPayload } from './floatingProtocol';
import { useFloatingPanelMirror, fromMainWindow } from './useFloatingPanelMirror';
import { isRedoShortcut, isUndoShortcut } from '../menu/menuKeys';
import { isPlainObject } from './actionPayload';
import styles from './FloatingWindowRoute.module.css';

const defaultPreviewSize = { width: 200, height: 48 };

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('[role="dialog"]')) return true;
  const el = target as HTMLElement;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

/** Title-bar drags, drops, closes and history keys of one floating window; returns its cleanup. */
function installFloatingWindowBehaviour(payload: FloatingPayload): () => void {
  const win = AppWindow.current();
  const label = win.label ?? '';
  let closing = false;
  let restoring = false;
  let dropInFlight = false;
  let dragging = false;
  let pollFrame: number | null = null;
  let pointerScreen: { x: number; y: number } | null = null;

  // In the device pixels that the window's bounds and the main window's zone rectangles use: the
  // window's place as the desktop has it plus the pointer's place on the page (the page's own
  // screen coordinates do not follow the window's moves in this web view).
  let positionInFlight = false;
  const onPointerMove = (e: PointerEvent) => {
    if (positionInFlight) return;
    positionInFlight = true;
    const scale = window.devicePixelRatio || 1;
    const { clientX, clientY } = e;
    win
      .innerPosition()
      .then((p) => {
        pointerScreen = { x: p.x + clientX * scale, y: p.y + clientY * scale };
      })
      .catch(() => {})
      .finally(() => {
        positionInFlight = false;
      });
  };

  const sendDropRequest = async (mode: DropRequest['mode']) => {
    if (closing || (mode === 'drop' && dropInFlight)) return;
    if (mode === 'drop') dropInFlight = true;
    try {
      const [position, size] = await Promise.all([win.outerPosition(), win.outerSize()]);
      const request: DropRequest = {
        windowLabel: label,
        mode,
        item: payload.item,
        originZone: payload.originZone,
        itemPreviewSize: payload.itemPreviewSize ?? defaultPreviewSize,
        screenBounds: { x: position.x, y: position.y, width: size.width, height: size.height },
        ...(pointerScreen ? { pointerScreen } : {}),
      };
      await emitTo(mainWindowLabel, floatingEvents.dropRequest, request);
    } catch {
      // The next move or poll sends again.
    } finally {
      if (mode === 'drop') dropInFlight = false;
    }
  };

  const stopPoll = () => {
    if (pollFrame !== null) cancelAnimationFrame(pollFrame);
    pollFrame = null;
  };

  const poll = async () => {
    pollFrame = null;
    let pressed: boolean;
    try {
      pressed = (await invoke('is_primary_mouse_pressed')) === true;
    } catch {
      return;
    }
    if (!pressed) {
      dragging = false;
      void sendDropRequest('drop');
      return;
    }
    await sendDropRequest('preview');
    if (!closing && dragging) pollFrame = requestAnimationFrame(() => void poll());
  };

  const startPoll = () => {
    if (pollFrame !== null || closing) return;
    pollFrame = requestAnimationFrame(() => void poll());
  };

  const onMoved = async () => {
    let pressed: boolean;
    try {
      pressed = (await invoke('is_primary_mouse_pressed')) === true;
    } catch {
      return;
    }
    if (pressed) {
      dragging = true;
      void sendDropRequest('preview');
      startPoll();
    } else if (dragging) {
      dragging = false;
      stopPoll();
      void sendDropRequest('drop');
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (isEditableTarget(e.target)) return;
    const action = isUndoShortcut(e) ? 'undo' : isRedoShortcut(e) ? 'redo' : null;
    if (!action) return;
    e.preventDefault();
    e.stopPropagation();
    emitTo(mainWindowLabel, floatingEvents.historyAction, { action }).catch(() => {});
  };

  window.addEventListener('pointermove', onPointerMove);
  window.addEventListener('keydown', onKeyDown, true);
  const stops: Promise<UnlistenFn | null>[] = [
    win.onMoved(() => void onMoved()).catch(() => null),
    listen(floatingEvents.dropResult, (e) => {
      if (!fromMainWindow(e) || !isPlainObject(e.payload) || e.payload.accepted !== true || closing) return;
      closing = true;
      stopPoll();
      void win.destroy().catch(() => {});
    }).catch(() => null),
    win
      .onCloseRequested(async (event) => {
        if (closing || restoring) return;
        event.preventDefault();
        restoring = true;
        stopPoll();
        await emitTo(mainWindowLabel, floatingEvents.restoreOnClose, { item: payload.item, zoneId: payload.originZone }).catch(() => {});
        await win.destroy().catch(() => {});
      })
      .catch(() => null),
  ];

  return () => {
    stopPoll();
    window.removeEventListener('pointermove', onPointerMove);
    window.removeEventListener('keydown', onKeyDown, true);
    for (const stop of stops) void stop.then((fn) => fn?.());
  };
}

export const FloatingWindowRoute = observer(function FloatingWindowRoute() {
  const payload = useMemo(() => readFloatingPayload(typeof window === 'undefined' ? '' : window.location.search), []);
  useFloatingPanelMirror(payload?.item.component.key);
  useEffect(() => {
    const html = document.documentElement;
    html.classList.add('floating-window-route');
    html.classList.remove('splashChrome');
    document.getElementById('boot-splash')?.remove();
    return () => html.classList.remove('floating-window-route');
  }, []);
  useEffect(() => {
    if (!payload) return undefined;
    // The window shows the page's title: the panel's, as the window was opened with.
    document.title = payload.item.title;
    return installFloatingWindowBehaviour(payload);
  }, [payload]);
  if (!payload) return null;
  return (
    <div className={styles.root} data-window="floating" data-floating-panel={payload.item.id}>
      <div className={styles.content}>{renderPanelComponent(payload.item.component)}</div>
    </div>
  );
});
