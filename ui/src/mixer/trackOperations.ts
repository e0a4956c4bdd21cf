// The track list's operations that change the score itself. Each edits the alphaTab model, passes
// the score through alphaTab's JSON converter and loads it again, so that alphaTab re-renders and
// regenerates its MIDI; the track list re-syncs from the loaded score.
import { model } from '@coderline/alphatab';
import { trackUsageEvent } from '../app/analytics/usageAnalytics';
import type { TrackFxSnapshot } from './TrackFxPanelStore';
import type { TrackListStore } from './TrackListStore';
import { PLAYER_PLAYING, type Score, type Track, type TrackListApi } from './trackListApi';
import { cloneScore, createEmptyScore, ensureFirstMasterBar, finishScore } from '../score/scoreModel';
import { loadWithoutOwnMidi } from '../score/scoreView';
import {
  createEmptyBeat,
  renumberDuplicatedTrackIds,
  scoreFromJsonObject,
  scoreToJsonObject,
} from './trackScoreFunctions';
import { applyStaffTuning } from './stringTuning';
import { assignTrackMidiChannels } from '../score/editing/drums';

export interface TrackInstrumentSettings {
  name: string;
  trackColor: string;
  midiProgram: number;
  isPercussion: boolean;
  tuningNotes: number[];
  stringTuningName: string;
  adaptFingering: boolean;
}

export interface NewTrackSettings {
  name: string;
  trackColor: string;
  midiProgram: number;
  isPercussion: boolean;
  tuningNotes: number[];
  stringTuningName: string;
  instrumentType?: string;
}

const PERCUSSION_BANK = 128;
const SHORT_NAME_LENGTH = 5;
const UNTITLED = 'Untitled';

const shortNameOf = (name: string) => name.slice(0, SHORT_NAME_LENGTH);

function attachedScore(store: TrackListStore): { api: TrackListApi; score: Score } | null {
  const api = store.api;
  return api && api.score ? { api, score: api.score } : null;
}

/** Loads a rebuilt score rendering one track, then re-syncs once alphaTab has taken it. */
export function loadRebuiltScore(store: TrackListStore, api: TrackListApi, score: Score, renderIndex: number, tick: number): void {
  for (const track of score.tracks) assignTrackMidiChannels(track, score);
  // The MIDI is generated once below (the reloader), not also by alphaTab within the load.
  loadWithoutOwnMidi(api, score, renderIndex >= 0 && renderIndex < score.tracks.length ? [renderIndex] : []);
  store.notifyDocumentChanged();
  queueMicrotask(() => {
    if (store.api !== api) return;
    api.tickPosition = tick;
    store.syncFromApi(api);
    store.midiReloader(api);
    api.updateSyncPoints();
    queueMicrotask(() => {
      if (store.api === api) api.tickPosition = tick;
    });
  });
}

export function setTrackName(store: TrackListStore, index: number, name: string): void {
  const trimmed = name.trim();
  if (trimmed === '') return;
  store.renameItem(index, trimmed);
  store.sendRemoteAction('setTrackName', { trackIndex: index, value: trimmed });
  const track = store.getApiTrack(index);
  if (!track || !store.api) return;
  track.name = trimmed;
  track.shortName = shortNameOf(trimmed);
  store.notifyDocumentChanged();
}

function applyInstrument(track: Track, settings: { name: string; trackColor: string; midiProgram: number; isPercussion: boolean }): void {
  const name = settings.name.trim() || track.name;
  track.name = name;
  track.shortName = shortNameOf(name);
  track.color = model.Color.fromJson(settings.trackColor) ?? track.color;
  track.playbackInfo.program = settings.midiProgram;
  track.playbackInfo.bank = settings.isPercussion ? PERCUSSION_BANK : 0;
}

export function updateTrackInstrumentSettings(store: TrackListStore, index: number, settings: TrackInstrumentSettings): void {
  const target = attachedScore(store);
  const track = store.getApiTrack(index);
  if (!target || !track) return;
  const { api, score } = target;
  const wasPlaying = api.playerState === PLAYER_PLAYING;
  const tick = api.tickPosition;
  if (wasPlaying) api.pause();
  applyInstrument(track, settings);
  for (const staff of track.staves) {
    staff.isPercussion = settings.isPercussion;
    applyStaffTuning(staff, settings.tuningNotes, settings.stringTuningName, settings.adaptFingering);
  }
  assignTrackMidiChannels(track, score);
  track.finish(api.settings, new Map());
  finishScore(score, api.settings);
  const position = score.tracks.indexOf(track);
  loadRebuiltScore(store, api, scoreFromJsonObject(scoreToJsonObject(score), api.settings), position, tick);
  if (wasPlaying) {
    queueMicrotask(() => {
      if (store.api === api) api.play();
    });
  }
}

export function addTrack(store: TrackListStore, settings: NewTrackSettings): void {
  const target = attachedScore(store);
  if (!target) return;
  const { api, score } = target;
  store.enableEditToolsForTrackSetup();
  const track = new model.Track();
  track.name = settings.name.trim();
  applyInstrument(track, settings);
  const staff = new model.Staff();
  staff.isPercussion = settings.isPercussion;
  if (!settings.isPercussion) applyStaffTuning(staff, settings.tuningNotes, settings.stringTuningName, false);
  track.addStaff(staff);
  ensureFirstMasterBar(score, api.settings);
  for (let i = 0; i < score.masterBars.length; i += 1) {
    const bar = new model.Bar();
    staff.addBar(bar);
    for (let v = 0; v < 2; v += 1) {
      const voice = new model.Voice();
      bar.addVoice(voice);
      voice.addBeat(createEmptyBeat());
    }
  }
  score.addTrack(track);
  assignTrackMidiChannels(track, score);
  track.finish(api.settings, new Map());
  const rebuilt = scoreFromJsonObject(scoreToJsonObject(score), api.settings);
  loadRebuiltScore(store, api, rebuilt, rebuilt.tracks.length - 1, api.tickPosition);
  trackUsageEvent('track_added', { instrument_type: settings.instrumentType ?? (settings.isPercussion ? 'drums' : 'pitched') });
}

interface ReorderSnapshot {
  scoreJson: Record<string, unknown>;
  renderIndex: number;
  trackFx: TrackFxSnapshot | null;
}

/** Moves, duplicates and deletes are one "score" step that restores the score and the chains together. */
function recordReorder(store: TrackListStore, api: TrackListApi, change: () => void): void {
  const capture = (): ReorderSnapshot => ({
    scoreJson: api.score ? scoreToJsonObject(api.score) : {},
    renderIndex: store.primarySelectedTrackIndex ?? 0,
    trackFx: store.trackFx?.getSnapshot() ?? null,
  });
  const restore = (snapshot: ReorderSnapshot) => {
    if (store.api !== api) return;
    const score = scoreFromJsonObject(snapshot.scoreJson, api.settings);
    loadRebuiltScore(store, api, score, snapshot.renderIndex, api.tickPosition);
    if (snapshot.trackFx) store.trackFx?.applySnapshot(snapshot.trackFx);
  };
  if (store.undoRecorder) store.undoRecorder.recordScoreStep(capture, restore, change);
  else change();
}

export function moveTrack(store: TrackListStore, from: number, to: number): void {
  const target = attachedScore(store);
  if (!target) {
    store.sendRemoteAction('moveTrack', { fromArrayIndex: from, toArrayIndex: to });
    return;
  }
  const { api, score } = target;
  const count = score.tracks.length;
  if (from === to || from < 0 || to < 0 || from >= count || to >= count) return;
  recordReorder(store, api, () => {
    const [moved] = score.tracks.splice(from, 1);
    score.tracks.splice(to, 0, moved);
    score.tracks.forEach((t, i) => {
      t.index = i;
    });
    finishScore(score, api.settings);
    loadRebuiltScore(store, api, cloneScore(score, api.settings), to, api.tickPosition);
    store.trackFxRemapAfterMove?.(from, to);
  });
}

export function duplicateTrack(store: TrackListStore, index: number): void {
  const target = attachedScore(store);
  if (!target) {
    store.sendRemoteAction('duplicateTrack', { trackIndex: index });
    return;
  }
  const { api, score } = target;
  const position = score.tracks.findIndex((t) => t.index === index);
  if (position < 0) return;
  recordReorder(store, api, () => {
    const json = scoreToJsonObject(score);
    const tracks = json.tracks as Array<Record<string, unknown>>;
    const copy = structuredClone(tracks[position]);
    renumberDuplicatedTrackIds(copy, tracks);
    tracks.splice(position + 1, 0, copy);
    const rebuilt = scoreFromJsonObject(json, api.settings);
    store.trackFx?.remapAfterDuplicate?.(index);
    loadRebuiltScore(store, api, rebuilt, position + 1, api.tickPosition);
  });
}

export function deleteTrack(store: TrackListStore, index: number): void {
  const target = attachedScore(store);
  if (!target) {
    store.sendRemoteAction('deleteTrack', { trackIndex: index });
    return;
  }
  const { api, score } = target;
  const position = score.tracks.findIndex((t) => t.index === index);
  if (position < 0) return;
  recordReorder(store, api, () => {
    const json = scoreToJsonObject(score);
    const tracks = json.tracks as unknown[];
    tracks.splice(position, 1);
    store.trackFx?.remapAfterDelete?.(index);
    if (tracks.length > 0) {
      loadRebuiltScore(store, api, scoreFromJsonObject(json, api.settings), Math.min(position, tracks.length - 1), api.tickPosition);
      return;
    }
    api.stop();
    const empty = createEmptyScore(api.settings, score.title.trim() || UNTITLED);
    loadWithoutOwnMidi(api, empty, []);
    store.notifyDocumentChanged();
    queueMicrotask(() => {
      if (store.api !== api) return;
      api.tickPosition = 0;
      store.syncFromApi(api);
      store.midiReloader(api);
      api.updateSyncPoints();
    });
  });
}

function isAudible(beat: model.Beat): boolean {
  if (beat.isRest) return false;
  return beat.notes.some(
    (n) => n.isVisible && (n.percussionArticulation >= 0 || (n.string >= 0 && n.fret >= 0) || (n.string < 0 && n.octave >= 0 && n.tone >= 0)),
  );
}

export function isTrackBarEmpty(store: TrackListStore, index: number, barNumber: number): boolean {
  const track = store.getApiTrack(index);
  const score = store.api?.score;
  if (!track || !score || !Number.isInteger(barNumber) || barNumber < 1 || barNumber > score.masterBars.length) return false;
  let examined = false;
  for (const staff of track.staves) {
    const bar = staff.bars[barNumber - 1] ?? staff.bars.find((b) => b.masterBar?.index === barNumber - 1);
    if (!bar) continue;
    examined = true;
    if (bar.voices.some((v) => v.beats.some(isAudible))) return false;
  }
  return examined;
}
