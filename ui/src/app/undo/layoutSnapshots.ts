// The managed panels' visibility for "panel" undo entries; the dock layout's own snapshot is the
// layout's (app/layout/layoutSnapshot.ts).
import { syncDockedPanelsWithVisibility, type PanelRoot } from '../layout/tabPanelState';
import type { UndoRoot } from './undoRoot';

const quiet = { recordUndo: false };

export interface ManagedPanelVisibility {
  fretboardVisible: boolean;
  pianoRollVisible: boolean;
  pianoRollCollapsed: boolean;
  isMixer: boolean;
  isLibrary: boolean;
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
