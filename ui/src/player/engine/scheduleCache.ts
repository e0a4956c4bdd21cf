// The tracks' MIDI schedules, built once per version of the score and kept for the next Play.
// A schedule depends on the score object, on what was edited in it since, on the few alphaTab
// settings the MIDI generation reads and on the track's own options; the score's version moves
// on every edit commit, every regeneration of alphaTab's MIDI and every score load, so a
// schedule of an older version is never handed out. While the page is idle after a render or an
// edit, the schedules of the routed tracks are built ahead, so Play only has to send them.
import type { Settings, model } from '@coderline/alphatab';
import {
  generateScoreMidi,
  scheduleFromGeneration,
  type ScoreMidiGeneration,
  type TrackScheduleRequest,
} from '../schedule/buildTrackMidiSchedule';
import type { TrackMidiSchedule } from '../schedule/trackMidiSchedule';

interface CachedGeneration {
  readonly score: model.Score;
  readonly version: number;
  readonly settingsKey: string;
  readonly generation: ScoreMidiGeneration;
  /** Per track and options: the schedule taken from this generation. */
  readonly schedules: Map<string, TrackMidiSchedule>;
}

let scoreVersion = 0;
let cached: CachedGeneration | null = null;
let generations = 0;

/** The score in the view changed (an edit, a MIDI regeneration, a new score): older schedules are void. */
export function noteScoreChanged(): void {
  scoreVersion += 1;
  cached = null;
}

/** How many MIDI generations the cache has run (what a reuse spares). */
export function scheduleGenerationCount(): number {
  return generations;
}

/** The alphaTab settings the MIDI generation reads, as one comparable text. */
function generationSettingsKey(settings: Settings | null): string {
  if (!settings) return '';
  const { notation, player } = settings;
  return JSON.stringify([
    notation.notationMode,
    notation.extendBendArrowsOnTiedNotes,
    notation.transpositionPitches,
    player.playTripletFeel,
    player.slide,
    player.vibrato,
    player.songBookBendDuration,
    player.songBookDipDuration,
  ]);
}

function optionsKey({ trackIndex, transposeOctave = false, includePitchBends = false, withArticulations = true }: TrackScheduleRequest): string {
  return `${trackIndex}:${Number(transposeOctave)}${Number(includePitchBends)}${Number(withArticulations)}`;
}

/** The kept generation when it is of this score as it is now, else null. */
function currentEntry(score: model.Score, settingsKey: string): CachedGeneration | null {
  return cached && cached.score === score && cached.version === scoreVersion && cached.settingsKey === settingsKey ? cached : null;
}

function generationFor(score: model.Score, settings: Settings | null): CachedGeneration {
  const settingsKey = generationSettingsKey(settings);
  const current = currentEntry(score, settingsKey);
  if (current) return current;
  const version = scoreVersion;
  const generation = generateScoreMidi(score, settings);
  generations += 1;
  cached = { score, version, settingsKey, generation, schedules: new Map() };
  return cached;
}

/**
 * The schedules of the requested tracks for the score as it is now: the kept ones where nothing
 * they depend on changed, else built from one (shared) MIDI generation. Callers only read them.
 */
export function schedulesFor(score: model.Score, settings: Settings | null, requests: readonly TrackScheduleRequest[]): TrackMidiSchedule[] {
  if (requests.length === 0) return [];
  const entry = generationFor(score, settings);
  return requests.map((request) => {
    const key = optionsKey(request);
    let schedule = entry.schedules.get(key);
    if (!schedule) {
      const { trackIndex, ...options } = request;
      schedule = scheduleFromGeneration(entry.generation, trackIndex, options);
      entry.schedules.set(key, schedule);
    }
    return schedule;
  });
}

/** Whether the schedule is one kept for the score as it is now. */
export function isCurrentSchedule(score: model.Score, settings: Settings | null, schedule: TrackMidiSchedule): boolean {
  const entry = currentEntry(score, generationSettingsKey(settings));
  if (!entry) return false;
  for (const kept of entry.schedules.values()) if (kept === schedule) return true;
  return false;
}

/** Forgets every kept schedule (a test's fresh start). */
export function resetScheduleCache(): void {
  cached = null;
  generations = 0;
}
