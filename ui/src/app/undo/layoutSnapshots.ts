// The panel snapshots of "panel" undo entries: which managed panels are shown, and the dock layout.
import { runInAction } from 'mobx';
import { syncDockedPanelsWithVisibility, type PanelRoot } from '../layout/tabPanelState';
import type { DockItem, DockZone } from '../layout/DragDropStore';
import type { UndoRoot } from './undoRoot';

const quiet = { recordUndo: false };

export interface ManagedPanelVisibility {
  fretboardVisible: boolean;
  pianoRollVisible: boolean;
  pianoRollCollapsed: boolean;
  isMixer: boolean;
  isLibrary: boolean;
}

export interface LayoutSnapshot {
  dragDropItems: Record<DockZone, DockItem[]>;
  floatingItemIds: string[];
  managedVisibility: ManagedPanelVisibility;
}

export function captureManagedPanelVisibility(root: UndoRoot): ManagedPanelVisibility {
  return {
    fretboardVisible: root.fretboard.isVisible,
    pianoRollVisible: root.pianoRoll.isVisible,
    pianoRollCollapsed: root.pianoRoll.isCollapsed,
    isMixer: root.panelFlags.isMixer,
    isLibrary: root.panelFlags.isLibrary,
  };
}

export function applyManagedPanelVisibility(root: UndoRoot, v: ManagedPanelVisibility): void {
  root.fretboard.setVisible(v.fretboardVisible, quiet);
  root.pianoRoll.setVisible(v.pianoRollVisible, quiet);
  root.pianoRoll.setCollapsed(v.pianoRollCollapsed, quiet);
  root.panelFlags.setIsMixer(v.isMixer, quiet);
  root.panelFlags.setIsLibrary(v.isLibrary, quiet);
  syncDockedPanelsWithVisibility(root as unknown as PanelRoot);
}

const copyItems = (items: Record<DockZone, DockItem[]>): Record<DockZone, DockItem[]> => {
  const out = {} as Record<DockZone, DockItem[]>;
  for (const zone of Object.keys(items) as DockZone[]) {
    out[zone] = items[zone].map((item) => ({ ...item, component: { ...item.component } }));
  }
  return out;
};

export function captureLayoutSnapshot(root: UndoRoot): LayoutSnapshot {
  return {
    dragDropItems: copyItems(root.dragDrop.items),
    floatingItemIds: [...root.dragDrop.floatingItemIds],
    managedVisibility: captureManagedPanelVisibility(root),
  };
}

export function applyLayoutSnapshot(root: UndoRoot, s: LayoutSnapshot): void {
  applyManagedPanelVisibility(root, s.managedVisibility);
  runInAction(() => {
    root.dragDrop.items = copyItems(s.dragDropItems);
    root.dragDrop.floatingItemIds = [...s.floatingItemIds];
  });
  root.dragDrop.notifyLayoutSnapshotApplied();
}
