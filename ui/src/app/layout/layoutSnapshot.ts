// One picture of the dock for a "panel" undo entry: the items per zone, the presentation
// preferences, the floating panels and the managed panels' visibility.
import { action } from 'mobx';
import type { PanelPresentation } from './panelPresentation';
import type { DockItems } from './DragDropStore';
import type { PanelRoot } from './tabPanelState';

export interface LayoutSnapshot {
  dragDropItems: DockItems;
  panelPresentation: Record<string, PanelPresentation>;
  floatingItemIds: string[];
  managedVisibility: { isMixer: boolean; isLibrary: boolean; fretboard: boolean; pianoRoll: boolean; percussion: boolean };
}

const quiet = { recordUndo: false };

export function captureLayoutSnapshot(root: PanelRoot): LayoutSnapshot {
  return {
    dragDropItems: root.dragDrop.copyItems(),
    panelPresentation: root.dragDrop.getPanelPresentationSnapshot(),
    floatingItemIds: root.dragDrop.getFloatingItemIdsSnapshot().sort(),
    managedVisibility: {
      isMixer: root.panelFlags.isMixer,
      isLibrary: root.panelFlags.isLibrary,
      fretboard: root.fretboard.isVisible,
      pianoRoll: root.pianoRoll.isVisible,
      percussion: root.percussion.isVisible,
    },
  };
}

/** One step, so that the dock's watchers see the whole layout, never half of it. */
export const applyLayoutSnapshot = action((root: PanelRoot, snapshot: LayoutSnapshot): void => {
  const v = snapshot.managedVisibility;
  root.panelFlags.setIsMixer(v.isMixer, quiet);
  root.panelFlags.setIsLibrary(v.isLibrary, quiet);
  root.fretboard.setVisible(v.fretboard, quiet);
  root.pianoRoll.setVisible(v.pianoRoll, quiet);
  root.percussion.setVisible(v.percussion, quiet);
  root.dragDrop.replaceItems(snapshot.dragDropItems);
  root.dragDrop.applyPanelPresentationSnapshot(snapshot.panelPresentation);
  root.dragDrop.applyFloatingItemIdsSnapshot(snapshot.floatingItemIds);
  root.dragDrop.notifyLayoutSnapshotApplied();
});
