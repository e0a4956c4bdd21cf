// The panels a tab showed when it was left, restored when it becomes active again, and the
// dock kept in step with which panels are visible.
import { isFretboardInstrument } from '../../mixer/instrumentKinds';
import type { TrackListStore } from '../../mixer/TrackListStore';
import type { PanelFlagsStore } from './PanelFlagsStore';
import type { InstrumentPanelStore } from '../../tools/InstrumentPanelStore';
import type { DockItem, DockZone, DragDropStore } from './DragDropStore';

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
  fretboard: InstrumentPanelStore;
  pianoRoll: InstrumentPanelStore;
  percussion: InstrumentPanelStore;
  dragDrop: DragDropStore;
}

const quiet = { recordUndo: false };

function instrumentPanelFromVisibility(root: PanelRoot): InstrumentPanelPreference {
  if (root.percussion.isVisible) return 'percussion';
  if (root.pianoRoll.isVisible) return 'pianoRoll';
  if (root.fretboard.isVisible) return 'fretboard';
  return 'none';
}

function resolveInstrumentPanelPreference(root: PanelRoot, given: InstrumentPanelPreference | null): InstrumentPanelPreference {
  if (given) return given;
  const fromVisibility = instrumentPanelFromVisibility(root);
  if (fromVisibility !== 'none') return fromVisibility;
  const track = root.trackList.primarySelectedTrack;
  if (root.trackList.tracks.length === 0 || !track) return 'none';
  if (track.isPercussion) return 'percussion';
  return isFretboardInstrument(track.midiProgram, false) ? 'fretboard' : 'pianoRoll';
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
    lastInstrumentPanelPreference: resolveInstrumentPanelPreference(root, preference),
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

const managedPanels: Array<{ item: DockItem; zone: DockZone; visible: (root: PanelRoot) => boolean }> = [
  { item: { id: 'right-library-panel', title: 'library', component: { key: 'libraryPanel' } }, zone: 'right', visible: (r) => r.panelFlags.isLibrary },
  { item: { id: 'bottom-mixer-panel', title: 'mixer', component: { key: 'mixerPanel' } }, zone: 'bottom', visible: (r) => r.panelFlags.isMixer },
  { item: { id: 'bottom-fretboard-panel', title: 'fretboard', component: { key: 'fretboardPanel' } }, zone: 'bottom', visible: (r) => r.fretboard.isVisible },
  { item: { id: 'bottom-piano-roll-panel', title: 'pianoRoll', component: { key: 'pianoRollPanel' } }, zone: 'bottom', visible: (r) => r.pianoRoll.isVisible },
  { item: { id: 'bottom-drum-panel', title: 'drums', component: { key: 'drumPanel' } }, zone: 'bottom', visible: (r) => r.percussion.isVisible },
];

/** Visible panels that neither a zone holds nor float go into their zone; hidden ones leave it. */
export function syncDockedPanelsWithVisibility(root: PanelRoot): void {
  for (const panel of managedPanels) {
    if (panel.visible(root)) {
      if (root.dragDrop.zoneOf(panel.item.id) === null && !root.dragDrop.isFloating(panel.item.id)) root.dragDrop.dock(panel.zone, panel.item);
    } else {
      root.dragDrop.remove(panel.item.id);
    }
  }
}
