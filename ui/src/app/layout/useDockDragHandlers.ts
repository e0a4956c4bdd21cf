// What a drag of a docked panel does: reorder it within its zone (one undo entry for the whole
// drag), or tear it out into a floating window when it is dropped anywhere else.
import { useMemo } from 'react';
import { runInAction } from 'mobx';
import type { DragDropEventHandlers } from '@dnd-kit/react';
import type { RootStore } from '../RootStore';
import type { OpenFloatingPanelWindow } from '../floating/useFloatingPanelWindows';
import { dockZones, isZoneAllowed, type DockZone } from './dockPanels';
import type { DragDropStore } from './DragDropStore';

type Handlers = Required<Pick<DragDropEventHandlers, 'onDragStart' | 'onDragOver' | 'onDragEnd'>>;

const isZoneId = (id: unknown): boolean => typeof id === 'string' && (dockZones as readonly string[]).includes(id);

function screenPointOf(event: Event | undefined): { x: number; y: number } | null {
  if (event && 'screenX' in event && typeof (event as MouseEvent).screenX === 'number') {
    const e = event as MouseEvent;
    return { x: e.screenX, y: e.screenY };
  }
  return null;
}

export function useDockDragHandlers(dragDrop: DragDropStore, root: RootStore, openFloatingPanelWindow: OpenFloatingPanelWindow): Handlers {
  return useMemo(() => createDockDragHandlers(dragDrop, root, openFloatingPanelWindow), [dragDrop, root, openFloatingPanelWindow]);
}

/** The handlers of one mounted dock; they keep the origin zone and the panel of the drag under way. */
export function createDockDragHandlers(dragDrop: DragDropStore, root: RootStore, openFloatingPanelWindow: OpenFloatingPanelWindow): Handlers {
  const recorder = root.undoRedoRecorder;
  const drag = { begin: () => recorder.beginLayoutDrag(), commit: () => recorder.commitLayoutDrag(), cancel: () => recorder.cancelLayoutDrag() };
  let originZone: DockZone | null = null;
  let panelKey: string | null = null;

  const onDragStart: Handlers['onDragStart'] = (event) => {
    const source = event.operation.source;
    if (!source || isZoneId(source.id)) return;
    const id = String(source.id);
    originZone = dragDrop.zoneOf(id) ?? dragDrop.resolveDropZoneByEntityId(id);
    panelKey = dragDrop.findItemById(id)?.item.component.key ?? null;
    drag.begin();
  };

  const onDragOver: Handlers['onDragOver'] = (event) => {
    const { source, target } = event.operation;
    if (!source || isZoneId(source.id)) {
      dragDrop.setActiveDragDropZone(null);
      dragDrop.setActiveDockPreviewPanelKey(null);
      return;
    }
    const targetZone = dragDrop.resolveDropZoneByEntityId(target?.id ?? null);
    const allowed = isZoneAllowed(panelKey, targetZone, originZone);
    if (allowed && targetZone !== originZone) {
      dragDrop.setActiveDragDropZone(targetZone);
      dragDrop.setActiveDockPreviewPanelKey(panelKey);
    } else {
      dragDrop.setActiveDragDropZone(null);
      dragDrop.setActiveDockPreviewPanelKey(null);
    }
    if (!allowed || !targetZone) {
      event.preventDefault();
      return;
    }
    if (target && isZoneId(target.id)) {
      // Over the zone itself: to its start or its end as the pointer is above or below its centre.
      const id = String(source.id);
      const zone = targetZone;
      const rect = document.getElementById(`drop-zone-${zone}`)?.getBoundingClientRect();
      const y = event.operation.position.current.y;
      const list = dragDrop.items[zone].filter((i) => i.id !== id);
      const item = dragDrop.findItemById(id)?.item;
      if (!item || !rect) return;
      const index = y < rect.top + rect.height / 2 ? 0 : list.length;
      const current = dragDrop.items[zone].findIndex((i) => i.id === id);
      if (current !== index) dragDrop.insertItem(zone, index, item);
      return;
    }
    dragDrop.moveItems(event);
  };

  const onDragEnd: Handlers['onDragEnd'] = (event) => {
    dragDrop.clearActiveDropZoneHighlights();
    const { source, target } = event.operation;
    const zone = originZone;
    const key = panelKey;
    originZone = null;
    panelKey = null;
    if (!source || isZoneId(source.id)) {
      drag.cancel();
      return;
    }
    const id = String(source.id);
    const targetZone = dragDrop.resolveDropZoneByEntityId(target?.id ?? null);
    if (!event.canceled && isZoneAllowed(key, targetZone, zone)) {
      drag.commit();
      return;
    }
    if (event.canceled) {
      drag.cancel();
      return;
    }
    const previewSize = dragDrop.getDraggableItemPreviewSize(id) ?? { width: 200, height: 48 };
    // Out of its zone and floating in one step: the dock puts back a fixed panel that neither.
    const removed = runInAction(() => {
      const found = zone ? dragDrop.removeItem(id) : null;
      if (found) dragDrop.markItemFloating(id);
      return found;
    });
    if (!removed || !zone) {
      drag.cancel();
      return;
    }
    drag.commit();
    const anchor = screenPointOf(event.nativeEvent) ?? dragDrop.lastPointerScreen;
    void openFloatingPanelWindow(removed.item, zone, anchor, previewSize);
  };

  return { onDragStart, onDragOver, onDragEnd };
}
