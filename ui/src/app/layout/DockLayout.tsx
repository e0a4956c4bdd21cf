// The main window's dock: the score in the centre and the four zones around it, with panels
// dragged by their headers (reordered in their zone, torn out into floating windows elsewhere)
// and resized along their inner edge.
import { useEffect, useMemo, useRef, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { observer } from 'mobx-react-lite';
import { reaction } from 'mobx';
import { useTranslation } from 'react-i18next';
import { DragDropProvider, KeyboardSensor, PointerSensor } from '@dnd-kit/react';
import { useSortable } from '@dnd-kit/react/sortable';
import { useRootStore } from '../rootStoreContext';
import type { RootStore } from '../RootStore';
import { dockPreviewStyle, dockZones, type DockItem, type DockZone } from './dockPanels';
import type { DragDropStore } from './DragDropStore';
import { dockManagedPanel, fixedDockPanels, managedDockPanels } from './tabPanelState';
import { renderPanelComponent } from './panelRegistry';
import { useDockDragHandlers } from './useDockDragHandlers';
import { useDockProbe } from './useDockProbe';
import { useFloatingPanelWindows } from '../floating/useFloatingPanelWindows';
import styles from './DockLayout.module.css';

// dnd-kit's low collision priority: a panel under the pointer wins over the zone around it.
const lowCollisionPriority = 1;

/** Whether a press may start a drag: never on a no-drag element, and only on the handle when the panel has one. */
export function allowsDragStart(target: EventTarget | null, draggedElement: Element | undefined): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('[data-no-dnd-drag="true"]')) return false;
  if (draggedElement?.querySelector('[data-dnd-drag-handle="true"]') && !target.closest('[data-dnd-drag-handle="true"]')) return false;
  return true;
}

const sensors = [
  PointerSensor.configure({ preventActivation: (event, source) => !allowsDragStart(event.target, source.element) }),
  KeyboardSensor,
];

const naturalKeys = new Set(['fretboardPanel', 'pianoRollPanel', 'drumPanel']);

/** Keeps the zones in step with the panels' visibility while the dock is mounted. */
function useZoneSync(root: RootStore): void {
  useEffect(() => {
    const { dragDrop } = root;
    const stopFixed = reaction(
      () => [dragDrop.items.left, dragDrop.items.top],
      () => {
        for (const panel of fixedDockPanels) {
          if (dragDrop.zoneOf(panel.id) === null && !dragDrop.isItemFloating(panel.id)) dragDrop.appendItem(panel.zone, panel.item());
        }
      },
      { fireImmediately: true },
    );
    const stopManaged = managedDockPanels.map((panel) =>
      reaction(
        () => panel.visible(root),
        (visible) => {
          const held = dragDrop.zoneOf(panel.id) !== null;
          if (visible && !held && !dragDrop.isItemFloating(panel.id) && dragDrop.prefersDocked(panel.id)) dockManagedPanel(dragDrop, panel);
          else if (!visible && held) dragDrop.removeItem(panel.id);
        },
        { fireImmediately: true },
      ),
    );
    return () => {
      stopFixed();
      for (const stop of stopManaged) stop();
    };
  }, [root]);
}

/** Measures each zone's page rectangle for drops from floating windows. */
function useDropZoneRects(dragDrop: DragDropStore): void {
  const counts = dockZones.map((z) => dragDrop.items[z].length).join(',');
  const highlighted = dragDrop.highlightedDropZoneId;
  const previewKey = dragDrop.activeDockPreviewPanelKey;
  useEffect(() => {
    const measure = () => {
      for (const zone of dockZones) {
        const element = document.getElementById(`drop-zone-${zone}`);
        if (!element) continue;
        const r = element.getBoundingClientRect();
        dragDrop.setDropZoneRect(zone, { left: r.left, top: r.top, width: r.width, height: r.height });
      }
    };
    dragDrop.setDropZoneRectsRefresher(measure);
    measure();
    const frame = requestAnimationFrame(measure);
    window.addEventListener('resize', measure);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
      dragDrop.setDropZoneRectsRefresher(null);
    };
  }, [dragDrop, counts, highlighted, previewKey]);
}

const DockPreview = observer(function DockPreview({ zone }: { zone: DockZone }) {
  const { dragDrop } = useRootStore();
  const key = dragDrop.activeDockPreviewPanelKey;
  if (dragDrop.highlightedDropZoneId !== zone || key === null) return null;
  return <div className={styles.dockPreview} style={dockPreviewStyle(key, zone)} data-dock-preview={zone} aria-hidden="true" />;
});

function ResizeHandle({ item, zone, dragDrop }: { item: DockItem; zone: 'right' | 'bottom'; dragDrop: DragDropStore }) {
  const { t } = useTranslation('common');
  const start = useRef<{ width: number; height: number; x: number; y: number } | null>(null);
  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const element = dragDrop.draggableItemElements.get(item.id);
    if (!element) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    const r = element.getBoundingClientRect();
    start.current = { width: r.width, height: r.height, x: e.clientX, y: e.clientY };
    e.preventDefault();
    e.stopPropagation();
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const s = start.current;
    if (!s) return;
    if (zone === 'right') dragDrop.setItemSize(item.id, { width: Math.round(Math.min(900, Math.max(240, s.width - (e.clientX - s.x)))) });
    else dragDrop.setItemSize(item.id, { height: Math.round(Math.min(640, Math.max(180, s.height - (e.clientY - s.y)))) });
  };
  const end = () => {
    start.current = null;
  };
  const vertical = zone === 'right';
  return (
    <div
      role="separator"
      aria-orientation={vertical ? 'vertical' : 'horizontal'}
      aria-label={vertical ? t('commonUi.resizePanelWidth', 'Resize panel width') : t('commonUi.resizePanelHeight', 'Resize panel height')}
      className={vertical ? styles.resizeHandleLeft : styles.resizeHandleTop}
      data-no-dnd-drag="true"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
    />
  );
}

const DockItemView = observer(function DockItemView({ item, index, zone, share }: { item: DockItem; index: number; zone: DockZone; share: number }) {
  const { dragDrop } = useRootStore();
  const { ref, isDragging } = useSortable({ id: item.id, index, group: zone, type: 'item', accept: ['item'] });
  const natural = zone === 'bottom' && naturalKeys.has(item.component.key);
  const fixed = !natural && (zone === 'right' || zone === 'bottom');
  const size = dragDrop.getItemSize(item.id);
  const style: CSSProperties = {};
  if (zone === 'right' && fixed) style.width = `min(${size?.width ?? 320}px, 72vw, 900px)`;
  if (zone === 'bottom' && fixed) style.height = Math.max(180, size?.height ?? 280);
  if (zone === 'left' || zone === 'right') style.flex = `${share} 1 0`;
  return (
    <div
      ref={(element) => {
        ref(element);
        dragDrop.setDraggableItemElement(item.id, element as HTMLElement | null);
      }}
      className={styles.item}
      style={style}
      data-dock-item={item.id}
      data-dragging={isDragging ? 'true' : 'false'}
      data-sizing-mode={natural ? 'natural' : 'fixed'}
    >
      {fixed && (zone === 'right' || zone === 'bottom') && <ResizeHandle item={item} zone={zone} dragDrop={dragDrop} />}
      {renderPanelComponent(item.component, { dropZoneId: zone })}
    </div>
  );
});

const DockDropZone = observer(function DockDropZone({ zone, index }: { zone: DockZone; index: number }) {
  const { dragDrop } = useRootStore();
  const { ref } = useSortable({
    id: zone,
    index,
    type: 'dropZone',
    collisionPriority: lowCollisionPriority,
    accept: ['item', 'dropZone'],
    disabled: { draggable: true, droppable: false },
  });
  const items = dragDrop.items[zone];
  return (
    <div ref={ref} id={`drop-zone-${zone}`} className={styles[zone]} data-dock-zone-id={zone} data-highlighted={dragDrop.highlightedDropZoneId === zone}>
      <DockPreview zone={zone} />
      {items.map((item, i) => (
        <DockItemView key={item.id} item={item} index={i} zone={zone} share={1} />
      ))}
    </div>
  );
});

/** The dock: the zones around the centre content, the drag handlers and the floating windows' main side. */
export const DockLayout = observer(function DockLayout({ children }: { children?: ReactNode }) {
  const root = useRootStore();
  const { dragDrop } = root;
  const openFloatingPanelWindow = useFloatingPanelWindows(dragDrop, root);
  const handlers = useDockDragHandlers(dragDrop, root, openFloatingPanelWindow);
  useZoneSync(root);
  useDropZoneRects(dragDrop);
  useDockProbe(root);
  useEffect(() => {
    const onMove = (e: PointerEvent) => dragDrop.updatePointer(e);
    window.addEventListener('pointermove', onMove);
    return () => window.removeEventListener('pointermove', onMove);
  }, [dragDrop]);
  const zones = useMemo(() => dockZones.map((zone, index) => <DockDropZone key={zone} zone={zone} index={index} />), []);
  return (
    <DragDropProvider sensors={sensors} onDragStart={handlers.onDragStart} onDragOver={handlers.onDragOver} onDragEnd={handlers.onDragEnd}>
      <div className={styles.layout}>
        {zones}
        <div className={styles.center}>
          <div className={styles.centerContent}>{children}</div>
        </div>
      </div>
    </DragDropProvider>
  );
});
