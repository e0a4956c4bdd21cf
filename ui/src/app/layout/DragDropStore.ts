// The dock's zones and which panels they hold: the least the root store resets and keeps in
// step with the panel visibility.
import { makeAutoObservable } from 'mobx';

export type DockZone = 'left' | 'top' | 'right' | 'bottom';

export interface DockItem {
  id: string;
  title: string;
  component: { key: string; props?: Record<string, unknown> };
}

const initialItems = (): Record<DockZone, DockItem[]> => ({
  left: [{ id: 'left-track-list-panel', title: 'trackList', component: { key: 'trackListPanel' } }],
  top: [{ id: 'top-player-panel', title: 'player', component: { key: 'playerPanel' } }],
  right: [],
  bottom: [],
});

export class DragDropStore {
  items: Record<DockZone, DockItem[]> = initialItems();
  floatingItemIds: string[] = [];
  layoutSnapshotsApplied = 0;
  private layoutSnapshotApplied: (() => void) | null = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  zoneOf(id: string): DockZone | null {
    for (const zone of Object.keys(this.items) as DockZone[]) if (this.items[zone].some((i) => i.id === id)) return zone;
    return null;
  }

  isFloating(id: string): boolean {
    return this.floatingItemIds.includes(id);
  }

  dock(zone: DockZone, item: DockItem): void {
    if (this.zoneOf(item.id) === null) this.items[zone].push(item);
  }

  remove(id: string): void {
    for (const zone of Object.keys(this.items) as DockZone[]) this.items[zone] = this.items[zone].filter((i) => i.id !== id);
    this.floatingItemIds = this.floatingItemIds.filter((f) => f !== id);
  }

  resetToInitialLayout(): void {
    this.items = initialItems();
    this.floatingItemIds = [];
  }

  setLayoutSnapshotAppliedListener(fn: (() => void) | null): void {
    this.layoutSnapshotApplied = fn;
  }

  notifyLayoutSnapshotApplied(): void {
    this.layoutSnapshotsApplied += 1;
    this.layoutSnapshotApplied?.();
  }
}
