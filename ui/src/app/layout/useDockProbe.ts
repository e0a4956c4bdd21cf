import { useEffect } from 'react';
import type { RootStore } from '../RootStore';
import { dockZones, type DockZone } from './dockPanels';

// What end-to-end runs read of the dock in the real web view: the panels per zone, the floating
// ones and their windows, the stored presentations and the undo history's size.
export interface DockProbe {
  state(): {
    zones: Record<DockZone, string[]>;
    floating: string[];
    windows: Record<string, string>;
    presentation: Record<string, string>;
    undoCount: number;
    redoCount: number;
    highlighted: DockZone | null;
  };
}

declare global {
  interface Window {
    velmorDock?: DockProbe;
  }
}

export function useDockProbe(root: RootStore): void {
  useEffect(() => {
    const { dragDrop, undoRedo } = root;
    window.velmorDock = {
      state: () => ({
        zones: Object.fromEntries(dockZones.map((z) => [z, dragDrop.items[z].map((i) => i.id)])) as Record<DockZone, string[]>,
        floating: dragDrop.getFloatingItemIdsSnapshot(),
        windows: Object.fromEntries(dragDrop.floatingWindowByItemId),
        presentation: dragDrop.getPanelPresentationSnapshot(),
        undoCount: undoRedo.undoStack.length,
        redoCount: undoRedo.redoStack.length,
        highlighted: dragDrop.highlightedDropZoneId,
      }),
    };
    return () => {
      delete window.velmorDock;
    };
  }, [root]);
}
