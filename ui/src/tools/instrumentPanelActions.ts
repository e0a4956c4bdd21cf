// The main window's side of the floating instrument panels: the snapshot each one draws from and
// the edits a floating one sends back. Payloads from another window are checked before use.
import type { RootStore } from '../app/RootStore';
import { buildFretboardMarkers } from './fretboard/fretboardMarkers';
import type { FretboardPanelSnapshot } from './fretboard/FretboardPanel';
import type { PianoRollPanelSnapshot } from './pianoRoll/PianoRollPanel';
import type { DrumPanelSnapshot } from './drums/DrumPanel';
import { buildPianoRollMarkers, playableRangeOfTrack } from './PianoRollStore';

/** A whole number from a payload field; fractions and other types read as absent. */
export function payloadInteger(payload: unknown, key: string): number | undefined {
  const value = payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined;
  return typeof value === 'number' && Number.isInteger(value) ? value : undefined;
}

export function canEditInstrumentPanels(root: RootStore): boolean {
  return root.panelFlags.isEditToolsActive && !root.playerBar.isPlaying;
}

export function fretboardPanelSnapshot(root: RootStore): FretboardPanelSnapshot {
  const { fretboard, fretboardViewSettings: view } = root;
  return {
    isVisible: fretboard.isVisible,
    layoutId: fretboard.layoutId,
    layoutLabel: fretboard.currentLayout.label,
    tuning: fretboard.currentTuning,
    background: fretboard.resolvedBackground,
    markers: buildFretboardMarkers({ fretboard, editor: root.editor, playerBar: root.playerBar, settings: view }),
    canEdit: canEditInstrumentPanels(root),
    showNoteName: view.showNoteName,
  };
}

/** Runs a floating fretboard's edit in the main window; false for an action it does not know. */
export function handleFretboardAction(root: RootStore, action: string, payload: unknown): boolean {
  if (action === 'placeNoteAtCursor') {
    const stringIndex = payloadInteger(payload, 'stringIndex');
    const fret = payloadInteger(payload, 'fret');
    if (stringIndex !== undefined && fret !== undefined) root.fretboard.placeNoteAtCursor(stringIndex, fret);
    return true;
  }
  if (action === 'removeNoteAtCursor') {
    const stringIndex = payloadInteger(payload, 'stringIndex');
    if (stringIndex !== undefined) root.fretboard.removeNoteAtCursor(stringIndex);
    return true;
  }
  return action === 'requestState';
}

export function pianoRollPanelSnapshot(root: RootStore): PianoRollPanelSnapshot {
  const { pianoRoll, fretboard } = root;
  return {
    isVisible: pianoRoll.isVisible,
    isCollapsed: pianoRoll.isCollapsed,
    markers: buildPianoRollMarkers({ pianoRoll, editor: root.editor, playerBar: root.playerBar, settings: root.fretboardViewSettings }),
    playableMidiRange: playableRangeOfTrack(fretboard.activeTrack, fretboard.currentTuning),
    canEdit: canEditInstrumentPanels(root),
  };
}

/** Runs a floating piano roll's edit in the main window; false for an action it does not know. */
export function handlePianoRollAction(root: RootStore, action: string, payload: unknown): boolean {
  if (action === 'placeOrToggleNoteAtCursor' || action === 'removeNoteAtCursor') {
    const midi = payloadInteger(payload, 'midi');
    if (midi === undefined) return true;
    if (action === 'placeOrToggleNoteAtCursor') root.pianoRoll.placeOrToggleNoteAtCursor(midi);
    else root.pianoRoll.removeNoteAtCursor(midi);
    return true;
  }
  return action === 'requestState';
}

export function drumPanelSnapshot(root: RootStore): DrumPanelSnapshot {
  const { percussion } = root;
  return {
    isVisible: percussion.isVisible,
    isCollapsed: percussion.isCollapsed,
    activeArticulationIds: [...percussion.activeArticulationIds],
    canEdit: canEditInstrumentPanels(root),
  };
}

/** Runs a floating drum panel's edit in the main window; false for an action it does not know. */
export function handleDrumAction(root: RootStore, action: string, payload: unknown): boolean {
  if (action === 'placeOrToggleArticulationAtCursor' || action === 'removeArticulationAtCursor') {
    const id = payloadInteger(payload, 'articulationId');
    if (id === undefined) return true;
    if (action === 'placeOrToggleArticulationAtCursor') root.percussion.placeOrToggleArticulationAtCursor(id);
    else root.percussion.removeArticulationAtCursor(id);
    return true;
  }
  return action === 'requestState';
}
