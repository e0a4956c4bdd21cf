// The piano roll's state and editing: a key adds its pitch to the shown beat on the free string
// that needs the lowest fret, or takes it away when the beat already holds it.
import { action, computed, makeObservable, observable } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';
import { trackUsageEvent } from '../app/analytics/usageAnalytics';
import { beatHasVisibleNote, removeNoteUnlinked } from '../score/editing/modelEdit';
import { beatsForShowMode, findScale, isPitchInScale } from './fretboardViewRules';
import { noteNames } from './fretboard/fretboardGeometry';
import type { ActiveNote } from './PlaybackSyncStore';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;

export const pianoKeyboardRange = { min: 21, max: 108 } as const;
const FRET_COUNT = 24;

export interface PianoRollNote {
  midi: number;
  stringIndex: number;
}

export type PianoMarkerVariant = 'default' | 'cursor' | 'playing' | 'scale';

export interface PianoMarker {
  midi: number;
  label: string;
  variant: PianoMarkerVariant;
  id: string;
}

export interface MidiRange {
  min: number;
  max: number;
}

export interface PianoRollEditor {
  readonly modelSyncVersion: number;
  readonly cursor: { beat: Beat; stringIndex: number } | null;
  placeCursorAt(beat: Beat, value: number): void;
  requestBeatAudition(beat?: Beat): void;
  recommitAfterExternalMutation(): void;
}

export interface PianoRollPlaybackSource {
  readonly activeTrack: alphaTab.model.Track | null;
  readonly displayBeat: Beat | null;
  readonly activeNotes: readonly ActiveNote[];
  readonly renderVersion: number;
}

interface PanelUndoRecorder {
  recordManagedPanelVisibilityChange<T>(change: () => T): T;
}

function tuningOf(beat: Beat): readonly number[] {
  return beat.voice?.bar?.staff?.tuning ?? [];
}

/** The MIDI pitch of a note: its own value when alphaTab has one, else its string and fret. */
export function notePitch(note: Note, beat: Beat): number {
  const real = note.realValue;
  if (Number.isFinite(real)) return real;
  const tuning = tuningOf(beat);
  const i = Math.max(0, tuning.length - note.string);
  const open = tuning[i] ?? tuning[tuning.length - 1] ?? 0;
  return open + note.fret;
}

export function midiNoteName(midi: number, withOctave = false): string {
  const whole = Math.floor(midi);
  const name = noteNames[((whole % 12) + 12) % 12];
  return withOctave ? `${name}${Math.floor(whole / 12) - 1}` : name;
}

export function playableRangeOfTuning(tuning: readonly number[] | null | undefined, fretCount = FRET_COUNT): MidiRange | null {
  if (!tuning || tuning.length === 0) return null;
  return { min: Math.min(...tuning), max: Math.max(...tuning) + fretCount };
}

export function isKeyboardProgram(program: unknown): boolean {
  if (typeof program !== 'number') return false;
  return (program >= 0 && program <= 7) || (program >= 16 && program <= 23) || (program >= 80 && program <= 103);
}

/** The keys a track can sound: every key for a keyboard program, else the strings' reach. */
export function playableRangeOfTrack(track: alphaTab.model.Track | null, tuning: readonly number[] | null): MidiRange | null {
  if (track && isKeyboardProgram(track.playbackInfo?.program)) return null;
  return playableRangeOfTuning(tuning);
}

/** The free string that takes the pitch with the lowest fret, the lowest string among equals; none when no string reaches it. */
export function chooseStringForPitch(tuning: readonly number[], occupied: ReadonlySet<number>, midi: number): { stringIndex: number; fret: number } | null {
  const count = Math.max(1, tuning.length);
  let best: { stringIndex: number; fret: number } | null = null;
  for (let s = 1; s <= count; s += 1) {
    if (occupied.has(s)) continue;
    const fret = midi - (tuning[count - s] ?? 0);
    if (fret < 0 || fret > FRET_COUNT) continue;
    if (!best || fret < best.fret) best = { stringIndex: s, fret };
  }
  return best;
}

function firstNoteWithPitch(beat: Beat, midi: number): Note | undefined {
  return beat.notes.find((n) => n.isVisible && notePitch(n, beat) === midi);
}

export class PianoRollStore {
  isVisible = false;
  isCollapsed = false;
  remoteActionDispatcher: RemoteActionDispatcher | null = null;
  undoRecorder: PanelUndoRecorder | null = null;

  constructor(
    readonly editor: PianoRollEditor,
    readonly playbackSync: PianoRollPlaybackSource,
  ) {
    makeObservable(this, {
      isVisible: observable,
      isCollapsed: observable,
      remoteActionDispatcher: observable.ref,
      undoRecorder: observable.ref,
      currentTuning: computed,
      activeNotes: computed,
      beatNotes: computed,
      cursorMidi: computed,
      setVisible: action.bound,
      toggleVisible: action.bound,
      setCollapsed: action.bound,
      toggleCollapsed: action.bound,
      placeOrToggleNoteAtCursor: action.bound,
      removeNoteAtCursor: action.bound,
    });
  }

  get renderVersion(): number {
    return this.playbackSync.renderVersion;
  }

  get displayBeat(): Beat | null {
    return this.playbackSync.displayBeat;
  }

  get currentTuning(): number[] {
    const own = this.displayBeat?.voice?.bar?.staff?.tuning;
    if (own && own.length > 0) return [...own];
    const first = this.playbackSync.activeTrack?.staves[0]?.tuning;
    return first && first.length > 0 ? [...first] : [];
  }

  get activeNotes(): PianoRollNote[] {
    const tuning = this.currentTuning;
    if (tuning.length === 0) return [];
    const count = tuning.length;
    return this.playbackSync.activeNotes
      .filter((n) => n.stringIndex >= 1 && n.fret >= 0)
      .map((n) => ({ midi: tuning[Math.max(0, count - n.stringIndex)] + n.fret, stringIndex: n.stringIndex }));
  }

  get beatNotes(): PianoRollNote[] {
    void this.editor.modelSyncVersion;
    void this.renderVersion;
    const beat = this.displayBeat;
    if (!beat) return [];
    return beat.notes.filter((n) => n.isVisible).map((n) => ({ midi: notePitch(n, beat), stringIndex: n.string }));
  }

  get cursorMidi(): number | null {
    void this.editor.modelSyncVersion;
    const beat = this.displayBeat;
    const cursor = this.editor.cursor;
    if (!beat || !cursor || cursor.beat !== beat) return null;
    const note = beat.getNoteOnString(cursor.stringIndex);
    return note && note.isVisible ? notePitch(note, beat) : null;
  }

  notifyRendered(): void {}

  attachApi(_api: unknown): void {}

  detachApi(_api?: unknown): void {}

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
  }

  attachUndoRecorder(recorder: PanelUndoRecorder | null): void {
    this.undoRecorder = recorder;
  }

  setVisible(value: boolean, options?: UndoOptions): void {
    if (options?.recordUndo === false || !this.undoRecorder) {
      this.isVisible = value;
      return;
    }
    const was = this.isVisible;
    this.undoRecorder.recordManagedPanelVisibilityChange(() => {
      this.isVisible = value;
    });
    if (!was && value) trackUsageEvent('fretboard_or_piano_opened', { view_type: 'piano' });
  }

  toggleVisible(): void {
    this.setVisible(!this.isVisible);
  }

  setCollapsed(value: boolean, options?: UndoOptions): void {
    if (options?.recordUndo === false || !this.undoRecorder) {
      this.isCollapsed = value;
      return;
    }
    this.undoRecorder.recordManagedPanelVisibilityChange(() => {
      this.isCollapsed = value;
    });
  }

  toggleCollapsed(): void {
    if (this.remoteActionDispatcher) {
      this.remoteActionDispatcher('toggleCollapsed', {});
      return;
    }
    this.setCollapsed(!this.isCollapsed);
  }

  private commit(beat: Beat): void {
    beat.updateDurations();
    this.editor.requestBeatAudition(beat);
    this.editor.recommitAfterExternalMutation();
  }

  /** Takes a note away; a beat left without a visible note stays the editor's empty beat, not a rest. */
  private removeNote(beat: Beat, note: Note): void {
    removeNoteUnlinked(beat, note);
    if (!beatHasVisibleNote(beat)) {
      for (const rest of [...beat.notes]) removeNoteUnlinked(beat, rest);
      beat.isEmpty = true;
      beat.deadSlapped = false;
    }
    this.commit(beat);
  }

  placeOrToggleNoteAtCursor(midi: number): boolean {
    if (this.remoteActionDispatcher) {
      this.remoteActionDispatcher('placeOrToggleNoteAtCursor', { midi });
      return false;
    }
    const beat = this.displayBeat;
    if (!beat) return false;
    const existing = firstNoteWithPitch(beat, midi);
    if (existing) {
      this.removeNote(beat, existing);
      return true;
    }
    const occupied = new Set(beat.notes.filter((n) => n.isVisible && n.string >= 1).map((n) => n.string));
    const choice = chooseStringForPitch(tuningOf(beat), occupied, midi);
    const note = new alphaTab.model.Note();
    note.isVisible = true;
    if (choice) {
      note.string = choice.stringIndex;
      note.fret = choice.fret;
    } else {
      // No free string reaches the pitch: the note is placed by its pitch alone.
      note.string = -1;
      note.octave = Math.floor(midi / 12);
      note.tone = ((midi % 12) + 12) % 12;
    }
    beat.addNote(note);
    beat.isEmpty = false;
    beat.deadSlapped = false;
    if (choice) this.editor.placeCursorAt(beat, choice.stringIndex);
    this.commit(beat);
    return true;
  }

  removeNoteAtCursor(midi: number): boolean {
    if (this.remoteActionDispatcher) {
      this.remoteActionDispatcher('removeNoteAtCursor', { midi });
      return false;
    }
    const beat = this.displayBeat;
    if (!beat) return false;
    const existing = firstNoteWithPitch(beat, midi);
    if (!existing) return false;
    this.removeNote(beat, existing);
    return true;
  }
}

export interface PianoRollMarkerSources {
  pianoRoll: Pick<PianoRollStore, 'displayBeat' | 'cursorMidi' | 'activeNotes'>;
  editor: { cursor: unknown };
  playerBar: { isPlaying: boolean };
  settings: { showMode: string; keySemitone: number; scaleId: string; showScale: boolean; showNoteName: boolean };
}

export function buildPianoRollMarkers(sources: PianoRollMarkerSources): PianoMarker[] {
  const scale = buildPianoRollScaleMarkers(sources.settings);
  return [...scale, ...buildPianoRollBeatMarkers(sources, scale.length)];
}

// The scale's keys change only with the view settings, not with the played beat.
export function buildPianoRollScaleMarkers(settings: Pick<PianoRollMarkerSources['settings'], 'keySemitone' | 'scaleId' | 'showScale' | 'showNoteName'>): PianoMarker[] {
  const markers: PianoMarker[] = [];
  if (!settings.showScale) return markers;
  const { intervals } = findScale(settings.scaleId);
  for (let midi = pianoKeyboardRange.min; midi <= pianoKeyboardRange.max; midi += 1) {
    if (isPitchInScale(midi, settings.keySemitone, intervals)) markers.push({ midi, label: settings.showNoteName ? midiNoteName(midi) : '', variant: 'scale', id: `scale-${midi}` });
  }
  return markers;
}

/** The shown beats' notes and, while playing, the sounding ones; `firstId` numbers them after the scale's. */
export function buildPianoRollBeatMarkers({ pianoRoll, editor, playerBar, settings }: PianoRollMarkerSources, firstId = 0): PianoMarker[] {
  const label = (midi: number) => (settings.showNoteName ? midiNoteName(midi) : '');
  const markers: PianoMarker[] = [];
  const shown = pianoRoll.displayBeat;
  const cursorMidi = pianoRoll.cursorMidi;
  for (const beat of beatsForShowMode(shown, settings.showMode)) {
    for (const note of beat.notes) {
      if (!note.isVisible) continue;
      const p = notePitch(note, beat);
      const variant = beat === shown && p === cursorMidi && editor.cursor != null ? 'cursor' : 'default';
      markers.push({ midi: p, label: label(p), variant, id: `beat-${p}-${firstId + markers.length}` });
    }
  }
  if (playerBar.isPlaying) {
    for (const note of pianoRoll.activeNotes) markers.push({ midi: note.midi, label: label(note.midi), variant: 'playing', id: `playing-${note.midi}` });
  }
  return markers;
}
