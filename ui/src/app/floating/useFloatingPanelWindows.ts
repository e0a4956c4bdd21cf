// The main window's handling of its floating panel windows while the dock is mounted: drop and
// close requests, forwarded undo keys and panel actions, and keeping the set of windows in step
// with the dock's state.
import { useCallback, useEffect, useRef } from 'react';
import { reaction } from 'mobx';
import { emitTo, listen, type UnlistenFn } from '/native/core.js';
import { AppWindow } from '/native/window.js';
import { debugLog } from '../../native/frontendLog';
import type { RootStore } from '../RootStore';
import { allowedZonesFor, defaultPanelPreviewSize, type DockItem, type DockZone, type PanelSize } from '../layout/dockPanels';
import type { DragDropStore } from '../layout/DragDropStore';
import { captureLayoutSnapshot } from '../layout/layoutSnapshot';
import { fixedDockPanels, managedDockPanels } from '../layout/tabPanelState';
import { resolveFloatingDropZone, computeFloatingWindowSize } from './floatingGeometry';
import { floatingEvents, isDockItem, isDockZone, type DropRequest } from './floatingProtocol';
import { closeFloatingPanelWindow, defaultFloatingAnchor, floatingSizeVariant, openFloatingPanelWindow, redockPanel } from './floatingWindows';
import { isPlainObject } from './actionPayload';

export type OpenFloatingPanelWindow = (item: DockItem, originZone: DockZone, anchor: { x: number; y: number }, previewSize: PanelSize | null) => Promise<void>;

const delayedSnapshotMs = 160;

/** Actions after which a floating panel's window changes its size variant. */
function resizesWindow(root: RootStore, panelKey: string, action: string): boolean {
  if (panelKey === 'pianoRollPanel') return action === 'toggleCollapsed' && root.dragDrop.isItemFloating('bottom-piano-roll-panel');
  if (panelKey === 'drumPanel') return action === 'toggleCollapsed' && root.dragDrop.isItemFloating('bottom-drum-panel');
  if (panelKey === 'trackListPanel') {
    return (action === 'toggleBarsView' || action === 'setBarsViewActive') && root.dragDrop.isItemFloating('left-track-list-panel');
  }
  return false;
}

const isVisible = (root: RootStore, panelId: string) => managedDockPanels.find((p) => p.id === panelId)?.visible(root) ?? true;

export function useFloatingPanelWindows(dragDrop: DragDropStore, root: RootStore): OpenFloatingPanelWindow {
  const opening = useRef(new Set<string>());

  const open = useCallback<OpenFloatingPanelWindow>(
    async (item, originZone, anchor, previewSize) => {
      if (opening.current.has(item.id)) return;
      opening.current.add(item.id);
      try {
        await openFloatingPanelWindow(root, item, originZone, anchor, previewSize);
      } finally {
        opening.current.delete(item.id);
      }
    },
    [root],
  );

  useEffect(() => {
    const openAtDefaultAnchor = async (item: DockItem, zone: DockZone) => {
      if (opening.current.has(item.id)) return;
      await open(item, zone, await defaultFloatingAnchor(), defaultPanelPreviewSize(item.component.key));
    };

    // After an applied layout: windows of panels that no longer float close, floating panels without one get one.
    const followLayout = () => {
      for (const panel of [...managedDockPanels, ...fixedDockPanels]) {
        const floating = dragDrop.isItemFloating(panel.id);
        const label = dragDrop.getFloatingWindowLabel(panel.id);
        if (!floating && label !== undefined) closeFloatingPanelWindow(dragDrop, panel.id);
        else if (floating && label === undefined && dragDrop.zoneOf(panel.id) === null && isVisible(root, panel.id)) {
          void openAtDefaultAnchor(panel.item(), panel.zone);
        }
      }
    };
    dragDrop.setLayoutSnapshotAppliedListener(followLayout);

    const handleDropRequest = async (request: DropRequest) => {
      if (!isPlainObject(request) || !isDockItem(request.item) || !isDockZone(request.originZone) || !isPlainObject(request.screenBounds)) return;
      const { item, originZone } = request;
      let innerPosition = { x: 0, y: 0 };
      let scaleFactor = window.devicePixelRatio || 1;
      try {
        const main = AppWindow.current();
        [innerPosition, scaleFactor] = await Promise.all([main.innerPosition(), main.scaleFactor()]);
      } catch (e) {
        debugLog('reading the main window position failed', e);
      }
      dragDrop.refreshDropZoneRectsNow();
      const zone = resolveFloatingDropZone({
        floatingBounds: request.screenBounds,
        dropZoneRects: dragDrop.dropZoneRects,
        innerPosition,
        scaleFactor,
        viewport: { width: window.innerWidth, height: window.innerHeight },
        allowedZoneIds: allowedZonesFor(item.component.key, originZone),
        pointerScreen: isPlainObject(request.pointerScreen) ? request.pointerScreen : null,
      });
      if (request.mode === 'preview') {
        dragDrop.setActiveFloatingDropZone(zone);
        dragDrop.setActiveDockPreviewPanelKey(zone ? item.component.key : null);
        return;
      }
      if (request.mode !== 'drop') return;
      dragDrop.clearActiveDropZoneHighlights();
      if (zone) {
        const before = captureLayoutSnapshot(root);
        dragDrop.appendItem(zone, item);
        dragDrop.clearItemFloating(item.id);
        root.undoRedoRecorder.pushPanelLayoutChange(before, captureLayoutSnapshot(root));
      }
      dragDrop.clearActiveDropZoneHighlights();
      if (typeof request.windowLabel === 'string') {
        emitTo(request.windowLabel, floatingEvents.dropResult, { accepted: zone !== null }).catch(() => {});
      }
    };

    const handleRestore = (payload: unknown) => {
      if (!isPlainObject(payload) || !isDockItem(payload.item)) return;
      const item = payload.item;
      if (!dragDrop.isItemFloating(item.id)) {
        dragDrop.clearActiveDropZoneHighlights();
        return;
      }
      const before = captureLayoutSnapshot(root);
      redockPanel(dragDrop, item, isDockZone(payload.zoneId) ? payload.zoneId : 'bottom');
      root.undoRedoRecorder.pushPanelLayoutChange(before, captureLayoutSnapshot(root));
      dragDrop.clearActiveDropZoneHighlights();
    };

    const handleHistory = (payload: unknown) => {
      if (!isPlainObject(payload)) return;
      // As the user asked for it in a window of ours, with the same guards as the menu and keys.
      if (payload.action === 'undo') root.undoRedoRecorder.requestUndo();
      else if (payload.action === 'redo') root.undoRedoRecorder.requestRedo();
    };

    const timers = new Set<ReturnType<typeof setTimeout>>();
    const handlePanelAction = (payload: unknown) => {
      if (!isPlainObject(payload) || typeof payload.panelKey !== 'string' || typeof payload.action !== 'string') return;
      const { panelKey, action, windowLabel } = payload;
      const controller = root.getFloatingPanelController(panelKey);
      if (!controller) return;
      controller.handleAction(action, payload.payload ?? {});
      if (typeof windowLabel !== 'string') return;
      if (resizesWindow(root, panelKey, action)) {
        const size = computeFloatingWindowSize(panelKey, defaultPanelPreviewSize(panelKey), floatingSizeVariant(panelKey, root));
        emitTo(windowLabel, floatingEvents.panelResize, size).catch(() => {});
      }
      const reply = () => emitTo(windowLabel, floatingEvents.panelState, { panelKey, snapshot: controller.getSnapshot() }).catch(() => {});
      reply();
      if (controller.delayedSnapshotActions?.has(action)) {
        const timer = setTimeout(() => {
          timers.delete(timer);
          reply();
        }, delayedSnapshotMs);
        timers.add(timer);
      }
    };

    const stops: Promise<UnlistenFn | null>[] = [
      listen<DropRequest>(floatingEvents.dropRequest, (e) => void handleDropRequest(e.payload)).catch(() => null),
      listen(floatingEvents.restoreOnClose, (e) => handleRestore(e.payload)).catch(() => null),
      listen(floatingEvents.historyAction, (e) => handleHistory(e.payload)).catch(() => null),
      listen(floatingEvents.panelAction, (e) => handlePanelAction(e.payload)).catch(() => null),
    ];

    // A managed panel hidden while it floats loses its window.
    const stopHidden = managedDockPanels.map((panel) =>
      reaction(
        () => panel.visible(root),
        (visible) => {
          if (!visible && dragDrop.isItemFloating(panel.id)) closeFloatingPanelWindow(dragDrop, panel.id);
        },
      ),
    );
    // A managed panel shown while it prefers floating comes back as a window.
    const stopShown = reaction(
      () =>
        managedDockPanels.map((panel) => ({
          panel,
          wanted:
            panel.visible(root) && !dragDrop.isItemFloating(panel.id) && dragDrop.zoneOf(panel.id) === null
            && dragDrop.getPanelPresentation(panel.id) === 'floating',
        })),
      (states) => {
        for (const { panel, wanted } of states) if (wanted) void openAtDefaultAnchor(panel.item(), panel.zone);
      },
      { fireImmediately: true },
    );

    return () => {
      dragDrop.setLayoutSnapshotAppliedListener(null);
      for (const stop of stops) void stop.then((fn) => fn?.());
      for (const stop of stopHidden) stop();
      stopShown();
      for (const timer of timers) clearTimeout(timer);
      dragDrop.clearActiveDropZoneHighlights();
    };
  }, [dragDrop, root, open]);

  return open;
}
