// One track's MIDI schedule for the engine: its note and bend events in play order with an
// articulation per note-on, the score's tempo curve and the metronome beat grid. It runs its own
// MIDI generation (alphaTab's loaded MIDI carries the bar-overflow fix-ups, schedules do not).

import { midi, type model, type Settings } from '@coderline/alphatab';
import { createArticulationResolver, type ArticulationResolver } from './articulation';
import {
  MidiStatus,
  type BeatGrid,
  type TempoCurve,
  type TrackMidiEventInput,
  type TrackMidiSchedule,
} from './trackMidiSchedule';

/** One MIDI generation of a whole score; every track's schedule can be taken from it. */
export interface ScoreMidiGeneration {
  readonly score: model.Score;
  readonly midiFile: midi.MidiFile;
  readonly generator: midi.MidiFileGenerator;
  /** All events of the file in file order. */
  readonly events: readonly midi.MidiEvent[];
  /** The same events split by track, in file order, so each schedule reads only its own. */
  readonly eventsByTrack: ReadonlyMap<number, readonly midi.MidiEvent[]>;
  readonly tempoCurve: TempoCurve;
  readonly beatGrid: BeatGrid;
}

export interface TrackScheduleOptions {
  /** Plays every key an octave higher (capped at 127), for instruments that sound an octave low. */
  transposeOctave?: boolean;
  includePitchBends?: boolean;
  withArticulations?: boolean;
}

function fileEvents(file: midi.MidiFile): midi.MidiEvent[] {
  if (file.tracks.length === 1) return file.tracks[0].events;
  // Array.prototype.sort is stable, so events of one tick keep their track-by-track order.
  return file.tracks.flatMap((t) => t.events).sort((a, b) => a.tick - b.tick);
}

/** The nearest whole tick, never before the start. */
export function wholeTick(tick: number): number {
  return Number.isFinite(tick) ? Math.max(0, Math.round(tick)) : 0;
}

function buildTempoCurve(events: readonly midi.MidiEvent[], scoreTempo: number): TempoCurve {
  const ticks: number[] = [];
  const values: number[] = [];
  for (const e of events) {
    if (!(e instanceof midi.TempoChangeEvent)) continue;
    const value = Math.round(e.beatsPerMinute * 1000);
    // A tempo automation placed part-way through a beat lands between ticks; the engine counts
    // whole ticks. Rounding keeps the changes in order, and two that meet on one tick keep the later.
    const tick = wholeTick(e.tick);
    const last = values.length - 1;
    if (last >= 0 && values[last] === value) continue;
    if (last >= 0 && ticks[last] === tick) values[last] = value;
    else {
      ticks.push(tick);
      values.push(value);
    }
  }
  if (ticks.length === 0 || ticks[0] !== 0) {
    ticks.unshift(0);
    values.unshift(Math.round(scoreTempo * 1000));
  }
  return { tickPositions: ticks, tempoMilliBpms: values };
}

function buildBeatGrid(events: readonly midi.MidiEvent[], division: number): BeatGrid {
  const grid: BeatGrid = { startTicks: [], ticksPerBeat: [], beatsPerBar: [] };
  for (const e of events) {
    if (!(e instanceof midi.TimeSignatureEvent)) continue;
    const ticksPerBeat = Math.round((division * 4) / 2 ** e.denominatorIndex);
    const beatsPerBar = Math.max(1, e.numerator);
    if (!Number.isFinite(ticksPerBeat) || ticksPerBeat <= 0) continue;
    const last = grid.startTicks.length - 1;
    if (last >= 0 && grid.ticksPerBeat[last] === ticksPerBeat && grid.beatsPerBar[last] === beatsPerBar) continue;
    const tick = wholeTick(e.tick);
    if (last >= 0 && grid.startTicks[last] === tick) {
      grid.ticksPerBeat[last] = ticksPerBeat;
      grid.beatsPerBar[last] = beatsPerBar;
    } else {
      grid.startTicks.push(tick);
      grid.ticksPerBeat.push(ticksPerBeat);
      grid.beatsPerBar.push(beatsPerBar);
    }
  }
  if (grid.startTicks.length === 0 || grid.startTicks[0] !== 0) {
    grid.startTicks.unshift(0);
    grid.ticksPerBeat.unshift(division);
    grid.beatsPerBar.unshift(4);
  }
  return grid;
}

export function generateScoreMidi(score: model.Score, settings: Settings | null): ScoreMidiGeneration {
  const midiFile = new midi.MidiFile();
  const handler = new midi.AlphaSynthMidiFileHandler(midiFile);
  const generator = new midi.MidiFileGenerator(score, settings, handler);
  generator.generate();
  const events = fileEvents(midiFile);
  const eventsByTrack = new Map<number, midi.MidiEvent[]>();
  for (const e of events) {
    let list = eventsByTrack.get(e.track);
    if (!list) eventsByTrack.set(e.track, (list = []));
    list.push(e);
  }
  return {
    score,
    midiFile,
    generator,
    events,
    eventsByTrack,
    tempoCurve: buildTempoCurve(events, score.tempo),
    beatGrid: buildBeatGrid(events, midiFile.division),
  };
}

function isNoteOff(e: TrackMidiEventInput): boolean {
  return e.status === MidiStatus.NoteOff || (e.status === MidiStatus.NoteOn && e.data2 === 0);
}

// At one tick: note-offs first, so a repeated key is released before it sounds again; bends before
// note-ons, so a note starts at its bent pitch.
function rank(e: TrackMidiEventInput): number {
  if (isNoteOff(e)) return 0;
  return e.status === MidiStatus.PitchBend ? 1 : 2;
}

function playOrder(events: TrackMidiEventInput[]): TrackMidiEventInput[] {
  return events
    .map((e, i) => ({ e, i, r: rank(e) }))
    .sort((a, b) => a.e.tickPosition - b.e.tickPosition || a.r - b.r || a.i - b.i)
    .map((x) => x.e);
}

/**
 * The engine schedules by tick and may take a note-off and a note-on of one key at one tick in
 * either order; ending the old note a tick early keeps the new one from being cut at once.
 */
function orderEvents(selected: TrackMidiEventInput[]): TrackMidiEventInput[] {
  let events = playOrder(selected);
  const onKeys = new Map<number, Set<number>>();
  for (const e of events) {
    if (e.status !== MidiStatus.NoteOn || e.data2 <= 0) continue;
    let keys = onKeys.get(e.tickPosition);
    if (!keys) onKeys.set(e.tickPosition, (keys = new Set()));
    keys.add(e.data1);
  }
  let moved = false;
  for (const e of events) {
    if (!isNoteOff(e) || e.tickPosition <= 0 || !onKeys.get(e.tickPosition)?.has(e.data1)) continue;
    e.tickPosition -= 1;
    moved = true;
  }
  if (moved) events = playOrder(events);
  events.forEach((e, i) => {
    e.sequence = i;
  });
  return events;
}

function event(
  tickPosition: number,
  status: number,
  channel: number,
  data1: number,
  data2: number,
  articulation: number,
): TrackMidiEventInput {
  return { tickPosition, status, channel, data1, data2, articulation, sequence: 0 };
}

export function scheduleFromGeneration(
  generation: ScoreMidiGeneration,
  trackIndex: number,
  { transposeOctave = false, includePitchBends = false, withArticulations = true }: TrackScheduleOptions = {},
): TrackMidiSchedule {
  const track = generation.score.tracks[trackIndex];
  const primary = track?.playbackInfo.primaryChannel ?? 0;
  const resolve: ArticulationResolver | null =
    withArticulations && track ? createArticulationResolver(generation.generator, trackIndex) : null;
  const selected: TrackMidiEventInput[] = [];
  let lastBend: number | null = null;
  for (const e of (track && generation.eventsByTrack.get(trackIndex)) || []) {
    const isNote = e instanceof midi.NoteOnEvent || e instanceof midi.NoteOffEvent;
    const isBend = e instanceof midi.PitchBendEvent || e instanceof midi.NoteBendEvent;
    if (!isNote && !(isBend && includePitchBends)) continue;
    const channel = (e as midi.NoteEvent | midi.PitchBendEvent | midi.NoteBendEvent).channel;
    // Without bends the secondary channel's events (alphaTab's bent notes) are left out.
    if (channel !== primary && !includePitchBends) continue;
    const tick = wholeTick(e.tick);
    if (e instanceof midi.PitchBendEvent || e instanceof midi.NoteBendEvent) {
      // Per-note bends are 32-bit; the engine takes the channel bend's 14 bits.
      const value = e instanceof midi.NoteBendEvent ? e.value >>> 18 : e.value;
      if (value === lastBend) continue;
      lastBend = value;
      selected.push(event(tick, MidiStatus.PitchBend, primary, value & 127, (value >> 7) & 127, 0));
      continue;
    }
    const note = e as midi.NoteEvent;
    const key = transposeOctave ? Math.min(127, note.noteKey + 12) : note.noteKey;
    if (e instanceof midi.NoteOnEvent) {
      const articulation = resolve ? resolve(note.noteKey, tick) : 0;
      selected.push(event(tick, MidiStatus.NoteOn, primary, key, note.noteVelocity, articulation));
    } else {
      selected.push(event(tick, MidiStatus.NoteOff, primary, key, note.noteVelocity, 0));
    }
  }
  return {
    events: orderEvents(selected),
    ticksPerQuarter: generation.midiFile.division,
    tempoBpm: generation.score.tempo,
    tempoCurve: { tickPositions: [...generation.tempoCurve.tickPositions], tempoMilliBpms: [...generation.tempoCurve.tempoMilliBpms] },
    beatGrid: {
      startTicks: [...generation.beatGrid.startTicks],
      ticksPerBeat: [...generation.beatGrid.ticksPerBeat],
      beatsPerBar: [...generation.beatGrid.beatsPerBar],
    },
  };
}

export function buildTrackMidiSchedule(
  score: model.Score,
  settings: Settings | null,
  trackIndex: number,
  transposeOctave = false,
  includePitchBends = false,
  withArticulations = true,
): TrackMidiSchedule {
  return scheduleFromGeneration(generateScoreMidi(score, settings), trackIndex, {
    transposeOctave,
    includePitchBends,
    withArticulations,
  });
}

export interface TrackScheduleRequest extends TrackScheduleOptions {
  trackIndex: number;
}

/** The schedules of several tracks from one shared generation: the same events as one generation per track. */
export function buildTrackMidiSchedules(
  score: model.Score,
  settings: Settings | null,
  requests: readonly TrackScheduleRequest[],
): TrackMidiSchedule[] {
  if (requests.length === 0) return [];
  const generation = generateScoreMidi(score, settings);
  return requests.map(({ trackIndex, ...options }) => scheduleFromGeneration(generation, trackIndex, options));
}
