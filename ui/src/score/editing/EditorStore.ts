// The in-place editing state on the score the view renders: the edit cursor, the beat selection,
// the beat text edit, the editing commands and the commit that brings view, playback and undo in
// line after every change.
import { makeAutoObservable, observable, reaction } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import { finishScore, parseScoreJson } from '../scoreModel';
import { buildScoreLoadOptions, loadScoreIntoView, type ScoreViewApi } from '../scoreView';
import type { TabViewState, ViewportScroll } from '../tabViewState';
import { loadMidiForPlayer } from '../../player/tempo/scoreReload';
import { seekEngineToTick } from '../../player/engine/enginePlayback';
import { noteScoreChanged } from '../../player/engine/scheduleCache';
import type { PlayerApi } from '../../player/playerApi';
import {
  beatAbsoluteStart,
  beatsBetween,
  clampFret,
  clearBeats,
  findBeatById,
  firstBeatStartTick,
  firstDisplayedBeat,
  insertRestBefore,
  isEmptyPlaceholderBeat,
  lastDisplayedBeat,
  neighbourBeat,
  orderBeats,
  removeBeatRange,
  removeBeatIfPlaceholder,
  removeBeats,
  removeNoteOrBeat,
  repairTies,
  setFretOnString,
  stepBeatDuration,
  isDurationToolId,
  staffTakesFrets,
  type DurationKey,
} from './modelEdit';
import {
  defaultDrumCursorLine,
  drumStaffLines,
  findDrumNoteOnStaffLine,
  snapToDrumStaffLine,
} from './drums';
import {
  clearBeatClipboard,
  copyBeatsToClipboard,
  hasBeatClipboard,
  locationOfBeat,
  pasteBeatClipboard,
  pasteBeatClipboardBefore,
  resolveLocationInStaff,
  resolveLocationInTrack,
  resolveLocationInTracks,
  type CursorLocation,
  type RebuiltBarStructure,
} from './clipboard';
import { appendBarAtScoreEnd, appendBlankBeatIfRoom, insertBarAfterBeat, isBarBlank } from './barStructure';
import {
  applyAlternateEndings,
  applyBarSize,
  applyRepeatClose,
  applyTrill,
  clearAlternateEndings,
  clearBarSize,
  clearRepeatClose,
  clearTrill,
  type TimeSignature,
  type TrillConfig,
} from './barAttributes';
import { applyBendTremoloBarConfig, clearBendTremoloBar, repairBendOrigins } from './bendPresets';
import {
  clearBarClipboard,
  clearBarRange,
  copyBarsToClipboard,
  cutBarsToClipboard,
  hasBarClipboard,
  pasteBarClipboard,
  type BarRangeRequest,
} from './barClipboard';
import { applyBarTempoAtBeat, clearBarTempoAtBeat, type BarTempoOptions } from '../../player/tempo/barTempo';
import type { BendTremoloBarClearRequest, BendTremoloBarConfig } from '../../components/Modal/bendTremoloBarRules';
import { applyEditToolToBeats, multiBeatUnavailableTools, percussionUnavailableTools, type EditToolId } from './editTools';
import { applyRhythmHighlights, findRhythmBar } from './rhythmHighlight';
import { digitsAfter, DIGIT_RUN_LENGTH, type DigitRun } from './digitRun';
import { clearPendingLinks, restorePendingLinks } from './pendingLinks';
import { isBarRhythmInvalid } from './modelEdit';
import { clientPointToScorePoint, computeCursorOverlayPosition, cursorOverlaySize, hitTestScorePoint, stringCount, type TabAnchor } from './hitTest';

type Beat = alphaTab.model.Beat;
type Note = alphaTab.model.Note;

export interface EditorCursor {
  beat: Beat;
  stringIndex: number;
}

/** Where a multi-beat selection runs, as places in the score that outlive its beat objects. */
export interface BeatSelectionLocation {
  start: CursorLocation;
  end: CursorLocation;
}

export interface CursorOverlay {
  left: number;
  top: number;
  size: number;
}

export interface CommitOptions {
  repairBendLinks: boolean;
  reloadMidi: 'debounced' | 'immediate';
}

export const debouncedCommit: CommitOptions = { repairBendLinks: false, reloadMidi: 'debounced' };
export const immediateCommit: CommitOptions = { repairBendLinks: false, reloadMidi: 'immediate' };
export const bendRepairCommit: CommitOptions = { repairBendLinks: true, reloadMidi: 'immediate' };

/** What the editor reads and drives of the player bar. */
export interface EditorPlayerBar {
  readonly currentBar: number;
  readonly currentBeat: number;
  readonly isPlaying: boolean;
  readonly lastPlaybackTick: number | null;
  displayPositionFromTick(tick: number): void;
  preparePlaybackSeek(tick: number): void;
  syncAfterScoreReload(tick?: number): void;
}

/** The alphaTab instance as the editor uses it. */
export type EditorApi = alphaTab.AlphaTabApi;

const MIDI_RELOAD_DEBOUNCE_MS = 300;
const BEAT_TEXT_LIMIT = 240;
const SELECT_ALL_STEP_LIMIT = 100_000;
const VISIBILITY_MARGIN = 24;
const SCROLL_ANIMATION_MS = 320;
const SCROLL_REAPPLY_FRAMES = 12;
const SCROLL_REAPPLY_FRAMES_HELD = 120;
const FIRST_BEAT_TOLERANCE_TICKS = 96;

export function noteAtCursorPosition(beat: Beat, stringIndex: number): Note | undefined {
  if (beat.voice.bar.staff.isPercussion) return findDrumNoteOnStaffLine(beat, stringIndex);
  return beat.getNoteOnString(stringIndex) ?? undefined;
}

export function defaultCursorStringForBeat(beat: Beat): number {
  const staff = beat.voice.bar.staff;
  if (staff.isPercussion) return defaultDrumCursorLine(beat);
  const count = Math.max(1, staff.tuning.length);
  const strings = beat.notes.filter((n) => n.isVisible && n.string >= 1 && n.string <= count).map((n) => n.string);
  return strings.length > 0 ? Math.min(...strings) : 1;
}

export function resolveActiveMasterBarIndex(cursor: EditorCursor | null | undefined, currentBar: number): number | undefined {
  if (cursor) return cursor.beat.voice.bar.masterBar.index;
  return currentBar > 0 ? currentBar - 1 : undefined;
}

export function resolveHighlightedBarNumber(isPlaying: boolean, cursor: EditorCursor | null | undefined, currentBar: number): number {
  if (isPlaying && currentBar > 0) return currentBar;
  const index = resolveActiveMasterBarIndex(cursor, currentBar);
  return index !== undefined ? index + 1 : 1;
}

function isUsable(tick: number | undefined | null, masterBarIndex: number): tick is number {
  return typeof tick === 'number' && Number.isFinite(tick) && (masterBarIndex === 0 || tick > 0);
}

export class EditorStore {
  api: EditorApi | null = null;
  viewportRef: HTMLElement | null = null;
  scoreHostRef: HTMLElement | null = null;
  cursor: EditorCursor | null = null;
  selectedBeat: Beat | null = null;
  selectedNote: Note | null = null;
  cursorOverlay: CursorOverlay | null = null;
  beatSelectionStart: Beat | null = null;
  beatSelectionEnd: Beat | null = null;
  /** The digits of the fret being typed; the run itself, with its note and time, is `digitRun`. */
  inputBuffer = '';
  digitRun: DigitRun | null = null;
  modelSyncVersion = 0;
  barClipboardReady = false;
  beatClipboardReady = false;
  pendingBarEditMenuAction: 'cut' | 'copy' | 'paste' | null = null;
  pendingBarEditMenuRequestId = 0;
  beatTextEditActive = false;
  beatTextEditBuffer = '';
  beatTextEditBeatId: number | null = null;
  beatAuditionListener: ((beat: Beat) => void) | null = null;
  isAuditioningRef: (() => boolean) | null = null;
  isEditToolsActiveRef: (() => boolean) | null = null;
  pendingAuditionAfterRender = false;
  pendingAuditionBeat: Beat | null = null;
  pendingCursorLocation: CursorLocation | null = null;
  pendingPlaybackTick: number | null = null;
  // A selection a restored snapshot brings back, found again once the restored score is drawn.
  pendingBeatSelection: BeatSelectionLocation | null = null;
  playerBar: EditorPlayerBar | null = null;
  playerBarReactionDisposer: (() => void) | null = null;
  lastRhythmExcludedMasterBarIndex: number | undefined = undefined;
  rhythmHighlightPaintPending = false;
  rhythmValidityOnActiveBarEntry: boolean | undefined = undefined;
  pendingViewportScroll: ViewportScroll | null = null;
  // The pending scroll is a tab's own kept view: it comes back as it was, the cursor is not chased.
  pendingViewportScrollIsKept = false;
  viewportScrollRestoreRaf = 0;
  /** Set while a restore or chase moves the viewport: removes its listeners for the user's own scroll. */
  stopWatchingUserScroll: (() => void) | null = null;
  autoScrollSuspendCount = 0;
  savedPlayerScrollMode: alphaTab.ScrollMode | null = null;
  pendingRenderAutoScrollResume = 0;
  onDocumentChanged: (() => void) | null = null;
  midiReloadTimer: ReturnType<typeof setTimeout> | null = null;
  midiReloadPending = false;
  beatSelectAnchor: Beat | null = null;
  beatSelectionLocked = false;
  /** Raised whenever the instance is attached, detached or loads a score, so hasScore updates. */
  apiVersion = 0;
  private auditionFlushing = false;

  constructor() {
    makeAutoObservable(
      this,
      {
        api: observable.ref,
        viewportRef: observable.ref,
        scoreHostRef: observable.ref,
        selectedBeat: observable.ref,
        selectedNote: observable.ref,
        beatSelectionStart: observable.ref,
        beatSelectionEnd: observable.ref,
        cursor: observable.ref,
        cursorOverlay: observable.ref,
        pendingAuditionBeat: observable.ref,
        playerBar: observable.ref,
        beatAuditionListener: false,
        isAuditioningRef: false,
        isEditToolsActiveRef: false,
        onDocumentChanged: false,
        digitRun: false,
        midiReloadTimer: false,
        commitRenderTimer: false,
        playerBarReactionDisposer: false,
        beatSelectAnchor: observable.ref,
        pendingViewportScroll: false,
        pendingBeatSelection: false,
        pendingViewportScrollIsKept: false,
        viewportScrollRestoreRaf: false,
        stopWatchingUserScroll: false,
        autoScrollSuspendCount: false,
        savedPlayerScrollMode: false,
        pendingRenderAutoScrollResume: false,
        auditionFlushing: false,
      } as Record<string, false | typeof observable.ref>,
      { autoBind: true },
    );
  }

  get hasScore(): boolean {
    void this.apiVersion;
    return !!this.api?.score;
  }

  // ---- wiring ---------------------------------------------------------------------------------

  attachApi(api: EditorApi): void {
    this.api = api;
    this.apiVersion += 1;
    this.rhythmHighlightPaintPending = false;
    this.rhythmValidityOnActiveBarEntry = undefined;
    this.lastRhythmExcludedMasterBarIndex = undefined;
  }

  detachApi(api?: EditorApi): void {
    if (api !== undefined && api !== this.api) return;
    this.cancelDebouncedMidiReload();
    this.resetPlayerAutoScroll();
    this.api = null;
    this.apiVersion += 1;
    this.clearCursor();
  }

  attachPlayerBar(playerBar: EditorPlayerBar): void {
    this.playerBar = playerBar;
    this.playerBarReactionDisposer?.();
    this.playerBarReactionDisposer = reaction(
      () => playerBar.currentBar,
      (bar) => {
        if (this.cursor) return;
        this.handleActiveMasterBarChange(this.lastRhythmExcludedMasterBarIndex, bar > 0 ? bar - 1 : undefined);
      },
    );
  }

  setViewportElements(viewport: HTMLElement | null, host: HTMLElement | null): void {
    this.viewportRef = viewport;
    this.scoreHostRef = host;
  }

  setOnDocumentChanged(fn: () => void): void {
    this.onDocumentChanged = fn;
  }

  /** A document change made outside the editor's commit (a restored score, a track edit). */
  reportDocumentChanged(): void {
    this.onDocumentChanged?.();
  }

  attachAuditionRef(fn: () => boolean): void {
    this.isAuditioningRef = fn;
  }

  attachEditToolsRef(fn: () => boolean): void {
    this.isEditToolsActiveRef = fn;
  }

  setBeatAuditionListener(fn: (beat: Beat) => void): void {
    this.beatAuditionListener = fn;
  }

  syncBarClipboardReady(): void {
    this.barClipboardReady = hasBarClipboard();
    this.beatClipboardReady = hasBeatClipboard();
  }

  requestBarEditMenuAction(action: 'cut' | 'copy' | 'paste'): void {
    this.pendingBarEditMenuAction = action;
    this.pendingBarEditMenuRequestId += 1;
  }

  consumePendingBarEditMenuAction(): 'cut' | 'copy' | 'paste' | null {
    const action = this.pendingBarEditMenuAction;
    this.pendingBarEditMenuAction = null;
    return action;
  }

  // ---- state queries ----------------------------------------------------------------------------

  isPlaybackRunning(): boolean {
    return !!this.api && this.api.playerState === alphaTab.synth.PlayerState.Playing;
  }

  private isAuditioning(): boolean {
    return this.isAuditioningRef?.() ?? false;
  }

  isEditPlaybackActive(): boolean {
    return this.isPlaybackRunning() && !this.isAuditioning();
  }

  private get editToolsActive(): boolean {
    return this.isEditToolsActiveRef?.() ?? false;
  }

  get activeMasterBarIndexForRhythm(): number | undefined {
    return resolveActiveMasterBarIndex(this.cursor, this.playerBar?.currentBar ?? 0);
  }

  // ---- cursor -----------------------------------------------------------------------------------

  setCursor(beat: Beat, stringIndex: number, note?: Note | null, options: { deferPlaybackSync?: boolean } = {}): void {
    if (this.beatTextEditActive && this.beatTextEditBeatId !== beat.id) this.commitBeatTextEdit();
    const previous = this.cursor?.beat ?? null;
    const previousIndex = previous ? previous.voice.bar.masterBar.index : undefined;
    if (previous !== beat || this.cursor?.stringIndex !== stringIndex) this.clearInputBuffer();
    // The head follows the cursor from now on: a tick a commit kept for the place it left must not
    // bring it back there when the MIDI reload or the render lands.
    if (!this.pendingCursorLocation) this.pendingPlaybackTick = null;
    this.cursor = { beat, stringIndex };
    this.selectedBeat = beat;
    this.selectedNote = note ?? noteAtCursorPosition(beat, stringIndex) ?? null;
    if (!options.deferPlaybackSync) {
      this.refreshCursorOverlay();
      this.ensureEditCursorVisible();
      this.applyPlaybackTickFromEditCursor();
    }
    if (previous && previous !== beat && isEmptyPlaceholderBeat(previous) && previous.voice.beats.length > 1) {
      if (removeBeatIfPlaceholder(previous)) this.commitScoreChange(immediateCommit);
    }
    const nextIndex = beat.voice.bar.masterBar.index;
    if (previousIndex === undefined || previousIndex !== nextIndex) this.handleActiveMasterBarChange(previousIndex, nextIndex);
  }

  clearCursor(): void {
    if (this.beatTextEditActive) this.commitBeatTextEdit();
    const had = !!this.cursor;
    this.cursor = null;
    this.selectedBeat = null;
    this.selectedNote = null;
    this.cursorOverlay = null;
    this.clearBeatSelection();
    this.pendingCursorLocation = null;
    this.pendingPlaybackTick = null;
    this.pendingBeatSelection = null;
    this.pendingAuditionAfterRender = false;
    this.pendingAuditionBeat = null;
    this.clearInputBuffer();
    if (had && this.api) this.handleActiveMasterBarChange(this.lastRhythmExcludedMasterBarIndex, this.activeMasterBarIndexForRhythm);
  }

  placeCursorAt(beat: Beat, value: number): void {
    const staff = beat.voice.bar.staff;
    if (staff.isPercussion) {
      const line = snapToDrumStaffLine(staff, Math.floor(value));
      this.setCursor(beat, line, findDrumNoteOnStaffLine(beat, line));
      return;
    }
    const string = Math.min(stringCount(staff), Math.max(1, Math.floor(value)));
    this.setCursor(beat, string, noteAtCursorPosition(beat, string));
  }

  /** A seek by bar while stopped takes the edit cursor along. */
  // The cursor keeps its voice and string and goes to the bar's first beat; without a cursor one is
  // found from the playback position.
  followPlaybackBar(barNumber: number): void {
    const cursor = this.cursor;
    if (!cursor) {
      if (this.api && !this.isPlaybackRunning()) this.syncCursorFromPlaybackPosition(barNumber, this.playerBar?.currentBeat ?? 1);
      return;
    }
    const voiceIndex = cursor.beat.voice.index;
    const bar = cursor.beat.voice.bar.staff.bars[Math.floor(barNumber) - 1];
    const beat = (bar?.voices[voiceIndex] ?? bar?.voices[0])?.beats[0];
    if (!beat) return;
    // The head stays where the seek, pause or stop put it: only the cursor follows.
    this.setCursor(beat, cursor.stringIndex, undefined, { deferPlaybackSync: true });
    this.refreshCursorOverlay();
  }

  syncCursorFromPlaybackPosition(barNumber: number, beatNumber: number): boolean {
    const api = this.api;
    if (!api?.score || this.isPlaybackRunning() || api.tracks.length === 0) return false;
    const tick = api.tickPosition;
    let beat: Beat | undefined;
    try {
      beat = api.tickCache?.findBeat(new Set(api.tracks.map((t) => t.index)), tick)?.beat ?? undefined;
    } catch {
      beat = undefined;
    }
    beat ??= this.fallbackBeatFromPlayerBarPosition(barNumber, beatNumber);
    if (!beat && barNumber > 1) beat = lastDisplayedBeat(api);
    if (!beat && (tick ?? 0) <= firstBeatStartTick(api) + FIRST_BEAT_TOLERANCE_TICKS) beat = firstDisplayedBeat(api);
    if (!beat) return false;
    const string = defaultCursorStringForBeat(beat);
    this.setCursor(beat, string, noteAtCursorPosition(beat, string), { deferPlaybackSync: true });
    if (Number.isFinite(tick)) {
      if (api.tickPosition !== tick) api.tickPosition = tick;
      this.forceAlphaTabCursorTick(tick);
    }
    this.refreshCursorOverlay();
    return true;
  }

  fallbackBeatFromPlayerBarPosition(barNumber: number, beatNumber: number): Beat | undefined {
    const api = this.api;
    const score = api?.score;
    if (!score || score.masterBars.length === 0) return undefined;
    const staff = api.tracks[0]?.staves[0];
    if (!staff) return undefined;
    const index = Math.min(score.masterBars.length - 1, Math.max(0, Math.floor(barNumber - 1)));
    const voice = staff.bars[index]?.voices[0];
    if (!voice || voice.beats.length === 0) return undefined;
    return voice.beats[Math.min(voice.beats.length - 1, Math.max(0, Math.floor(beatNumber - 1)))];
  }

  /** Ends the fret being typed: the next digit starts a new fret. */
  clearInputBuffer(): void {
    this.inputBuffer = '';
    this.digitRun = null;
  }

  /**
   * Whether a beat belongs to the score the view holds now. The cursor lives in the model: a beat
   * edited in place stays the cursor's across renders; only a beat of a score that was replaced (an
   * undo, a tab shown again) is looked up again from its location.
   */
  isLiveBeat(beat: Beat): boolean {
    const score = this.api?.score;
    const voice = beat.voice;
    const bar = voice?.bar;
    const staff = bar?.staff;
    const track = staff?.track;
    if (!score || !track || track.score !== score || score.tracks[track.index] !== track) return false;
    return track.staves.includes(staff) && staff.bars[bar.index] === bar && bar.voices.includes(voice) && voice.beats.includes(beat);
  }

  /**
   * A cursor staged for a score the view has just been given (a structural edit, an undo, a tab
   * shown again) is put on that score at once, so that keys typed before its render lands act on
   * the score the view holds, never on the one it replaced.
   */
  settleStagedCursor(): void {
    if (this.cursor && this.isLiveBeat(this.cursor.beat)) return;
    this.placeCursorAtStagedLocation(this.cursor?.beat.voice.bar.staff.track.index);
  }

  /** Puts the cursor at the staged location in the view's score, in the given track when it has one. */
  private placeCursorAtStagedLocation(trackIndex: number | undefined): void {
    const api = this.api;
    const location = this.pendingCursorLocation;
    if (!api?.score || !location) return;
    const beat =
      (trackIndex !== undefined ? resolveLocationInTrack(api.score, location, trackIndex) : undefined) ??
      resolveLocationInTracks(api, location) ??
      firstDisplayedBeat(api);
    if (!beat) return;
    this.pendingCursorLocation = null;
    this.clearInputBuffer();
    this.cursor = { beat, stringIndex: location.stringIndex };
    this.selectedBeat = beat;
    this.selectedNote = noteAtCursorPosition(beat, location.stringIndex) ?? null;
    // An undo's selection comes back with its cursor, whether a key or the render places it first.
    this.restorePendingBeatSelection(beat);
  }

  refreshCursorOverlay(): void {
    const api = this.api;
    const lookup = api?.boundsLookup;
    const cursor = this.cursor;
    const viewport = this.viewportRef;
    if (!api || this.isEditPlaybackActive() || !lookup || !cursor || !viewport) {
      this.cursorOverlay = null;
      return;
    }
    const size = cursorOverlaySize(api.settings.display.scale);
    const position = computeCursorOverlayPosition(lookup, cursor.beat, cursor.stringIndex, viewport, this.scoreHostRef, size);
    this.cursorOverlay = position ? { ...position, size } : null;
  }

  // ---- playback head ----------------------------------------------------------------------------

  resolvePlaybackTick(beat: Beat): number | undefined {
    const masterBar = beat.voice.bar.masterBar;
    const index = masterBar.index;
    const cache = this.api?.tickCache;
    if (cache) {
      try {
        const start = cache.getBeatStart(beat);
        if (isUsable(start, index)) return start;
        const barStart = cache.getMasterBarStart(masterBar);
        if (isUsable(barStart, index)) return Number.isFinite(beat.playbackStart) ? barStart + beat.playbackStart : barStart;
      } catch {
        // a cache of an older score; the model's own ticks follow
      }
    }
    if (Number.isFinite(masterBar.start) && Number.isFinite(beat.playbackStart)) {
      const sum = masterBar.start + beat.playbackStart;
      if (isUsable(sum, index)) return sum;
    }
    return beatAbsoluteStart(beat) ?? (Number.isFinite(masterBar.start) ? masterBar.start : undefined);
  }

  isUsablePlaybackTick(tick: number | undefined | null, masterBarIndex: number): boolean {
    return isUsable(tick, masterBarIndex);
  }

  readPreservedPlaybackTick(): number | undefined {
    const cursor = this.cursor;
    if (cursor) {
      const tick = this.resolvePlaybackTick(cursor.beat);
      if (tick !== undefined) return tick;
    }
    const index = cursor ? cursor.beat.voice.bar.masterBar.index : 0;
    const position = this.api?.tickPosition;
    if (isUsable(position, index)) return position;
    const last = this.playerBar?.lastPlaybackTick;
    return isUsable(last, index) ? last : undefined;
  }

  resolvePendingPlaybackTick(): number | undefined {
    if (!this.pendingCursorLocation || !this.api) return undefined;
    const beat = resolveLocationInTracks(this.api, this.pendingCursorLocation);
    return beat ? this.resolvePlaybackTick(beat) : undefined;
  }

  playbackTickForCursorRestore(): number | undefined {
    if (this.pendingPlaybackTick !== null) return this.pendingPlaybackTick;
    const pending = this.resolvePendingPlaybackTick();
    if (pending !== undefined) return pending;
    if (this.cursor) {
      const tick = this.resolvePlaybackTick(this.cursor.beat);
      if (tick !== undefined) return tick;
    }
    return this.readPreservedPlaybackTick();
  }

  syncPlaybackHeadToBeat(beat: Beat, tick: number): void {
    const api = this.api;
    if (!api || this.isPlaybackRunning()) return;
    api.tickPosition = tick;
    if (!this.hasMultiBeatSelection()) api.highlightPlaybackRange(beat, beat);
    this.forceAlphaTabCursorTick(tick, false);
    if (!this.isAuditioning()) this.playerBar?.displayPositionFromTick(tick);
  }

  forceAlphaTabCursorTick(tick: number, isPlaying = false): void {
    const update = (this.api as unknown as { _cursorUpdateTick?: (t: number, stop: boolean, speed: number, scroll: boolean, force: boolean) => void } | null)
      ?._cursorUpdateTick;
    if (typeof update !== 'function') return;
    try {
      update.call(this.api, tick, false, 1, isPlaying, true);
    } catch {
      // the cursor moves with the next render instead
    }
  }

  applyPlaybackTickFromEditCursor(): void {
    const api = this.api;
    const cursor = this.cursor;
    // An audition plays its one beat from its own position; the head follows the cursor once it ends.
    if (!api || !cursor || this.isAuditioning()) return;
    const tick = this.resolvePlaybackTick(cursor.beat);
    if (tick === undefined) return;
    if (this.isPlaybackRunning()) {
      api.tickPosition = tick;
      void seekEngineToTick(api as unknown as Parameters<typeof seekEngineToTick>[0], tick);
    } else {
      this.syncPlaybackHeadToBeat(cursor.beat, tick);
    }
  }

  // ---- restore across renders -------------------------------------------------------------------

  stageViewStateRestore(stage: Pick<TabViewState, 'cursorLocation' | 'playbackTick' | 'viewportScroll'>): void {
    this.pendingCursorLocation = stage.cursorLocation ? { ...stage.cursorLocation } : null;
    this.pendingBeatSelection = null;
    this.pendingPlaybackTick = typeof stage.playbackTick === 'number' ? stage.playbackTick : null;
    this.pendingViewportScroll = stage.viewportScroll ? { ...stage.viewportScroll } : null;
    this.pendingViewportScrollIsKept = this.pendingViewportScroll !== null;
    // alphaTab scrolls to its cursor when the render ends (an animation that can outlast the
    // frames that put the kept position back): no auto scroll until this render has ended.
    if (this.pendingViewportScroll && !this.isEditPlaybackActive()) {
      this.suspendPlayerAutoScroll();
      this.pendingRenderAutoScrollResume += 1;
    }
  }

  hasPendingCursorRestore(): boolean {
    return this.pendingCursorLocation !== null || this.pendingPlaybackTick !== null;
  }

  shouldFinalizeCursorAfterRender(): boolean {
    return this.hasPendingCursorRestore() || !!this.cursor;
  }

  finalizeCursorAfterRender(): number | undefined {
    const api = this.api;
    if (this.isEditPlaybackActive() || !api?.score || (!this.pendingCursorLocation && !this.cursor)) return undefined;
    const live = this.cursor && !this.pendingCursorLocation && this.isLiveBeat(this.cursor.beat) ? this.cursor : null;
    if (live) {
      // The render drew the score the cursor is on: whatever was typed while it ran stands.
      const tick = this.playbackTickForCursorRestore() ?? this.resolvePlaybackTick(live.beat);
      this.pendingPlaybackTick = null;
      this.selectedBeat = live.beat;
      this.selectedNote = noteAtCursorPosition(live.beat, live.stringIndex) ?? null;
      if (tick !== undefined) this.syncPlaybackHeadToBeat(live.beat, tick);
      this.refreshCursorOverlay();
      return tick;
    }
    const t = this.playbackTickForCursorRestore();
    const location = this.pendingCursorLocation;
    this.pendingCursorLocation = null;
    const cursor = this.cursor;
    const string = location?.stringIndex ?? cursor?.stringIndex;
    if (string === undefined) {
      this.pendingPlaybackTick = null;
      return undefined;
    }
    const trackIndex = cursor?.beat.voice.bar.staff.track.index;
    let beat: Beat | undefined;
    if (location) beat = resolveLocationInTracks(api, location);
    if (!beat && location && cursor && trackIndex !== undefined) beat = resolveLocationInTrack(api.score, location, trackIndex);
    if (!beat && location) beat = firstDisplayedBeat(api);
    if (!beat && cursor) {
      beat = findBeatById(api.score, cursor.beat.id);
      const own = locationOfBeat(cursor.beat, string);
      beat ??= resolveLocationInTracks(api, own);
      if (!beat && trackIndex !== undefined) beat = resolveLocationInTrack(api.score, own, trackIndex);
    }
    if (!beat) {
      this.pendingPlaybackTick = null;
      this.pendingAuditionAfterRender = false;
      this.pendingAuditionBeat = null;
      this.clearCursor();
      return undefined;
    }
    const r = t ?? this.resolvePlaybackTick(beat);
    this.pendingPlaybackTick = null;
    this.cursor = { beat, stringIndex: string };
    this.selectedBeat = beat;
    this.selectedNote = noteAtCursorPosition(beat, string) ?? null;
    this.restorePendingBeatSelection(beat);
    if (r !== undefined) this.syncPlaybackHeadToBeat(beat, r);
    this.refreshCursorOverlay();
    return r;
  }

  restoreCursorAfterRender(): void {
    if (!this.isEditPlaybackActive()) {
      const kept = this.pendingViewportScrollIsKept && this.pendingViewportScroll !== null;
      this.restoreViewportScroll();
      if (!kept && !this.viewportScrollRestoreRaf) this.ensureEditCursorVisible();
      this.refreshCursorOverlay();
      if (this.hasMultiBeatSelection()) this.syncBeatSelectionHighlight();
      else this.api?.clearPlaybackRangeHighlight();
    }
    if (this.pendingRenderAutoScrollResume > 0) {
      this.pendingRenderAutoScrollResume -= 1;
      this.resumePlayerAutoScroll();
    }
  }

  renderPreservingPlaybackHead(): void {
    const api = this.api;
    if (!api || this.isEditPlaybackActive()) return;
    if (this.cursor && !this.isLiveBeat(this.cursor.beat)) this.pendingCursorLocation = locationOfBeat(this.cursor.beat, this.cursor.stringIndex);
    if (!this.isAuditioning()) {
      const tick = this.playbackTickForCursorRestore();
      if (tick !== undefined) {
        this.pendingPlaybackTick = tick;
        this.playerBar?.preparePlaybackSeek(tick);
      }
    }
    this.prepareViewportPreserveForRender();
    api.render({ reuseViewport: true });
  }

  // ---- beat selection ---------------------------------------------------------------------------

  /** The multi-beat selection as places in the score; null without one. */
  beatSelectionLocation(): BeatSelectionLocation | null {
    const range = this.getBeatSelectionRange();
    if (!range) return null;
    return { start: locationOfBeat(range.start, 0), end: locationOfBeat(range.end, 0) };
  }

  // The selection is looked for in the staff the cursor was found in, where it was made.
  private restorePendingBeatSelection(cursorBeat: Beat): void {
    const wanted = this.pendingBeatSelection;
    this.pendingBeatSelection = null;
    if (!wanted) return;
    const staff = cursorBeat.voice.bar.staff;
    const start = resolveLocationInStaff(staff, wanted.start);
    const end = resolveLocationInStaff(staff, wanted.end);
    if (!start || !end || start === end) return;
    this.beatSelectAnchor = null;
    this.beatSelectionLocked = true;
    this.setBeatSelectionRange(start, end);
  }

  clearBeatSelection(): void {
    this.beatSelectionLocked = false;
    this.beatSelectionStart = null;
    this.beatSelectionEnd = null;
    this.api?.clearPlaybackRangeHighlight();
  }

  setBeatSelectionRange(a: Beat, b: Beat): void {
    this.beatSelectionStart = a;
    this.beatSelectionEnd = b;
    this.syncBeatSelectionHighlight();
  }

  syncBeatSelectionHighlight(): void {
    const api = this.api;
    if (!api) return;
    const range = this.getBeatSelectionRange();
    if (range) api.highlightPlaybackRange(range.start, range.end);
    else api.clearPlaybackRangeHighlight();
  }

  hasMultiBeatSelection(): boolean {
    return !!this.beatSelectionStart && !!this.beatSelectionEnd && this.beatSelectionStart !== this.beatSelectionEnd;
  }

  getBeatSelectionRange(): { start: Beat; end: Beat } | undefined {
    const start = this.beatSelectionStart;
    const end = this.beatSelectionEnd;
    if (!start || !end || start === end) return undefined;
    return orderBeats(start, end);
  }

  selectAllBeatsInTab(): boolean {
    if (this.beatTextEditActive) this.commitBeatTextEdit();
    const api = this.api;
    const first = api ? firstDisplayedBeat(api) : undefined;
    if (!first) return false;
    let last = first;
    for (let step = 0; step < SELECT_ALL_STEP_LIMIT && last.nextBeat; step++) last = last.nextBeat;
    this.beatSelectionLocked = true;
    this.beatSelectAnchor = null;
    this.setBeatSelectionRange(first, last);
    return true;
  }

  // ---- beat text edit ---------------------------------------------------------------------------

  beginBeatTextEdit(): void {
    const cursor = this.cursor;
    if (!cursor) return;
    this.clearInputBuffer();
    this.beatTextEditActive = true;
    this.beatTextEditBeatId = cursor.beat.id;
    this.beatTextEditBuffer = cursor.beat.text ?? '';
  }

  appendBeatTextEditChar(character: string): void {
    if (!this.beatTextEditActive || character.length !== 1 || this.beatTextEditBuffer.length >= BEAT_TEXT_LIMIT) return;
    this.beatTextEditBuffer += character;
  }

  beatTextEditBackspace(): void {
    if (!this.beatTextEditActive || this.beatTextEditBuffer.length === 0) return;
    this.beatTextEditBuffer = this.beatTextEditBuffer.slice(0, -1);
  }

  cancelBeatTextEdit(): void {
    if (this.beatTextEditActive) this.clearBeatTextEditState();
  }

  clearBeatTextEditState(): void {
    this.beatTextEditActive = false;
    this.beatTextEditBuffer = '';
    this.beatTextEditBeatId = null;
  }

  commitBeatTextEdit(): void {
    const score = this.api?.score;
    const id = this.beatTextEditBeatId;
    const buffer = this.beatTextEditBuffer;
    const open = this.beatTextEditActive;
    this.clearBeatTextEditState();
    if (!open || id === null || !score) return;
    const beat = findBeatById(score, id);
    if (!beat) return;
    const text = buffer.trim().length > 0 ? buffer : null;
    if ((beat.text ?? null) === text) return;
    beat.text = text;
    beat.updateDurations();
    this.requestBeatAudition(beat);
    this.commitScoreChange(immediateCommit);
  }

  // ---- audition ---------------------------------------------------------------------------------

  requestBeatAudition(beat?: Beat): void {
    if (!this.beatAuditionListener) return;
    this.pendingAuditionAfterRender = true;
    if (beat) this.pendingAuditionBeat = beat;
  }

  flushPendingAudition(): void {
    if (!this.pendingAuditionAfterRender || !this.beatAuditionListener) return;
    let beat = this.pendingAuditionBeat ?? this.cursor?.beat ?? null;
    this.pendingAuditionAfterRender = false;
    this.pendingAuditionBeat = null;
    const score = this.api?.score;
    if (!beat || !score) return;
    beat = findBeatById(score, beat.id) ?? beat;
    this.beatAuditionListener(beat);
  }

  restoreAfterAudition(): void {
    if (!this.cursor || this.isEditPlaybackActive()) {
      this.restoreViewportScroll();
      return;
    }
    this.applyPlaybackTickFromEditCursor();
    this.restoreViewportScroll();
    this.refreshCursorOverlay();
  }

  // ---- pointer ----------------------------------------------------------------------------------

  pickTabAnchorAtClientPoint(clientX: number, clientY: number): TabAnchor | undefined {
    const lookup = this.api?.boundsLookup;
    const viewport = this.viewportRef;
    if (!lookup || !viewport) return undefined;
    const point = clientPointToScorePoint(viewport, clientX, clientY, this.scoreHostRef);
    return hitTestScorePoint(lookup, point.x, point.y);
  }

  handleTabPointerDown(clientX: number, clientY: number, { shiftKey }: { shiftKey: boolean }): boolean {
    const hit = this.pickTabAnchorAtClientPoint(clientX, clientY);
    if (!hit) return false;
    if (shiftKey) {
      const from = this.beatSelectionStart ?? this.cursor?.beat ?? hit.beat;
      this.setBeatSelectionRange(from, hit.beat);
      this.beatSelectionLocked = from !== hit.beat;
      this.beatSelectAnchor = null;
    } else {
      this.beatSelectionLocked = false;
      this.beatSelectAnchor = hit.beat;
      this.clearBeatSelection();
    }
    this.setCursor(hit.beat, hit.stringIndex, hit.note);
    return true;
  }

  handleTabPointerMove(clientX: number, clientY: number): void {
    const anchor = this.beatSelectAnchor;
    if (!anchor) return;
    const hit = this.pickTabAnchorAtClientPoint(clientX, clientY);
    if (!hit || hit.beat === anchor) return;
    this.setBeatSelectionRange(anchor, hit.beat);
    this.beatSelectionLocked = true;
  }

  handleTabPointerUp(): void {
    if (!this.beatSelectionLocked) this.clearBeatSelection();
    this.beatSelectAnchor = null;
  }

  // ---- viewport scroll ----------------------------------------------------------------------------

  private getViewportElement(): HTMLElement | null {
    if (this.viewportRef) return this.viewportRef;
    const element = this.api?.settings.player.scrollElement;
    return typeof HTMLElement !== 'undefined' && element instanceof HTMLElement ? element : null;
  }

  captureViewportScrollSnapshot(): ViewportScroll | undefined {
    const viewport = this.getViewportElement();
    return viewport ? { top: viewport.scrollTop, left: viewport.scrollLeft } : undefined;
  }

  prepareViewportPreserveForRender(): void {
    this.saveViewportScroll();
    if (!this.isEditPlaybackActive()) {
      this.suspendPlayerAutoScroll();
      this.pendingRenderAutoScrollResume += 1;
    }
  }

  saveViewportScroll(force = false): void {
    if (!force && this.pendingViewportScroll) return;
    const snapshot = this.captureViewportScrollSnapshot();
    if (!snapshot) return;
    this.pendingViewportScroll = snapshot;
    this.pendingViewportScrollIsKept = false;
  }

  restoreViewportScroll(): void {
    const viewport = this.getViewportElement();
    if (!viewport || !this.pendingViewportScroll) return;
    const kept = this.pendingViewportScrollIsKept;
    this.pendingViewportScrollIsKept = false;
    const apply = () => {
      const pending = this.pendingViewportScroll;
      if (!pending) return;
      viewport.scrollTop = pending.top;
      viewport.scrollLeft = pending.left;
    };
    apply();
    if (kept || !this.ensureEditCursorVisible()) this.scheduleViewportScrollRestore(apply);
  }

  restorePreservedViewportScroll(): void {
    this.restoreViewportScroll();
  }

  ensureEditCursorVisible(): boolean {
    const viewport = this.getViewportElement();
    const api = this.api;
    const lookup = api?.boundsLookup;
    const cursor = this.cursor;
    if (!api || this.isEditPlaybackActive() || !viewport || !lookup || !cursor) return false;
    const side = cursorOverlaySize(api.settings.display.scale);
    const box = computeCursorOverlayPosition(lookup, cursor.beat, cursor.stringIndex, viewport, this.scoreHostRef, side);
    if (!box) return false;
    const rect = { left: box.left, top: box.top, width: side, height: side };
    if (isRectWithinViewportMargin(viewport, rect)) return false;
    const target = centeredScrollTarget(viewport, rect);
    if (target.top === viewport.scrollTop && target.left === viewport.scrollLeft) return false;
    this.animateViewportScrollTo(target);
    return true;
  }

  animateViewportScrollTo(target: ViewportScroll): void {
    const viewport = this.getViewportElement();
    if (!viewport) return;
    this.cancelViewportScrollRestore();
    const start = { top: viewport.scrollTop, left: viewport.scrollLeft };
    const began = performance.now();
    this.pendingViewportScroll = start;
    this.pendingViewportScrollIsKept = false;
    const step = () => {
      const u = Math.min(1, (performance.now() - began) / SCROLL_ANIMATION_MS);
      const e = 1 - (1 - u) ** 3;
      const position = { top: start.top + (target.top - start.top) * e, left: start.left + (target.left - start.left) * e };
      this.pendingViewportScroll = position;
      viewport.scrollTop = position.top;
      viewport.scrollLeft = position.left;
      if (u < 1) {
        this.viewportScrollRestoreRaf = requestAnimationFrame(step);
        return;
      }
      this.viewportScrollRestoreRaf = 0;
      this.pendingViewportScroll = { ...target };
      this.scheduleViewportScrollRestore(() => {
        const pending = this.pendingViewportScroll;
        if (!pending) return;
        viewport.scrollTop = pending.top;
        viewport.scrollLeft = pending.left;
      });
    };
    this.viewportScrollRestoreRaf = requestAnimationFrame(step);
    this.watchUserScroll(viewport);
  }

  /**
   * A restore puts its position back for a number of frames and a chase animates: either stops,
   * and leaves the viewport where the user takes it, at the user's first wheel, touch or press on
   * the scroll bar (a press on the viewport itself, not on the score inside it).
   */
  private watchUserScroll(viewport: HTMLElement): void {
    if (this.stopWatchingUserScroll || typeof viewport.addEventListener !== 'function') return;
    const events = ['wheel', 'touchstart', 'pointerdown'] as const;
    const userScrolls = (event: Event) => {
      if (event.type === 'pointerdown' && event.target !== viewport) return;
      this.cancelViewportScrollRestore();
      this.pendingViewportScroll = null;
      this.pendingViewportScrollIsKept = false;
    };
    for (const name of events) viewport.addEventListener(name, userScrolls, { passive: true, capture: true });
    this.stopWatchingUserScroll = () => {
      for (const name of events) viewport.removeEventListener(name, userScrolls, { capture: true });
    };
  }

  scheduleViewportScrollRestore(apply: () => void): void {
    this.cancelViewportScrollRestore();
    let count = 0;
    const step = () => {
      apply();
      count += 1;
      const hold = this.isAuditioning() || this.autoScrollSuspendCount > 0;
      if ((hold && count < SCROLL_REAPPLY_FRAMES_HELD) || count < SCROLL_REAPPLY_FRAMES) {
        this.viewportScrollRestoreRaf = requestAnimationFrame(step);
        return;
      }
      this.viewportScrollRestoreRaf = 0;
      this.stopWatchingUserScroll?.();
      this.stopWatchingUserScroll = null;
      if (!hold) this.pendingViewportScroll = null;
    };
    this.viewportScrollRestoreRaf = requestAnimationFrame(step);
    const viewport = this.getViewportElement();
    if (viewport) this.watchUserScroll(viewport);
  }

  cancelViewportScrollRestore(): void {
    if (this.viewportScrollRestoreRaf) cancelAnimationFrame(this.viewportScrollRestoreRaf);
    this.viewportScrollRestoreRaf = 0;
    this.stopWatchingUserScroll?.();
    this.stopWatchingUserScroll = null;
  }

  suspendPlayerAutoScroll(): void {
    const player = this.api?.settings.player;
    if (!player) return;
    if (this.autoScrollSuspendCount === 0) {
      this.savedPlayerScrollMode = player.scrollMode;
      player.scrollMode = alphaTab.ScrollMode.Off;
    }
    this.autoScrollSuspendCount += 1;
  }

  resumePlayerAutoScroll(): void {
    if (this.autoScrollSuspendCount === 0) return;
    this.autoScrollSuspendCount -= 1;
    if (this.autoScrollSuspendCount > 0) return;
    const player = this.api?.settings.player;
    if (player && this.savedPlayerScrollMode !== null) player.scrollMode = this.savedPlayerScrollMode;
    this.savedPlayerScrollMode = null;
  }

  resetPlayerAutoScroll(): void {
    this.cancelViewportScrollRestore();
    const player = this.api?.settings.player;
    if (player && this.savedPlayerScrollMode !== null) player.scrollMode = this.savedPlayerScrollMode;
    this.savedPlayerScrollMode = null;
    this.autoScrollSuspendCount = 0;
    this.pendingRenderAutoScrollResume = 0;
    this.pendingViewportScroll = null;
    this.pendingViewportScrollIsKept = false;
  }

  // ---- rhythm highlighting ------------------------------------------------------------------------

  syncRhythmHighlights(): boolean {
    const api = this.api;
    if (!api) return false;
    return applyRhythmHighlights(api, this.activeMasterBarIndexForRhythm, undefined, this.editToolsActive, this.isEditPlaybackActive());
  }

  isMasterBarRhythmicallyInvalid(index: number | undefined): boolean {
    const api = this.api;
    if (!api || index === undefined) return false;
    const bar = findRhythmBar(api, index, this.cursor?.beat.voice.bar.staff.track.index);
    return !!bar && isBarRhythmInvalid(bar);
  }

  handleActiveMasterBarChange(previous: number | undefined, next: number | undefined): void {
    if (!this.api) return;
    const editing = this.editToolsActive && !this.isEditPlaybackActive();
    const barChanged =
      editing && previous !== next && (this.isMasterBarRhythmicallyInvalid(previous) || this.isMasterBarRhythmicallyInvalid(next));
    if (this.rhythmHighlightPaintPending || barChanged) {
      if (this.syncRhythmHighlights()) this.renderPreservingPlaybackHead();
      this.rhythmHighlightPaintPending = false;
    }
    this.lastRhythmExcludedMasterBarIndex = next;
    if (next !== previous) this.snapshotRhythmValidityOnBarEntry(next);
  }

  snapshotRhythmValidityOnBarEntry(index: number | undefined): void {
    const api = this.api;
    const bar = api && index !== undefined ? findRhythmBar(api, index, this.cursor?.beat.voice.bar.staff.track.index) : undefined;
    this.rhythmValidityOnActiveBarEntry = bar ? isBarRhythmInvalid(bar) : undefined;
  }

  updateRhythmHighlightPaintPendingFromEdit(): void {
    const api = this.api;
    const entry = this.rhythmValidityOnActiveBarEntry;
    const active = this.activeMasterBarIndexForRhythm;
    if (!api || entry === undefined || active === undefined) return;
    const bar = findRhythmBar(api, active, this.cursor?.beat.voice.bar.staff.track.index);
    if (!bar) return;
    this.rhythmHighlightPaintPending = isBarRhythmInvalid(bar) !== entry;
  }

  // ---- commit and MIDI reload ---------------------------------------------------------------------

  private get scoreIsPlaying(): boolean {
    return this.isEditPlaybackActive();
  }

  commitScoreChange(options: CommitOptions = debouncedCommit): void {
    const api = this.api;
    const score = api?.score;
    if (!api || !score) return;
    this.prepareViewportPreserveForRender();
    const preserved = this.readPreservedPlaybackTick();
    // The engine's kept schedules are of the score before this edit, whenever its MIDI follows.
    noteScoreChanged();
    if (options.repairBendLinks) repairBendOrigins(score);
    restorePendingLinks(score);
    finishScore(score, api.settings);
    // A cursor on the score edited in place needs no restore: the render cannot take it anywhere.
    if (this.cursor && !this.isLiveBeat(this.cursor.beat)) this.pendingCursorLocation = locationOfBeat(this.cursor.beat, this.cursor.stringIndex);
    this.pendingPlaybackTick =
      this.resolvePendingPlaybackTick() ?? preserved ?? (this.cursor ? this.resolvePlaybackTick(this.cursor.beat) : undefined) ?? null;
    const auditionOwed = this.pendingAuditionAfterRender && !!this.beatAuditionListener;
    if (auditionOwed) {
      this.cancelDebouncedMidiReload();
      this.midiReloadPending = true;
    } else if (options.reloadMidi === 'immediate') {
      this.cancelDebouncedMidiReload();
      this.reloadMidiAndSyncPlayback();
    } else {
      this.scheduleDebouncedMidiReload();
    }
    if (!this.scoreIsPlaying && !this.isAuditioning()) {
      const tick = this.playbackTickForCursorRestore();
      if (tick !== undefined) {
        this.pendingPlaybackTick = tick;
        this.playerBar?.preparePlaybackSeek(tick);
      }
    }
    this.auditionFlushing = true;
    try {
      this.flushPendingAudition();
    } finally {
      this.auditionFlushing = false;
    }
    // An audition that did not start (no in-page player, or a beat without length) or that ended
    // at once leaves nothing to wait for: the reload it was owed follows the commit's own preset
    // instead of waiting for the next edit.
    if (auditionOwed && this.midiReloadPending && !this.isAuditioning()) {
      if (options.reloadMidi === 'immediate') {
        this.cancelDebouncedMidiReload();
        this.reloadMidiAndSyncPlayback();
      } else {
        this.scheduleDebouncedMidiReload();
      }
    }
    this.updateRhythmHighlightPaintPendingFromEdit();
    if (this.rhythmHighlightPaintPending) this.syncRhythmHighlights();
    this.lastRhythmExcludedMasterBarIndex = this.activeMasterBarIndexForRhythm;
    this.scheduleCommitRender(api);
    this.modelSyncVersion += 1;
    this.onDocumentChanged?.();
  }

  // The render leaves the key handler: handing a long score to alphaTab's layout takes hundreds of
  // ms on the page thread, and commits of one key (a pending fret, then the key's own edit) share
  // one render.
  commitRenderTimer: ReturnType<typeof setTimeout> | null = null;

  private scheduleCommitRender(api: NonNullable<EditorStore['api']>): void {
    if (this.commitRenderTimer) return;
    this.commitRenderTimer = setTimeout(() => {
      this.commitRenderTimer = null;
      if (this.api === api && api.score) api.render({ reuseViewport: true });
    }, 0);
  }

  recommitAfterExternalMutation(options: CommitOptions = debouncedCommit): void {
    this.commitScoreChange(options);
  }

  scheduleDebouncedMidiReload(): void {
    this.midiReloadPending = true;
    if (this.midiReloadTimer) clearTimeout(this.midiReloadTimer);
    this.midiReloadTimer = setTimeout(() => {
      this.midiReloadTimer = null;
      this.reloadMidiAndSyncPlayback();
    }, MIDI_RELOAD_DEBOUNCE_MS);
  }

  cancelDebouncedMidiReload(): void {
    if (this.midiReloadTimer) clearTimeout(this.midiReloadTimer);
    this.midiReloadTimer = null;
  }

  reloadMidiAndSyncPlayback(): void {
    const api = this.api;
    if (!api?.score) return;
    if (this.isAuditioning()) {
      this.scheduleDebouncedMidiReload();
      return;
    }
    const tick = this.scoreIsPlaying ? undefined : this.playbackTickForCursorRestore();
    if (tick !== undefined) this.playerBar?.preparePlaybackSeek(tick);
    loadMidiForPlayer(api as unknown as PlayerApi);
    // The player goes back to the start with every MIDI it is given: the head is put back after
    // it, or Play would start from bar 1 after an edit or an undo further on.
    if (tick !== undefined && !this.scoreIsPlaying) api.tickPosition = tick;
    (api as unknown as { updateSyncPoints?: () => void }).updateSyncPoints?.();
    this.midiReloadPending = false;
    if (tick !== undefined && this.playerBar && !this.scoreIsPlaying && !this.isAuditioning()) this.playerBar.displayPositionFromTick(tick);
    this.restoreViewportScroll();
  }

  syncMidiAfterAudition(): void {
    // An audition that ends while the commit still starts it is the commit's to follow up.
    if (this.auditionFlushing || !this.midiReloadPending || this.isAuditioning()) return;
    this.cancelDebouncedMidiReload();
    this.reloadMidiAndSyncPlayback();
  }

  restoreScoreSnapshot(
    scoreJson: string,
    cursorLocation: CursorLocation | null | undefined,
    playbackTick: number | null | undefined,
    view?: { selectedTrackIndexes?: number[]; viewportScroll?: ViewportScroll | null; beatSelection?: BeatSelectionLocation | null },
  ): void {
    const api = this.api;
    if (!api) return;
    // The score put back holds the links it had; those that waited for a next note are forgotten.
    clearPendingLinks();
    if (view?.viewportScroll) this.pendingViewportScroll = { ...view.viewportScroll };
    else this.saveViewportScroll(true);
    this.prepareViewportPreserveForRender();
    this.pendingCursorLocation = cursorLocation ?? null;
    this.pendingPlaybackTick = typeof playbackTick === 'number' ? playbackTick : null;
    this.pendingBeatSelection = view?.beatSelection ?? null;
    // The selection of the score being replaced names beats that are gone with it.
    this.beatSelectionStart = null;
    this.beatSelectionEnd = null;
    const score = parseScoreJson(scoreJson, api.settings);
    const tick = typeof playbackTick === 'number' && Number.isFinite(playbackTick) ? playbackTick : api.tickPosition;
    loadScoreIntoView(api as unknown as ScoreViewApi, score, buildScoreLoadOptions(score, view?.selectedTrackIndexes, tick));
    this.playerBar?.syncAfterScoreReload(tick);
    this.restoreViewportScroll();
    this.apiVersion += 1;
    this.modelSyncVersion += 1;
    this.onDocumentChanged?.();
  }

  loadRebuiltBarStructure(structure: RebuiltBarStructure): void {
    const api = this.api;
    if (!api) return;
    this.prepareViewportPreserveForRender();
    const trackIndex = this.cursor?.beat.voice.bar.staff.track.index;
    // The view's own score, edited in place, is drawn by the commit that follows every structural
    // edit: one render for the edit instead of two.
    if (structure.score !== api.score) api.renderScore(structure.score, this.getRenderedTrackArrayIndexes());
    this.pendingCursorLocation = structure.cursorLocation;
    this.cursorOverlay = null;
    // The view holds the structure's score from here on: the cursor goes onto it now, so that the
    // commit that follows and the keys typed before the render lands find it there.
    this.placeCursorAtStagedLocation(trackIndex);
    if (this.pendingCursorLocation) {
      this.cursor = null;
      this.selectedBeat = null;
      this.selectedNote = null;
    }
    const start = structure.score.masterBars[structure.cursorLocation.masterBarIndex]?.start;
    if (typeof start === 'number' && Number.isFinite(start)) this.playerBar?.syncAfterScoreReload(start);
  }

  getRenderedTrackArrayIndexes(): number[] {
    const api = this.api;
    const score = api?.score;
    if (!api || !score || score.tracks.length === 0 || api.tracks.length === 0) return [0];
    const positions: number[] = [];
    for (const track of api.tracks) {
      const position = score.tracks.findIndex((t) => t.index === track.index);
      if (position >= 0 && !positions.includes(position)) positions.push(position);
    }
    return positions.length > 0 ? positions : [0];
  }

  bumpModelSyncVersion(): void {
    this.modelSyncVersion += 1;
  }

  // ---- commands -----------------------------------------------------------------------------------

  private commitOpenTextEdit(): void {
    if (this.beatTextEditActive) this.commitBeatTextEdit();
  }

  moveCursorHorizontal(direction: 1 | -1, options: { allowAppendBeat?: boolean } = {}): boolean {
    const cursor = this.cursor;
    if (!cursor) return false;
    const beat = cursor.beat;
    const voice = beat.voice;
    const bar = voice.bar;
    const score = bar.staff.track.score;
    const isLast = bar.masterBar === score.masterBars[score.masterBars.length - 1];
    const blank = isBarBlank(bar);
    const allowAppend = options.allowAppendBeat !== false;
    if (direction > 0 && allowAppend) {
      const moveOnto = (target: Beat) => {
        this.setCursor(target, cursor.stringIndex, undefined, { deferPlaybackSync: true });
        this.commitScoreChange(immediateCommit);
        return true;
      };
      if (blank && isLast) {
        const appended = appendBarAtScoreEnd(beat);
        if (appended) return moveOnto(appended);
        return false;
      }
      if (voice.beats[voice.beats.length - 1] === beat) {
        const appended = (!blank ? appendBlankBeatIfRoom(beat) : undefined) ?? appendBarAtScoreEnd(beat);
        if (appended) return moveOnto(appended);
      }
    }
    const target = neighbourBeat(beat, direction);
    if (!target) return false;
    this.setCursor(target, cursor.stringIndex);
    return true;
  }

  moveCursorVertical(direction: 1 | -1): boolean {
    const cursor = this.cursor;
    if (!cursor) return false;
    const staff = cursor.beat.voice.bar.staff;
    let next: number;
    if (staff.isPercussion) {
      const lines = drumStaffLines(staff);
      if (lines.length === 0) return false;
      let position = lines.indexOf(cursor.stringIndex);
      if (position < 0) position = lines.indexOf(snapToDrumStaffLine(staff, cursor.stringIndex));
      next = lines[Math.min(lines.length - 1, Math.max(0, position - direction))];
    } else {
      next = Math.min(Math.max(1, staff.tuning.length), Math.max(1, cursor.stringIndex + direction));
    }
    if (next === cursor.stringIndex) return false;
    this.setCursor(cursor.beat, next, noteAtCursorPosition(cursor.beat, next));
    return true;
  }

  removeAtCursor(options: { backspace?: boolean } = {}): boolean {
    const cursor = this.cursor;
    if (!cursor) return false;
    this.commitOpenTextEdit();
    const backspace = options.backspace === true;
    const range = this.getBeatSelectionRange();
    if (range) {
      const beats = beatsBetween(range.start, range.end);
      if (beats.length > 0) {
        const before = backspace ? neighbourBeat(range.start, -1) : undefined;
        const indexes = beats.map((b) => b.voice.bar.masterBar.index);
        const staff = range.start.voice.bar.staff;
        clearBeats(beats);
        const landed = removeBeats(beats);
        repairTies(staff, Math.max(0, Math.min(...indexes) - 1), Math.max(...indexes) + 1);
        this.clearBeatSelection();
        const target = before ?? landed;
        if (target) {
          this.setCursor(target, cursor.stringIndex, undefined, { deferPlaybackSync: true });
          this.requestBeatAudition(target);
        }
        this.commitScoreChange(immediateCommit);
        this.selectedNote = null;
        return true;
      }
      this.clearBeatSelection();
    }
    const beat = cursor.beat;
    const voice = beat.voice;
    const index = voice.beats.indexOf(beat);
    const left = backspace ? neighbourBeat(beat, -1) : undefined;
    const removed = removeNoteOrBeat(beat, cursor.stringIndex, findDrumNoteOnStaffLine);
    const beatLeft = removed && !voice.beats.includes(beat);
    if (removed) {
      if (beatLeft) {
        const target = left ?? voice.beats[index] ?? voice.beats[voice.beats.length - 1];
        this.setCursor(target, cursor.stringIndex, undefined, { deferPlaybackSync: true });
        this.requestBeatAudition(target);
        this.commitScoreChange(immediateCommit);
      } else {
        this.requestBeatAudition(beat);
        this.commitScoreChange(debouncedCommit);
      }
      this.selectedNote = null;
    }
    if (!backspace) return removed;
    if (beatLeft) return true;
    return this.moveCursorHorizontal(-1) || removed;
  }

  /**
   * A typed digit, entered at the cursor at once. `at` is when the key was pressed (its event's time
   * stamp): a second digit pressed soon after the first, with the cursor still on the note the first
   * made, makes one fret of the two, however late the page gets to either key.
   */
  beginNumericInput(character: string, at: number = performance.now()): boolean {
    const cursor = this.cursor;
    if (!/^[0-9]$/.test(character) || !cursor) return false;
    this.commitOpenTextEdit();
    if (!staffTakesFrets(cursor.beat.voice.bar.staff)) {
      this.clearInputBuffer();
      return false;
    }
    const place = { beat: cursor.beat, stringIndex: cursor.stringIndex, note: cursor.beat.getNoteOnString(cursor.stringIndex) };
    const digits = digitsAfter(this.digitRun, place, character, at);
    this.clearInputBuffer();
    this.upsertFretAtCursor(clampFret(parseInt(digits, 10)));
    const note = this.cursor === cursor ? cursor.beat.getNoteOnString(cursor.stringIndex) : null;
    if (note && digits.length < DIGIT_RUN_LENGTH) {
      this.digitRun = { beat: cursor.beat, stringIndex: cursor.stringIndex, digits, at, note };
      this.inputBuffer = digits;
    }
    return true;
  }

  /** Ends the fret being typed; its digits are in the model already. */
  flushNumericInput(): void {
    this.clearInputBuffer();
  }

  upsertFretAtCursor(fret: number): boolean {
    const cursor = this.cursor;
    if (!cursor) return false;
    // A staff without tablature has no strings to put a fret on (a piano part read from a file
    // has no tuning, and a fret there would be a pitch near silence).
    if (!staffTakesFrets(cursor.beat.voice.bar.staff)) return false;
    if (!setFretOnString(cursor.beat, cursor.stringIndex, fret)) return false;
    this.selectedNote = cursor.beat.getNoteOnString(cursor.stringIndex);
    this.requestBeatAudition(cursor.beat);
    this.commitScoreChange(debouncedCommit);
    return true;
  }

  adjustDurationAtCursor(key: DurationKey): boolean {
    const cursor = this.cursor;
    if (!cursor) return false;
    const range = this.getBeatSelectionRange();
    const beats = range ? beatsBetween(range.start, range.end) : [cursor.beat];
    const direction = key === 'minus' ? 'longer' : 'shorter';
    let changed = false;
    for (const beat of beats) changed = stepBeatDuration(beat, direction) || changed;
    if (!changed) return false;
    this.selectedNote = noteAtCursorPosition(cursor.beat, cursor.stringIndex) ?? null;
    this.commitScoreChange(debouncedCommit);
    return true;
  }

  applyEditTool(toolId: EditToolId): boolean {
    const cursor = this.cursor;
    if (!cursor) return false;
    const multi = this.hasMultiBeatSelection();
    if (toolId === 'text') {
      if (multi) return false;
      if (this.beatTextEditActive && this.beatTextEditBeatId === cursor.beat.id) return true;
      this.commitOpenTextEdit();
      this.beginBeatTextEdit();
      return true;
    }
    this.commitOpenTextEdit();
    if (multi && multiBeatUnavailableTools.has(toolId)) return false;
    if (cursor.beat.voice.bar.staff.isPercussion && percussionUnavailableTools.has(toolId)) return false;
    const range = this.getBeatSelectionRange();
    const beats = range ? beatsBetween(range.start, range.end) : [cursor.beat];
    if (!applyEditToolToBeats(toolId, beats, cursor.stringIndex, beats.length > 1)) return false;
    this.selectedNote = noteAtCursorPosition(cursor.beat, cursor.stringIndex) ?? null;
    const preset = toolId === 'bend' ? bendRepairCommit : toolId === 'tremoloBar' || toolId === 'repeatOpen' ? immediateCommit : debouncedCommit;
    if (!isDurationToolId(toolId) && toolId !== 'dottedNote') this.requestBeatAudition(cursor.beat);
    this.commitScoreChange(preset);
    return true;
  }

  insertRestBeforeCursor(): boolean {
    const cursor = this.cursor;
    const score = this.api?.score;
    if (!cursor || !score) return false;
    this.commitOpenTextEdit();
    const beat = findBeatById(score, cursor.beat.id) ?? cursor.beat;
    if (!beat.voice.beats.includes(beat)) return false;
    if (!insertRestBefore(beat)) return false;
    this.setCursor(beat, cursor.stringIndex, undefined, { deferPlaybackSync: true });
    this.commitScoreChange(immediateCommit);
    return true;
  }

  insertBarAfterCursor(): boolean {
    const cursor = this.cursor;
    const api = this.api;
    const score = api?.score;
    if (!cursor || !api || !score || score.tracks.length === 0) return false;
    this.commitOpenTextEdit();
    const structure = insertBarAfterBeat(cursor.beat, score, api.settings, cursor.stringIndex);
    if (!structure) return false;
    this.loadRebuiltBarStructure(structure);
    this.commitScoreChange(immediateCommit);
    return true;
  }

  copySelectedBeats(): boolean {
    const cursor = this.cursor;
    if (!cursor) return false;
    this.commitOpenTextEdit();
    const range = this.getBeatSelectionRange();
    const beats = range ? beatsBetween(range.start, range.end) : [cursor.beat];
    if (beats.length === 0) return false;
    const copied = copyBeatsToClipboard(beats);
    if (copied) clearBarClipboard();
    this.syncBarClipboardReady();
    return copied;
  }

  pasteBeatsAtCursor(): boolean {
    const api = this.api;
    const score = api?.score;
    const cursor = this.cursor;
    if (!api || !score || !cursor || !hasBeatClipboard()) return false;
    this.commitOpenTextEdit();
    const range = this.getBeatSelectionRange();
    let structure: RebuiltBarStructure | undefined;
    if (range) {
      const place = removeBeatRange(range.start, range.end);
      structure = place ? pasteBeatClipboard(score, api.settings, place.voice, place.insertIndex, cursor.stringIndex) : undefined;
    } else {
      structure = pasteBeatClipboardBefore(score, api.settings, cursor.beat, cursor.stringIndex);
    }
    if (!structure) return false;
    this.clearBeatSelection();
    this.loadRebuiltBarStructure(structure);
    this.commitScoreChange(immediateCommit);
    return true;
  }

  // ---- bar attributes -----------------------------------------------------------------------------

  private commitAttributeEdit(changed: boolean, options: CommitOptions, audition?: Beat): boolean {
    if (!changed) return false;
    if (audition) this.requestBeatAudition(audition);
    this.commitScoreChange(options);
    return true;
  }

  applyBarTempoToBeat(beat: Beat, change: BarTempoOptions): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(applyBarTempoAtBeat(beat, change), immediateCommit);
  }

  clearBarTempoFromBeat(beat: Beat, change: BarTempoOptions): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(clearBarTempoAtBeat(beat, change), immediateCommit);
  }

  applyBarSizeToBeat(beat: Beat, signature: TimeSignature): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(applyBarSize(beat, signature), immediateCommit);
  }

  clearBarSizeFromBeat(beat: Beat): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(clearBarSize(beat), immediateCommit);
  }

  applyRepeatCloseToBeat(beat: Beat, count: number): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(applyRepeatClose(beat, count), immediateCommit);
  }

  clearRepeatCloseFromBeat(beat: Beat): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(clearRepeatClose(beat), immediateCommit);
  }

  applyAlternateEndingsToBeat(beat: Beat, mask: number): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(applyAlternateEndings(beat, mask), immediateCommit);
  }

  clearAlternateEndingsFromBeat(beat: Beat): boolean {
    this.commitOpenTextEdit();
    return this.commitAttributeEdit(clearAlternateEndings(beat), immediateCommit);
  }

  private refreshSelectedNoteOn(beat: Beat, note?: Note): void {
    const cursor = this.cursor;
    if (!cursor || cursor.beat !== beat) return;
    this.selectedNote = note ?? noteAtCursorPosition(beat, cursor.stringIndex) ?? null;
  }

  applyTrillToNote(beat: Beat, stringIndex: number, config: TrillConfig): boolean {
    this.commitOpenTextEdit();
    if (typeof stringIndex !== 'number') return false;
    const note = noteAtCursorPosition(beat, stringIndex);
    if (!note || !applyTrill(note, config)) return false;
    this.refreshSelectedNoteOn(beat, note);
    return this.commitAttributeEdit(true, immediateCommit, beat);
  }

  clearTrillFromNote(beat: Beat, stringIndex: number): boolean {
    this.commitOpenTextEdit();
    if (typeof stringIndex !== 'number') return false;
    const note = noteAtCursorPosition(beat, stringIndex);
    if (!note || !clearTrill(note)) return false;
    this.refreshSelectedNoteOn(beat, note);
    return this.commitAttributeEdit(true, immediateCommit, beat);
  }

  applyBendTremoloBarConfigToBeat(beat: Beat, stringIndex: number | undefined, config: BendTremoloBarConfig): boolean {
    this.commitOpenTextEdit();
    if (!applyBendTremoloBarConfig(beat, stringIndex, config)) return false;
    this.refreshSelectedNoteOn(beat);
    return this.commitAttributeEdit(true, config.mode === 'bend' ? bendRepairCommit : immediateCommit, beat);
  }

  clearBendTremoloBarFromBeat(request: BendTremoloBarClearRequest): boolean {
    const cursor = this.cursor;
    const score = this.api?.score;
    if (!cursor || !score) return false;
    this.commitOpenTextEdit();
    const beat = findBeatById(score, cursor.beat.id) ?? cursor.beat;
    const kind = request.mode === 'tremoloBar' ? 'tremoloBar' : 'bend';
    if (!clearBendTremoloBar(beat, cursor.stringIndex, request.applyTarget, kind)) return false;
    this.refreshSelectedNoteOn(beat);
    return this.commitAttributeEdit(true, kind === 'bend' ? bendRepairCommit : immediateCommit, beat);
  }

  // ---- bar clipboard ------------------------------------------------------------------------------

  copyBars(request: BarRangeRequest, trackIndex: number | undefined): boolean {
    const score = this.api?.score;
    if (!score) return false;
    this.commitOpenTextEdit();
    const copied = copyBarsToClipboard(score, request, trackIndex);
    if (copied) clearBeatClipboard();
    this.syncBarClipboardReady();
    return copied;
  }

  cutBars(request: BarRangeRequest): boolean {
    const api = this.api;
    const score = api?.score;
    if (!api || !score) return false;
    this.commitOpenTextEdit();
    const structure = cutBarsToClipboard(score, request, api.settings, this.cursor?.stringIndex ?? 1);
    if (!structure) return false;
    clearBeatClipboard();
    this.syncBarClipboardReady();
    this.loadRebuiltBarStructure(structure);
    this.commitScoreChange(immediateCommit);
    return true;
  }

  pasteBars(request: BarRangeRequest): boolean {
    const api = this.api;
    const score = api?.score;
    const cursor = this.cursor;
    if (!api || !score || !cursor) return false;
    this.commitOpenTextEdit();
    const location = locationOfBeat(cursor.beat, cursor.stringIndex);
    const trackIndex = cursor.beat.voice.bar.staff.track.index;
    const structure = pasteBarClipboard(score, request, api.settings, location.masterBarIndex, trackIndex, location.voiceIndex, cursor.stringIndex);
    if (!structure) return false;
    this.loadRebuiltBarStructure(structure);
    this.commitScoreChange(immediateCommit);
    return true;
  }

  emptyBars(request: BarRangeRequest, trackIndex: number | undefined): boolean {
    const score = this.api?.score;
    if (!score) return false;
    this.commitOpenTextEdit();
    if (!clearBarRange(score, request, trackIndex)) return false;
    this.commitScoreChange(immediateCommit);
    return true;
  }
}

export function isRectWithinViewportMargin(
  viewport: Pick<HTMLElement, 'scrollLeft' | 'scrollTop' | 'clientWidth' | 'clientHeight'>,
  rect: { left: number; top: number; width: number; height: number },
  margin = VISIBILITY_MARGIN,
): boolean {
  return (
    rect.left >= viewport.scrollLeft + margin &&
    rect.top >= viewport.scrollTop + margin &&
    rect.left + rect.width <= viewport.scrollLeft + viewport.clientWidth - margin &&
    rect.top + rect.height <= viewport.scrollTop + viewport.clientHeight - margin
  );
}

export function centeredScrollTarget(
  viewport: Pick<HTMLElement, 'clientWidth' | 'clientHeight' | 'scrollWidth' | 'scrollHeight'>,
  rect: { left: number; top: number; width: number; height: number },
): ViewportScroll {
  const clamp = (value: number, max: number) => Math.min(Math.max(0, max), Math.max(0, value));
  return {
    left: clamp(rect.left + rect.width / 2 - viewport.clientWidth / 2, viewport.scrollWidth - viewport.clientWidth),
    top: clamp(rect.top + rect.height / 2 - viewport.clientHeight / 2, viewport.scrollHeight - viewport.clientHeight),
  };
}
