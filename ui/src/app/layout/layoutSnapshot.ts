// One picture of the dock for a "panel" undo entry: the items per zone, the presentation
// preferences, the floating panels and the managed panels' visibility.
import { action } from 'mobx';
import type { UndoStepRecorder } from '../undo/undoSteps';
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

const sameLayout = (a: LayoutSnapshot, b: LayoutSnapshot) => JSON.stringify(a) === JSON.stringify(b);

/** One "panel" entry between two layouts the caller took; none while an entry is applied or when equal. */
export function pushPanelLayoutChange(recorder: UndoStepRecorder, root: PanelRoot, before: LayoutSnapshot, after: LayoutSnapshot): void {
  if (recorder.isApplying || sameLayout(before, after)) return;
  recorder.undoRedo.push(
    'panel',
    () => applyLayoutSnapshot(root, before),
    () => applyLayoutSnapshot(root, after),
  );
}

/** One entry for a whole drag of a docked panel: the layout at its start, committed or dropped at its end. */
export class LayoutDrag {
  private baseline: LayoutSnapshot | null = null;

  constructor(
    private readonly recorder: UndoStepRecorder,
    private readonly root: PanelRoot,
  ) {}

  begin(): void {
    this.baseline = this.recorder.isApplying ? null : captureLayoutSnapshot(this.root);
  }

  commit(): void {
    const before = this.baseline;
    this.baseline = null;
    if (before === null || this.recorder.isApplying) return;
    pushPanelLayoutChange(this.recorder, this.root, before, captureLayoutSnapshot(this.root));
  }

  cancel(): void {
    this.baseline = null;
  }
}
