import { InstrumentPanelStore } from './InstrumentPanelStore';
import type { PlaybackSyncStore } from './PlaybackSyncStore';
import { articulationStaffLine, toggleDrumArticulation } from '../score/editing/drums';
import { drumPadOfArticulation, drumPads, readArticulationIdsOf } from './drumPads';
import type * as alphaTab from '@coderline/alphatab';

/** What the drum panel drives of the score editor. */
export interface PercussionEditor {
  readonly cursor: { beat: alphaTab.model.Beat; stringIndex: number } | null;
  readonly selectedBeat: alphaTab.model.Beat | null;
  placeCursorAt(beat: alphaTab.model.Beat, value: number): void;
  requestBeatAudition(beat?: alphaTab.model.Beat): void;
  recommitAfterExternalMutation(): void;
}

/** The drum articulation bound to a key, by physical key and Shift; none with a modifier or on repeat. */
export function percussionArticulationForKeyEvent(
  event: Pick<KeyboardEvent, 'code' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey' | 'repeat'>,
): number | undefined {
  if (event.ctrlKey || event.metaKey || event.altKey || event.repeat) return undefined;
  return drumPads.find((pad) => pad.code === event.code && (pad.shift === undefined || pad.shift === event.shiftKey))?.articulationId;
}

export class PercussionStore extends InstrumentPanelStore {
  constructor(
    readonly editor: PercussionEditor | unknown,
    readonly playbackSync: PlaybackSyncStore,
  ) {
    super(false, true);
  }

  /** Toggles the articulation on the displayed beat of a drum staff; false when nothing changed. */
  placeOrToggleArticulationAtCursor(articulationId: number): boolean {
    const editor = this.editor as PercussionEditor;
    const beat = editor.cursor?.beat ?? editor.selectedBeat;
    if (!beat || !beat.voice.bar.staff.isPercussion) return false;
    const pad = drumPadOfArticulation(articulationId);
    if (!toggleDrumArticulation(beat, articulationId, pad ? readArticulationIdsOf(pad) : undefined)) return false;
    editor.placeCursorAt(beat, articulationStaffLine(beat.voice.bar.staff.track, articulationId));
    editor.requestBeatAudition(beat);
    editor.recommitAfterExternalMutation();
    return true;
  }
}
