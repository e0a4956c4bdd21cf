// The panels a tab showed when it was left, restored when it becomes active again, and the
// dock kept in step with which panels are visible.
import { isFretboardInstrument } from '../../mixer/instrumentKinds';
import type { TrackListStore } from '../../mixer/TrackListStore';
import type { PanelFlagsStore } from './PanelFlagsStore';
import type { InstrumentPanelToggles } from '../../tools/InstrumentPanelStore';
import type { DragDropStore } from './DragDropStore';
import { closeFloatingPanelWindow } from '../floating/floatingWindows';
import { bottomInsertIndex, dockItemFor, type DockItem, type DockZone } from './dockPanels';

export type InstrumentPanelPreference = 'fretboard' | 'pianoRoll' | 'percussion' | 'none';

export interface InstrumentVisibility {
  fretboard: boolean;
  pianoRoll: boolean;
  percussion: boolean;
}

export interface TabPanelState {
  fretboardVisible: boolean;
  pianoRollVisible: boolean;
  pianoRollCollapsed: boolean;
  isMixer: boolean;
  isLibrary: boolean;
  percussionVisible: boolean;
  percussionCollapsed: boolean;
  instrumentVisibilityBeforeMixer: InstrumentVisibility | null;
  lastInstrumentPanelPreference: InstrumentPanelPreference;
}

export interface PanelRoot {
  trackList: TrackListStore;
  panelFlags: PanelFlagsStore;
  fretboard: InstrumentPanelToggles;
  pianoRoll: InstrumentPanelToggles;
  percussion: InstrumentPanelToggles;
  dragDrop: DragDropStore;
}

const quiet = { recordUndo: false };

export interface InstrumentPanelFlags {
  fretboardVisible: boolean;
  pianoRollVisible: boolean;
  percussionVisible: boolean;
}

/** The kind of instrument panel a set of visible panels amounts to. */
export function preferredInstrumentPanel(flags: InstrumentPanelFlags): InstrumentPanelPreference {
  if (flags.percussionVisible) return 'percussion';
  if (flags.pianoRollVisible) return 'pianoRoll';
  if (flags.fretboardVisible) return 'fretboard';
  return 'none';
}

/**
 * The preference a tab's state records: the stored one, else what is visible, else what fits the
 * selected track (program 0 and not percussion when no track is selected).
 */
export function resolveInstrumentPanelPreference(
  root: Pick<PanelRoot, 'trackList'>,
  stored: InstrumentPanelPreference | null,
  flags: InstrumentPanelFlags,
): InstrumentPanelPreference {
  const kind = stored ?? preferredInstrumentPanel(flags);
  if (kind !== 'none' || stored === 'none') return kind;
  if (root.trackList.tracks.length === 0) return 'none';
  const track = root.trackList.primarySelectedTrack;
  if (track?.isPercussion) return 'percussion';
  return isFretboardInstrument(track?.midiProgram ?? 0, track?.isPercussion ?? false) ? 'fretboard' : 'pianoRoll';
}

export function captureTabPanelState(
  root: PanelRoot,
  visibilityBeforeMixer: InstrumentVisibility | null,
  preference: InstrumentPanelPreference | null,
): TabPanelState {
  return {
    fretboardVisible: root.fretboard.isVisible,
    pianoRollVisible: root.pianoRoll.isVisible,
    pianoRollCollapsed: root.pianoRoll.isCollapsed,
    isMixer: root.panelFlags.isMixer,
    isLibrary: root.panelFlags.isLibrary,
    percussionVisible: root.percussion.isVisible,
    percussionCollapsed: root.percussion.isCollapsed,
    instrumentVisibilityBeforeMixer: visibilityBeforeMixer ? { ...visibilityBeforeMixer } : null,
    lastInstrumentPanelPreference: resolveInstrumentPanelPreference(root, preference, {
      fretboardVisible: root.fretboard.isVisible,
      pianoRollVisible: root.pianoRoll.isVisible,
      percussionVisible: root.percussion.isVisible,
    }),
  };
}

export function restoreTabPanelState(
  root: PanelRoot,
  state: TabPanelState,
  setVisibilityBeforeMixer: (v: InstrumentVisibility | null) => void,
  setPreference: (p: InstrumentPanelPreference | null) => void,
): void {
  setVisibilityBeforeMixer(state.instrumentVisibilityBeforeMixer ? { ...state.instrumentVisibilityBeforeMixer } : null);
  setPreference(state.lastInstrumentPanelPreference);
  root.panelFlags.setIsLibrary(state.isLibrary, quiet);
  root.pianoRoll.setCollapsed(state.pianoRollCollapsed, quiet);
  root.percussion.setCollapsed(state.percussionCollapsed, quiet);
  if (state.isMixer) {
    root.panelFlags.setIsMixer(true, quiet);
    root.fretboard.setVisible(false, quiet);
    root.pianoRoll.setVisible(false, quiet);
    root.percussion.setVisible(false, quiet);
  } else {
    root.panelFlags.setIsMixer(false, quiet);
    root.fretboard.setVisible(state.fretboardVisible, quiet);
    root.pianoRoll.setVisible(state.pianoRollVisible, quiet);
    root.percussion.setVisible(state.percussionVisible, quiet);
  }
  syncDockedPanelsWithVisibility(root);
}

export function resetTabPanelState(root: PanelRoot): void {
  root.panelFlags.setIsMixer(false, quiet);
  root.panelFlags.setIsLibrary(false, quiet);
  root.fretboard.setVisible(false, quiet);
  root.pianoRoll.setVisible(false, quiet);
  root.percussion.setVisible(false, quiet);
  syncDockedPanelsWithVisibility(root);
}

export interface ManagedDockPanel {
  id: string;
  zone: DockZone;
  item: () => DockItem;
  visible: (root: PanelRoot) => boolean;
}

/** The panels that are put into and taken out of their zone as they are shown and hidden. */
export const managedDockPanels: readonly ManagedDockPanel[] = [
  { id: 'right-library-panel', zone: 'right', item: () => dockItemFor('right-library-panel'), visible: (r) => r.panelFlags.isLibrary },
  { id: 'bottom-mixer-panel', zone: 'bottom', item: () => dockItemFor('bottom-mixer-panel'), visible: (r) => r.panelFlags.isMixer },
  { id: 'bottom-fretboard-panel', zone: 'bottom', item: () => dockItemFor('bottom-fretboard-panel'), visible: (r) => r.fretboard.isVisible },
  { id: 'bottom-piano-roll-panel', zone: 'bottom', item: () => dockItemFor('bottom-piano-roll-panel'), visible: (r) => r.pianoRoll.isVisible },
  { id: 'bottom-drum-panel', zone: 'bottom', item: () => dockItemFor('bottom-drum-panel'), visible: (r) => r.percussion.isVisible },
];

/** The panels that always show: docked in their zone unless they float. */
export const fixedDockPanels: readonly { id: string; zone: DockZone; item: () => DockItem }[] = [
  { id: 'left-track-list-panel', zone: 'left', item: () => dockItemFor('left-track-list-panel') },
  { id: 'top-player-panel', zone: 'top', item: () => dockItemFor('top-player-panel') },
];

/** Puts a managed panel into its zone: the bottom zone keeps its order, the others append. */
export function dockManagedPanel(dragDrop: DragDropStore, panel: { id: string; zone: DockZone; item: () => DockItem }): void {
  if (panel.zone === 'bottom') dragDrop.insertItem('bottom', bottomInsertIndex(panel.id, dragDrop.items.bottom), panel.item());
  else dragDrop.appendItem(panel.zone, panel.item());
}

/**
 * Visible panels that neither a zone holds nor float go into their zone; hidden ones leave it.
 * A hidden panel that floats has its window closed as its mark goes (the window is looked up by
 * the label the mark keeps), so that no window is left showing a panel the main window hides.
 */
export function syncDockedPanelsWithVisibility(
  root: PanelRoot,
  closeWindow: (panelId: string) => void = (id) => closeFloatingPanelWindow(root.dragDrop, id),
): void {
  const { dragDrop } = root;
  for (const panel of managedDockPanels) {
    const visible = panel.visible(root);
    const floating = dragDrop.isItemFloating(panel.id);
    if (visible) {
      if (!dragDrop.prefersDocked(panel.id) && dragDrop.getFloatingWindowLabel(panel.id) === undefined) {
        dragDrop.setPanelPresentation(panel.id, 'docked');
      }
      if (dragDrop.zoneOf(panel.id) === null && !floating && dragDrop.prefersDocked(panel.id)) dockManagedPanel(dragDrop, panel);
      continue;
    }
    dragDrop.removeItem(panel.id);
    if (floating) closeWindow(panel.id);
  }
}
