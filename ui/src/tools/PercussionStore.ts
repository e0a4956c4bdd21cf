// The drum panel's state and editing: at the shown beat of a drum staff, a pad or key adds its
// articulation or takes it away, and the articulations the beat holds light pads, marks and entries.
import { action, comparer, computed, makeObservable, observable } from 'mobx';
import type * as alphaTab from '@coderline/alphatab';
import type { RemoteActionDispatcher } from '../app/storeOptions';
import { articulationStaffLine, noteArticulationId, removeDrumArticulation, toggleDrumArticulation } from '../score/editing/drums';
import { articulationIdsToMatch, drumPadForKeyEvent, type DrumKeyEvent } from './drumPads';

type Beat = alphaTab.model.Beat;

/** What the drum panel drives of the score editor. */
export interface PercussionEditor {
  readonly modelSyncVersion: number;
  placeCursorAt(beat: Beat, value: number): void;
  requestBeatAudition(beat?: Beat): void;
  recommitAfterExternalMutation(): void;
}

export interface PercussionPlaybackSource {
  readonly displayBeat: Beat | null;
  readonly renderVersion: number;
}

/** The drum articulation bound to a key, by physical key and Shift; none with a modifier or on repeat. */
export function percussionArticulationForKeyEvent(event: DrumKeyEvent): number | undefined {
  return drumPadForKeyEvent(event)?.articulationId;
}

/** The percussion articulations a beat holds, each once, in note order. */
export function activeArticulationIdsOfBeat(beat: Beat | null | undefined): number[] {
  if (!beat || !beat.voice.bar.staff.isPercussion) return [];
  const ids: number[] = [];
  for (const note of beat.notes) {
    const id = noteArticulationId(note);
    if (id !== undefined && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

export class PercussionStore {
  isVisible = false;
  isCollapsed = true;
  remoteActionDispatcher: RemoteActionDispatcher | null = null;

  constructor(
    readonly editor: PercussionEditor,
    readonly playbackSync: PercussionPlaybackSource,
  ) {
    makeObservable(this, {
      isVisible: observable,
      isCollapsed: observable,
      remoteActionDispatcher: observable.ref,
      displayBeat: computed,
      activeArticulationIds: computed({ equals: comparer.structural }),
      setVisible: action.bound,
      toggleVisible: action.bound,
      setCollapsed: action.bound,
      toggleCollapsed: action.bound,
      placeOrToggleArticulationAtCursor: action.bound,
      removeArticulationAtCursor: action.bound,
    });
  }

  get displayBeat(): Beat | null {
    return this.playbackSync.displayBeat;
  }

  get activeArticulationIds(): number[] {
    void this.editor.modelSyncVersion;
    void this.playbackSync.renderVersion;
    return activeArticulationIdsOfBeat(this.displayBeat);
  }

  // The drum panel's visibility and folding are never undo steps.
  setVisible(visible: boolean, _options?: unknown): void {
    this.isVisible = visible;
  }

  toggleVisible(): void {
    this.isVisible = !this.isVisible;
  }

  setCollapsed(collapsed: boolean, _options?: unknown): void {
    this.isCollapsed = collapsed;
  }

  toggleCollapsed(): void {
    if (this.remoteActionDispatcher) {
      this.remoteActionDispatcher('toggleCollapsed', {});
      return;
    }
    this.isCollapsed = !this.isCollapsed;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
  }

  attachUndoRecorder(_recorder: unknown): void {}

  private edit(action: string, id: number, change: (beat: Beat, ids: readonly number[]) => boolean): boolean {
    if (this.remoteActionDispatcher) {
      this.remoteActionDispatcher(action, { articulationId: id });
      return false;
    }
    const beat = this.displayBeat;
    if (!beat || !beat.voice.bar.staff.isPercussion) return false;
    if (!change(beat, articulationIdsToMatch(id))) return false;
    this.editor.placeCursorAt(beat, articulationStaffLine(beat.voice.bar.staff.track, id));
    this.editor.requestBeatAudition(beat);
    this.editor.recommitAfterExternalMutation();
    return true;
  }

  /** Toggles the articulation on the shown beat of a drum staff; false when nothing changed. */
  placeOrToggleArticulationAtCursor(articulationId: number): boolean {
    return this.edit('placeOrToggleArticulationAtCursor', articulationId, (beat, ids) => toggleDrumArticulation(beat, articulationId, ids));
  }

  removeArticulationAtCursor(articulationId: number): boolean {
    return this.edit('removeArticulationAtCursor', articulationId, (beat, ids) => removeDrumArticulation(beat, articulationId, ids));
  }
}
