// The dock's state: which panels each zone holds, which float and in which window, what a drag
// highlights, the zones' rectangles for drops from floating windows, resized panel sizes, and
// whether each panel prefers to be docked or floating.
import { makeAutoObservable, observable } from 'mobx';
import { move } from '@dnd-kit/helpers';
import { dockItemFor, dockZones, isFixedPanel, type DockItem, type DockZone, type PanelSize } from './dockPanels';
import { loadPanelPresentation, normalizePanelPresentation, storePanelPresentation, type PanelPresentation } from './panelPresentation';

export type { DockItem, DockZone } from './dockPanels';

export type DockItems = Record<DockZone, DockItem[]>;

export interface PageRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface ScreenPoint {
  x: number;
  y: number;
}

const initialItems = (): DockItems => ({
  left: [dockItemFor('left-track-list-panel')],
  top: [dockItemFor('top-player-panel')],
  right: [],
  bottom: [],
});

const copyItem = (item: DockItem): DockItem => ({ ...item, component: { ...item.component } });

function windowCentre(): ScreenPoint {
  if (typeof window === 'undefined') return { x: 0, y: 0 };
  return { x: (window.screenX ?? 0) + window.innerWidth / 2, y: (window.screenY ?? 0) + window.innerHeight / 2 };
}

const isZone = (id: unknown): id is DockZone => typeof id === 'string' && (dockZones as readonly string[]).includes(id);

/** What a drag event carries that the move operation reads. */
type MoveEvent = Parameters<typeof move>[1];

export class DragDropStore {
  items: DockItems = initialItems();
  dropZoneRects = new Map<DockZone, PageRect>();
  activeFloatingDropZoneId: DockZone | null = null;
  activeDragDropZoneId: DockZone | null = null;
  activeDockPreviewPanelKey: string | null = null;
  draggableItemElements = new Map<string, HTMLElement>();
  itemSizes = new Map<string, Partial<PanelSize>>();
  floatingItemIds = new Set<string>();
  floatingWindowByItemId = new Map<string, string>();
  panelPresentationByItemId: Record<string, PanelPresentation> = loadPanelPresentation();
  refreshDropZoneRects: (() => void) | null = null;
  layoutSnapshotAppliedListener: (() => void) | null = null;
  lastPointerScreen: ScreenPoint = windowCentre();

  constructor() {
    makeAutoObservable(
      this,
      {
        draggableItemElements: false,
        dropZoneRects: false,
        refreshDropZoneRects: false,
        layoutSnapshotAppliedListener: false,
        lastPointerScreen: false,
        items: observable.ref,
      },
      { autoBind: true },
    );
  }

  get highlightedDropZoneId(): DockZone | null {
    return this.activeFloatingDropZoneId ?? this.activeDragDropZoneId;
  }

  moveItems(event: MoveEvent): void {
    this.items = move(this.items, event) as DockItems;
  }

  private withoutItem(panelId: string): DockItems {
    const out = {} as DockItems;
    for (const zone of dockZones) out[zone] = this.items[zone].filter((i) => i.id !== panelId);
    return out;
  }

  removeItem(panelId: string): { item: DockItem; zoneId: DockZone } | null {
    const found = this.findItemById(panelId);
    if (!found) return null;
    this.items = this.withoutItem(panelId);
    this.itemSizes.delete(panelId);
    return found;
  }

  appendItem(zone: DockZone, item: DockItem): void {
    const next = this.withoutItem(item.id);
    next[zone] = [...next[zone], copyItem(item)];
    this.items = next;
    this.setPanelPresentation(item.id, 'docked');
  }

  insertItem(zone: DockZone, index: number, item: DockItem): void {
    const next = this.withoutItem(item.id);
    const list = [...next[zone]];
    list.splice(Math.max(0, Math.min(index, list.length)), 0, copyItem(item));
    next[zone] = list;
    this.items = next;
    this.setPanelPresentation(item.id, 'docked');
  }

  findItemById(panelId: string): { item: DockItem; zoneId: DockZone } | null {
    for (const zone of dockZones) {
      const item = this.items[zone].find((i) => i.id === panelId);
      if (item) return { item, zoneId: zone };
    }
    return null;
  }

  /** A zone id is itself; an item id gives the zone that holds it. */
  resolveDropZoneByEntityId(id: unknown): DockZone | null {
    if (id === null || id === undefined) return null;
    if (isZone(id)) return id;
    return typeof id === 'string' ? (this.findItemById(id)?.zoneId ?? null) : null;
  }

  zoneOf(panelId: string): DockZone | null {
    return this.findItemById(panelId)?.zoneId ?? null;
  }

  getPanelPresentation(panelId: string): PanelPresentation {
    return this.panelPresentationByItemId[panelId] ?? 'docked';
  }

  prefersDocked(panelId: string): boolean {
    return this.getPanelPresentation(panelId) !== 'floating';
  }

  setPanelPresentation(panelId: string, presentation: PanelPresentation): void {
    if (this.getPanelPresentation(panelId) === presentation) return;
    this.panelPresentationByItemId = { ...this.panelPresentationByItemId, [panelId]: presentation };
    storePanelPresentation(this.panelPresentationByItemId);
  }

  getPanelPresentationSnapshot(): Record<string, PanelPresentation> {
    return { ...this.panelPresentationByItemId };
  }

  applyPanelPresentationSnapshot(snapshot: unknown): void {
    this.panelPresentationByItemId = normalizePanelPresentation(snapshot);
    storePanelPresentation(this.panelPresentationByItemId);
  }

  markItemFloating(panelId: string): void {
    this.floatingItemIds.add(panelId);
    // The track list and the player panel may float, but never start a run floating.
    if (!isFixedPanel(panelId)) this.setPanelPresentation(panelId, 'floating');
  }

  clearItemFloating(panelId: string): void {
    this.floatingItemIds.delete(panelId);
    this.floatingWindowByItemId.delete(panelId);
  }

  isItemFloating(panelId: string): boolean {
    return this.floatingItemIds.has(panelId);
  }

  registerFloatingWindow(panelId: string, label: string): void {
    this.floatingWindowByItemId.set(panelId, label);
  }

  unregisterFloatingWindow(panelId: string): void {
    this.floatingWindowByItemId.delete(panelId);
  }

  getFloatingWindowLabel(panelId: string): string | undefined {
    return this.floatingWindowByItemId.get(panelId);
  }

  getFloatingItemIdsSnapshot(): string[] {
    return [...this.floatingItemIds];
  }

  applyFloatingItemIdsSnapshot(ids: readonly string[]): void {
    this.floatingItemIds = new Set(ids.filter((id) => typeof id === 'string'));
  }

  setDropZoneRect(zone: DockZone, rect: PageRect): void {
    this.dropZoneRects.set(zone, rect);
  }

  setDropZoneRectsRefresher(fn: (() => void) | null): void {
    this.refreshDropZoneRects = fn;
  }

  refreshDropZoneRectsNow(): void {
    this.refreshDropZoneRects?.();
  }

  setActiveFloatingDropZone(zone: DockZone | null): void {
    this.activeFloatingDropZoneId = zone;
  }

  setActiveDragDropZone(zone: DockZone | null): void {
    this.activeDragDropZoneId = zone;
  }

  setActiveDockPreviewPanelKey(key: string | null): void {
    this.activeDockPreviewPanelKey = key;
  }

  clearActiveDropZoneHighlights(): void {
    this.activeFloatingDropZoneId = null;
    this.activeDragDropZoneId = null;
    this.activeDockPreviewPanelKey = null;
  }

  setDraggableItemElement(panelId: string, element: HTMLElement | null): void {
    if (element) this.draggableItemElements.set(panelId, element);
    else this.draggableItemElements.delete(panelId);
  }

  getDraggableItemPreviewSize(panelId: string): PanelSize | null {
    const element = this.draggableItemElements.get(panelId);
    if (!element) return null;
    const rect = element.getBoundingClientRect();
    return { width: rect.width, height: rect.height };
  }

  setItemSize(panelId: string, size: Partial<PanelSize>): void {
    this.itemSizes.set(panelId, { ...this.itemSizes.get(panelId), ...size });
  }

  getItemSize(panelId: string): Partial<PanelSize> | null {
    return this.itemSizes.get(panelId) ?? null;
  }

  setLayoutSnapshotAppliedListener(fn: (() => void) | null): void {
    this.layoutSnapshotAppliedListener = fn;
  }

  notifyLayoutSnapshotApplied(): void {
    this.layoutSnapshotAppliedListener?.();
  }

  /** The dock items as one copy, for a layout snapshot. */
  copyItems(): DockItems {
    const out = {} as DockItems;
    for (const zone of dockZones) out[zone] = this.items[zone].map(copyItem);
    return out;
  }

  replaceItems(items: DockItems): void {
    const out = {} as DockItems;
    for (const zone of dockZones) out[zone] = (items[zone] ?? []).map(copyItem);
    this.items = out;
  }

  /** Window labels stay: the floating windows are closed by whoever follows the store. */
  resetToInitialLayout(): void {
    this.items = initialItems();
    this.itemSizes.clear();
    this.floatingItemIds.clear();
    this.panelPresentationByItemId = {};
    storePanelPresentation({});
    this.clearActiveDropZoneHighlights();
  }

  updatePointer(event: { screenX: number; screenY: number }): void {
    this.lastPointerScreen = { x: event.screenX, y: event.screenY };
  }
}
