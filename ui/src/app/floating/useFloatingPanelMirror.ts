// The floating window's side of the mirror: it applies the main window's snapshots of its panel,
// follows the main window's resize requests, and sends its panel's actions to the main window.
import { useCallback, useEffect } from 'react';
import { emitTo, isDesktop, listen, type BridgeEvent, type UnlistenFn } from '/native/core.js';
import { AppWindow } from '/native/window.js';
import { useRootStore } from '../rootStoreContext';
import { isFloatingWindow } from '../boot/windowKind';
import { computeFloatingWindowSize, type FloatingSizeVariant } from './floatingGeometry';
import { defaultPanelPreviewSize } from '../layout/dockPanels';
import { floatingEvents, mainWindowLabel } from './floatingProtocol';
import { isPlainObject } from './actionPayload';
import type { FloatingPanelController } from './floatingPanelController';

/** Only the main window's stores are the truth: snapshots and sizes from any other window are ignored. */
export const fromMainWindow = (e: Pick<BridgeEvent, 'source'>): boolean => e.source === mainWindowLabel;

/** Applies one `floating/panel-state` event to the controller when it comes from the main window and names the panel. */
export function applyPanelStateEvent(controller: FloatingPanelController, panelKey: string, e: BridgeEvent<unknown>): boolean {
  if (!fromMainWindow(e) || !isPlainObject(e.payload) || e.payload.panelKey !== panelKey) return false;
  controller.applySnapshot(e.payload.snapshot);
  return true;
}

const ownLabel = () => AppWindow.current().label ?? '';

export function useFloatingPanelMirror(panelKey: string | undefined): void {
  const root = useRootStore();
  useEffect(() => {
    if (!panelKey) return;
    const controller = root.getFloatingPanelController(panelKey);
    if (!controller) return;
    const send = (action: string, payload: Record<string, unknown> = {}) =>
      emitTo(mainWindowLabel, floatingEvents.panelAction, { windowLabel: ownLabel(), panelKey, action, payload }).catch(() => {});
    const stops: Promise<UnlistenFn | null>[] = [
      listen(floatingEvents.panelState, (e) => void applyPanelStateEvent(controller, panelKey, e)).catch(() => null),
      listen(floatingEvents.panelResize, (e) => {
        if (!fromMainWindow(e) || !isPlainObject(e.payload)) return;
        const { width, height } = e.payload;
        if (typeof width === 'number' && typeof height === 'number') AppWindow.current().setSize(width, height).catch(() => {});
      }).catch(() => null),
    ];
    controller.setRemoteDispatcher((action, payload) => void send(action, payload));
    // The listeners first, so that the answer to the first request is heard.
    void Promise.all(stops).then(() => send('requestState'));
    return () => {
      for (const stop of stops) void stop.then((fn) => fn?.());
      controller.setRemoteDispatcher(null);
    };
  }, [root, panelKey]);
}

/** Sends a panel action to the main window from a floating window (true), else does nothing (false). */
export function useFloatingPanelAction(panelKey: string): (action: string, payload?: Record<string, unknown>) => Promise<boolean> {
  return useCallback(
    async (action, payload = {}) => {
      if (!isFloatingWindow()) return false;
      await emitTo(mainWindowLabel, floatingEvents.panelAction, { windowLabel: ownLabel(), panelKey, action, payload }).catch(() => {});
      return true;
    },
    [panelKey],
  );
}

/** Sizes a floating window to the panel's variant whenever the variant changes. */
export function useFloatingWindowAutoSize(panelKey: string, variant: FloatingSizeVariant): void {
  const { collapsed, barsExpanded } = variant;
  useEffect(() => {
    if (!isDesktop() || !isFloatingWindow()) return;
    const size = computeFloatingWindowSize(panelKey, defaultPanelPreviewSize(panelKey), { collapsed, barsExpanded });
    AppWindow.current().setSize(size.width, size.height).catch(() => {});
  }, [panelKey, collapsed, barsExpanded]);
}

const stateSizedPanels = new Set(['pianoRollPanel', 'drumPanel', 'trackListPanel']);

/** A floating instrument or track-list panel takes the window size of its collapsed or bars state. */
export function useFloatingPanelCollapseSize(panelKey: string, state: FloatingSizeVariant = {}): void {
  const collapsed = state.collapsed ?? false;
  const barsExpanded = state.barsExpanded ?? false;
  useEffect(() => {
    if (!stateSizedPanels.has(panelKey) || !isDesktop() || !isFloatingWindow()) return;
    const size = computeFloatingWindowSize(panelKey, defaultPanelPreviewSize(panelKey), { collapsed, barsExpanded });
    AppWindow.current().setSize(size.width, size.height).catch(() => {});
  }, [panelKey, collapsed, barsExpanded]);
}
