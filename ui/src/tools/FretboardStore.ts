// The fretboard panel's state: the layout and skin that fit the active track, the beat it shows,
// what a click on a cell does to the score, and the one-beat audition after every edit.
import { action, computed, makeObservable, observable } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import type { RemoteActionDispatcher, UndoOptions } from '../app/storeOptions';
import { trackUsageEvent } from '../app/analytics/usageAnalytics';
import { findBeatById, removeNoteOrBeat, setFretOnString } from '../score/editing/modelEdit';
import { beatPlaybackLength, buildBeatAuditionMidi } from '../score/editing/midiFixups';
import { tempoAtBeat } from '../player/tempo/tempoMarkers';
import { generatePendingScoreMidi } from '../score/deferredScoreMidi';
import {
  chooseFretboardLayout,
  defaultFretboardLayoutId,
  fretboardLayouts,
  fretboardSkinsByLayout,
  isBassProgram,
  isFretboardLayoutId,
  type FretboardBackground,
  type FretboardCell,
  type FretboardLayout,
  type FretboardSkin,
} from './fretboard/fretboardGeometry';
import type { ActiveNote } from './PlaybackSyncStore';

type Beat = alphaTab.model.Beat;

/** What the fretboard drives of the score editor. */
export interface FretboardEditor {
  readonly modelSyncVersion: number;
  readonly cursor: { beat: Beat; stringIndex: number } | null;
  midiReloadPending: boolean;
  placeCursorAt(beat: Beat, value: number): void;
  requestBeatAudition(beat?: Beat): void;
  recommitAfterExternalMutation(): void;
  removeAtCursor(): boolean;
  suspendPlayerAutoScroll(): void;
  resumePlayerAutoScroll(): void;
  restorePreservedViewportScroll(): void;
}

/** Where the panels read the shown beat and the sounding notes from. */
export interface FretboardPlaybackSource {
  readonly activeTrackIndex: number | null;
  readonly activeTrack: alphaTab.model.Track | null;
  readonly displayBeat: Beat | null;
  readonly activeNotes: readonly ActiveNote[];
  readonly currentTuning: number[] | null;
  readonly renderVersion: number;
  readonly isPlaying: boolean;
}

/** The parts of alphaTab's api an audition touches. */
export interface AuditionApi {
  score: alphaTab.model.Score | null;
  settings: alphaTab.Settings;
  player: {
    loadMidiFile(midi: alphaTab.midi.MidiFile): void;
    output?: {
      activate?(): void;
      /** Frames the output played from the synthesizer, as it plays them. */
      samplesPlayed?: { on(handler: (frames: number) => void): () => void };
    };
  } | null;
  playbackRange: alphaTab.synth.PlaybackRange | null;
  tickPosition: number;
  isLooping: boolean;
  /** alphaTab's player state: 1 while playing. */
  playerState?: number;
  pause(): void;
  play(): unknown;
}

interface PanelUndoRecorder {
  recordManagedPanelVisibilityChange<T>(change: () => T): T;
}

interface SavedPlayerState {
  range: alphaTab.synth.PlaybackRange | null;
  tick: number;
  looping: boolean;
}

/** Marks the auditioned beat in the score while the test holds; returns the function that stops it. */
export type AuditionHighlighter = (api: AuditionApi, beat: Beat, holds: () => boolean) => () => void;

const TICKS_PER_QUARTER = 960;

/** How long an audition of a beat lasts: its length at the tempo before it, with a tail. */
export function auditionDurationMs(lengthTicks: number, tempo: number): number {
  const ms = (lengthTicks / TICKS_PER_QUARTER) * (60000 / Math.max(20, tempo));
  return Math.max(300, ms + 400);
}

/** The longest an audition waits for its output to start playing it, and then to play it through. */
export const AUDITION_START_WAIT_MS = 30000;

// Pausing a player that does not play makes alphaTab's output stop a source it never started.
function pauseIfPlaying(api: AuditionApi): void {
  if (api.playerState === undefined || api.playerState === 1) api.pause();
}

function tryRun(step: () => void): void {
  try {
    step();
  } catch {
    // Each step of putting the player back stands on its own.
  }
}

export class FretboardStore {
  api: AuditionApi | null = null;
  remoteActionDispatcher: RemoteActionDispatcher | null = null;
  undoRecorder: PanelUndoRecorder | null = null;
  isVisible = true;
  isCollapsed = false;
  isAuditioning = false;
  onAuditionEnded: (() => void) | null = null;
  auditionTimer: ReturnType<typeof setTimeout> | null = null;
  private stopWaitingForSound: (() => void) | null = null;
  detachAuditionHighlight: (() => void) | null = null;
  skinByLayout = new Map<string, string>();
  auditionAutoScrollHeld = false;
  private savedPlayerState: SavedPlayerState | null = null;
  highlighter: AuditionHighlighter | null = null;

  constructor(
    readonly editor: FretboardEditor,
    readonly playbackSync: FretboardPlaybackSource,
  ) {
    makeObservable<FretboardStore, 'savedPlayerState'>(this, {
      api: observable.ref,
      remoteActionDispatcher: observable.ref,
      undoRecorder: observable.ref,
      isVisible: observable,
      isCollapsed: observable,
      isAuditioning: observable,
      onAuditionEnded: false,
      auditionTimer: observable.ref,
      detachAuditionHighlight: observable.ref,
      skinByLayout: observable,
      auditionAutoScrollHeld: false,
      savedPlayerState: false,
      highlighter: false,
      modelVersion: computed,
      beatNotes: computed,
      cursorString: computed,
      layoutId: computed,
      currentLayout: computed,
      availableSkins: computed,
      currentSkin: computed,
      resolvedBackground: computed,
      attachApi: action.bound,
      detachApi: action.bound,
      setVisible: action.bound,
      toggleVisible: action.bound,
      setCollapsed: action.bound,
      toggleCollapsed: action.bound,
      placeNoteAtCursor: action.bound,
      removeNoteAtCursor: action.bound,
      auditionBeat: action.bound,
      setSkin: action.bound,
    });
  }

  get activeTrackIndex() {
    return this.playbackSync.activeTrackIndex;
  }

  get activeTrack() {
    return this.playbackSync.activeTrack;
  }

  get displayBeat(): Beat | null {
    return this.playbackSync.displayBeat;
  }

  get activeNotes(): readonly ActiveNote[] {
    return this.playbackSync.activeNotes;
  }

  get currentTuning(): number[] | null {
    return this.playbackSync.currentTuning;
  }

  get renderVersion(): number {
    return this.playbackSync.renderVersion;
  }

  get modelVersion(): number {
    return this.editor.modelSyncVersion;
  }

  get beatNotes(): FretboardCell[] {
    void this.modelVersion;
    void this.renderVersion;
    const beat = this.displayBeat;
    if (!beat) return [];
    return beat.notes.filter((n) => n.isVisible && n.string >= 1 && n.fret >= 0).map((n) => ({ stringIndex: n.string, fret: n.fret }));
  }

  get cursorString(): number | null {
    return this.editor.cursor?.stringIndex ?? null;
  }

  get layoutId(): string {
    return chooseFretboardLayout(this.currentTuning, isBassProgram(this.activeTrack));
  }

  get currentLayout(): FretboardLayout {
    const id = this.layoutId;
    return isFretboardLayoutId(id) ? fretboardLayouts[id] : fretboardLayouts[defaultFretboardLayoutId];
  }

  get availableSkins(): readonly FretboardSkin[] {
    const id = this.layoutId;
    return isFretboardLayoutId(id) ? fretboardSkinsByLayout[id] : [];
  }

  get currentSkin(): FretboardSkin | null {
    const skins = this.availableSkins;
    if (skins.length === 0) return null;
    const chosen = this.skinByLayout.get(this.layoutId);
    return skins.find((s) => s.id === chosen) ?? skins[0];
  }

  get resolvedBackground(): FretboardBackground | null {
    const skin = this.currentSkin;
    if (!skin) return null;
    return { id: skin.id, url: skin.url, rotation: skin.rotation, geometry: this.currentLayout.geometry };
  }

  attachApi(api: AuditionApi): void {
    this.detachApi();
    this.api = api;
  }

  /** Drops the api without putting the player back: the instance it would go to is gone. */
  detachApi(api?: AuditionApi): void {
    if (api && api !== this.api) return;
    this.cancelAuditionTimer();
    this.isAuditioning = false;
    this.stopHighlight();
    this.endScrollHold();
    this.savedPlayerState = null;
    this.api = null;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
  }

  attachUndoRecorder(recorder: PanelUndoRecorder | null): void {
    this.undoRecorder = recorder;
  }

  setVisible(visible: boolean, options?: UndoOptions): void {
    if (options?.recordUndo === false || !this.undoRecorder) {
      this.isVisible = visible;
      return;
    }
    const was = this.isVisible;
    this.undoRecorder.recordManagedPanelVisibilityChange(() => {
      this.isVisible = visible;
    });
    if (!was && visible) trackUsageEvent('fretboard_or_piano_opened', { view_type: 'fretboard' });
  }

  toggleVisible(): void {
    this.setVisible(!this.isVisible);
  }

  // The fretboard has no folded state; these keep the panel stores alike for the layout code.
  setCollapsed(value: boolean, _options?: UndoOptions): void {
    this.isCollapsed = value;
  }

  toggleCollapsed(): void {
    this.isCollapsed = !this.isCollapsed;
  }

  private stringCountOf(beat: Beat): number {
    return Math.max(1, beat.voice.bar.staff.tuning?.length ?? 0);
  }

  private commitEdit(beat: Beat, stringIndex: number): void {
    this.editor.placeCursorAt(beat, stringIndex);
    this.editor.requestBeatAudition();
    this.editor.recommitAfterExternalMutation();
  }

  /** A click on a cell: a note with that fret on that string goes, any other note there is replaced. */
  placeNoteAtCursor(stringIndex: number, fret: number): boolean {
    if (this.remoteActionDispatcher) {
      this.remoteActionDispatcher('placeNoteAtCursor', { stringIndex, fret });
      return false;
    }
    const beat = this.displayBeat;
    if (!beat) return false;
    const s = Math.min(this.stringCountOf(beat), Math.max(1, Math.round(stringIndex)));
    const existing = beat.getNoteOnString(s);
    if (existing && existing.isVisible && existing.fret === fret) {
      if (!removeNoteOrBeat(beat, s)) return false;
      this.commitEdit(beat, s);
      return true;
    }
    if (!setFretOnString(beat, s, fret)) return false;
    this.commitEdit(beat, s);
    return true;
  }

  /** A right click on a cell: the note on that string, or the selected beats, go. */
  removeNoteAtCursor(stringIndex: number): boolean {
    if (this.remoteActionDispatcher) {
      this.remoteActionDispatcher('removeNoteAtCursor', { stringIndex });
      return false;
    }
    const beat = this.displayBeat;
    if (!beat) return false;
    const s = Math.min(this.stringCountOf(beat), Math.max(1, Math.round(stringIndex)));
    this.editor.placeCursorAt(beat, s);
    return this.editor.removeAtCursor();
  }

  setSkin(skinId: string): void {
    if (this.availableSkins.some((s) => s.id === skinId)) this.skinByLayout.set(this.layoutId, skinId);
  }

  /** Plays one beat through the in-page player, then puts the player back as it was. */
  auditionBeat(beat: Beat): void {
    const api = this.api;
    if (!api || !api.player) return;
    if (this.playbackSync.isPlaying && !this.isAuditioning) return;
    // The score's own MIDI, if a load still owes it, is made first: the audition's end reloads it.
    generatePendingScoreMidi(api);
    const target = (api.score ? findBeatById(api.score, beat.id) : undefined) ?? beat;
    const midi = buildBeatAuditionMidi(api, target);
    const length = beatPlaybackLength(target);
    if (!midi || !(length > 0)) return;
    this.cancelAuditionTimer();
    const wasAuditioning = this.isAuditioning;
    tryRun(() => api.player?.output?.activate?.());
    if (!this.isAuditioning || !this.savedPlayerState) {
      this.savedPlayerState = { range: api.playbackRange ?? null, tick: api.tickPosition ?? 0, looping: !!api.isLooping };
    }
    if (!this.auditionAutoScrollHeld) {
      this.editor.suspendPlayerAutoScroll();
      this.auditionAutoScrollHeld = true;
    }
    this.isAuditioning = true;
    this.stopHighlight();
    if (this.highlighter) this.detachAuditionHighlight = this.highlighter(api, target, () => this.isAuditioning);
    // A nested audition loads over the running one: pausing a player whose output is still
    // starting makes alphaTab stop a source it has not started, which silences the page.
    if (!wasAuditioning) tryRun(() => pauseIfPlaying(api));
    try {
      api.player.loadMidiFile(midi);
    } catch {
      this.abandonAudition(false);
      return;
    }
    // From here the player holds one beat: the score's own MIDI is owed once the audition is over.
    this.editor.midiReloadPending = true;
    try {
      api.isLooping = false;
      const range = new alphaTab.synth.PlaybackRange();
      range.startTick = 0;
      range.endTick = length;
      api.playbackRange = range;
      api.tickPosition = 0;
      api.play();
    } catch {
      this.abandonAudition(true);
      return;
    }
    this.editor.restorePreservedViewportScroll();
    this.timeFromFirstSound(api, auditionDurationMs(length, tempoAtBeat(target)));
  }

  /**
   * Ends the audition `ms` after its output starts playing, and not before the player has played
   * the beat. The first play of a page loads the output's audio worklet first, seconds on a busy
   * machine, and a busy machine plays the beat slower than the clock runs: timed from the request
   * alone, an audition could end before it sounded, or cut it short.
   */
  private timeFromFirstSound(api: AuditionApi, ms: number): void {
    const start = action(() => {
      this.stopWaitingForFirstSound();
      const latest = Date.now() + AUDITION_START_WAIT_MS;
      // The player stops by itself at the beat's end once its output has played it.
      const end = action(() => {
        if (api.playerState === 1 && Date.now() < latest) this.auditionTimer = setTimeout(end, 100);
        else this.finishAudition();
      });
      this.auditionTimer = setTimeout(end, ms);
    });
    const played = api.player?.output?.samplesPlayed;
    if (!played) {
      start();
      return;
    }
    const off = played.on((frames) => {
      if (frames > 0) start();
    });
    const guard = setTimeout(start, AUDITION_START_WAIT_MS);
    this.stopWaitingForSound = () => {
      off();
      clearTimeout(guard);
    };
  }

  private stopWaitingForFirstSound(): void {
    const stop = this.stopWaitingForSound;
    this.stopWaitingForSound = null;
    stop?.();
  }

  /** Ends a running audition at once, as its timer would: the player is put back for the score. */
  endAudition(): void {
    if (!this.isAuditioning) return;
    this.cancelAuditionTimer();
    this.finishAudition();
  }

  private finishAudition(): void {
    action(() => {
      const api = this.api;
      if (api) {
        tryRun(() => pauseIfPlaying(api));
        this.putPlayerBack(api);
      }
      this.isAuditioning = false;
      this.auditionTimer = null;
      this.stopHighlight();
      this.onAuditionEnded?.();
      this.endScrollHold();
    })();
  }

  /**
   * An audition that could not start. When the player already took the one-beat MIDI, the player is
   * put back and the audition's end runs, so that Play plays the score again and not one beat.
   */
  private abandonAudition(midiLoaded: boolean): void {
    const api = this.api;
    this.isAuditioning = false;
    this.stopHighlight();
    if (api) {
      tryRun(() => pauseIfPlaying(api));
      this.putPlayerBack(api);
    }
    if (midiLoaded || this.editor.midiReloadPending) this.onAuditionEnded?.();
    this.endScrollHold();
  }

  private putPlayerBack(api: AuditionApi): void {
    const saved = this.savedPlayerState;
    this.savedPlayerState = null;
    if (!saved) return;
    tryRun(() => {
      api.playbackRange = saved.range;
    });
    tryRun(() => {
      api.tickPosition = saved.tick;
    });
    tryRun(() => {
      api.isLooping = saved.looping;
    });
  }

  private cancelAuditionTimer(): void {
    this.stopWaitingForFirstSound();
    if (this.auditionTimer) clearTimeout(this.auditionTimer);
    this.auditionTimer = null;
  }

  private stopHighlight(): void {
    const stop = this.detachAuditionHighlight;
    this.detachAuditionHighlight = null;
    tryRun(() => stop?.());
  }

  private endScrollHold(): void {
    if (!this.auditionAutoScrollHeld) return;
    this.auditionAutoScrollHeld = false;
    this.editor.resumePlayerAutoScroll();
    this.editor.restorePreservedViewportScroll();
  }
}
