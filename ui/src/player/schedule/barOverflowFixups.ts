// While the user edits, a staff bar can hold more than its time signature allows; alphaTab still
// starts every bar at its master bar's start, so the surplus would sound into the next bar. For
// playback through alphaTab's own synthesizer these fix-ups keep an overflowing bar within its
// length: notes starting at or past its end are silenced, notes sounding past it are cut there.
// Engine schedules run their own generation and are left alone.

import { midi, type model } from '@coderline/alphatab';

/** A beat within this much of the bar end starts at the end; one longer than its span by less is kept. */
const tickTolerance = 0.5;
/** How far a generated note-on may lie from the score tick of its beat and still match a fix-up. */
const matchToleranceTicks = 8;

type BarFillStatus = 'empty' | 'complete' | 'overflow' | 'incomplete';

export interface NoteFixup {
  onTick: number;
  channel: number;
  noteKey: number;
  kind: 'mute' | 'cap';
  endTick?: number;
}

/** What the fix-ups need of alphaTab's API: the score and its MIDI load. */
export interface MidiLoadingApi {
  score: model.Score | null;
  loadMidiForScore?: () => void;
}

function hasSound(beat: model.Beat): boolean {
  return !beat.isEmpty && (beat.notes.length === 0 || beat.notes.some((n) => n.isVisible));
}

// The score view's fill rule, kept here so the fix-ups judge a bar exactly as the bar ruler shows it.
function getBarFillStatus(bar: model.Bar): BarFillStatus {
  if (!bar.voices.some((v) => v.beats.some(hasSound))) return 'empty';
  const notated = bar.calculateDuration();
  const allowed = bar.masterBar.calculateDuration(false);
  if (!(notated > 0) || !(allowed > 0)) return 'incomplete';
  if (Math.abs(notated - allowed) <= tickTolerance) return 'complete';
  return notated > allowed ? 'overflow' : 'incomplete';
}

/** A rest or a beat with a visible note; empty placeholder beats take no time. */
function isCountedBeat(beat: model.Beat): boolean {
  return hasSound(beat);
}

function beatLength(beat: model.Beat): number {
  for (const value of [beat.playbackDuration, beat.displayDuration]) {
    if (Number.isFinite(value) && value > 0) return value;
  }
  return 0;
}

function barEnd(bar: model.Bar): number {
  return bar.masterBar.start + bar.masterBar.calculateDuration(false);
}

function overflowingBars(score: model.Score): model.Bar[] {
  const bars: model.Bar[] = [];
  for (const track of score.tracks) {
    for (const staff of track.staves) {
      for (const bar of staff.bars) {
        if (getBarFillStatus(bar) === 'overflow') bars.push(bar);
      }
    }
  }
  return bars;
}

interface PlacedBeat {
  beat: model.Beat;
  start: number;
  length: number;
  kind: 'mute' | 'cap' | null;
  /** The span the beat may sound for, when capped. */
  span: number;
}

/** Where each counted beat of the bar starts and whether it is silenced or cut at the bar end. */
function placeBeats(bar: model.Bar): PlacedBeat[] {
  const end = barEnd(bar);
  const placed: PlacedBeat[] = [];
  if (!(bar.masterBar.calculateDuration(false) > 0)) return placed;
  for (const voice of bar.voices) {
    let running = bar.masterBar.start;
    for (const beat of voice.beats) {
      const length = beatLength(beat);
      if (!isCountedBeat(beat) || length <= 0) continue;
      const start = Number.isFinite(beat.absolutePlaybackStart) ? beat.absolutePlaybackStart : running;
      const remaining = end - running;
      let kind: PlacedBeat['kind'] = null;
      let span = length;
      if (start >= end - tickTolerance || remaining <= tickTolerance) kind = 'mute';
      else {
        span = Math.min(length, remaining);
        if (span + tickTolerance < length) kind = 'cap';
      }
      placed.push({ beat, start, length, kind, span });
      // The next beat follows the notated one, not the shortened one.
      running += length;
    }
  }
  return placed;
}

/**
 * Generates alphaTab's MIDI with the beats of overflowing bars shortened to the bar, and puts
 * their durations back afterwards, also when the generation fails.
 */
export function loadMidiWithBarOverflowFixups(api: MidiLoadingApi): void {
  const score = api.score;
  if (!score || typeof api.loadMidiForScore !== 'function') return;
  const bars = overflowingBars(score);
  if (bars.length === 0) {
    api.loadMidiForScore();
    return;
  }
  const saved = new Map<model.Beat, number>();
  for (const bar of bars) {
    for (const voice of bar.voices) {
      for (const beat of voice.beats) if (isCountedBeat(beat)) saved.set(beat, beat.playbackDuration);
    }
  }
  try {
    for (const bar of bars) {
      for (const placed of placeBeats(bar)) {
        if (placed.kind === 'mute') placed.beat.playbackDuration = 0;
        else if (placed.kind === 'cap') placed.beat.playbackDuration = placed.span;
      }
    }
    api.loadMidiForScore();
  } finally {
    for (const [beat, duration] of saved) beat.playbackDuration = duration;
  }
}

/** The sounding key of a note: its real value, else its string's tuning plus the fret. */
function noteKeyOf(note: model.Note, staff: model.Staff): number | null {
  const real = note.realValue;
  if (typeof real === 'number' && Number.isFinite(real)) return real;
  const tunings: readonly number[] = staff.tuning ?? [];
  if (!tunings.some((t) => typeof t === 'number')) return null;
  let index = Math.max(0, tunings.length - note.string);
  if (index >= tunings.length) index = tunings.length - 1;
  const open = tunings[index];
  return typeof open === 'number' && Number.isFinite(open) ? open + note.fret : null;
}

function trackChannels(track: model.Track): number[] {
  const channels: number[] = [];
  for (const c of [track.playbackInfo.primaryChannel, track.playbackInfo.secondaryChannel]) {
    if (Number.isFinite(c) && !channels.includes(c)) channels.push(c);
  }
  return channels;
}

function mergeFixup(fixups: NoteFixup[], next: NoteFixup): void {
  const same = fixups.find((f) => f.onTick === next.onTick && f.channel === next.channel && f.noteKey === next.noteKey);
  if (!same) {
    fixups.push(next);
    return;
  }
  if (next.kind === 'mute') {
    same.kind = 'mute';
    delete same.endTick;
  } else if (same.kind !== 'mute') {
    same.kind = 'cap';
    same.endTick = Math.min(same.endTick ?? Infinity, next.endTick ?? Infinity);
  }
}

export function collectOverflowNoteFixups(score: model.Score): NoteFixup[] {
  const fixups: NoteFixup[] = [];
  for (const track of score.tracks) {
    const channels = trackChannels(track);
    if (channels.length === 0) continue;
    for (const staff of track.staves) {
      for (const bar of staff.bars) {
        if (getBarFillStatus(bar) !== 'overflow') continue;
        for (const placed of placeBeats(bar)) {
          if (!placed.kind) continue;
          for (const note of placed.beat.notes) {
            if (!note.isVisible || note.isTieDestination) continue;
            const noteKey = noteKeyOf(note, staff);
            if (noteKey === null) continue;
            for (const channel of channels) {
              mergeFixup(fixups, {
                onTick: placed.start,
                channel,
                noteKey,
                kind: placed.kind,
                ...(placed.kind === 'cap' ? { endTick: placed.start + placed.span } : {}),
              });
            }
          }
        }
      }
    }
  }
  return fixups;
}

function overflowBarEnds(score: model.Score): number[] {
  const ends = new Set<number>();
  for (const bar of overflowingBars(score)) ends.add(barEnd(bar));
  return [...ends].sort((a, b) => a - b);
}

// Note-offs before everything else at a tick, so a stopped note is free for the next; note-ons last,
// so program and controller changes of that tick are in place before a note sounds.
function eventRank(e: midi.MidiEvent): number {
  if (e instanceof midi.NoteOffEvent) return 0;
  return e instanceof midi.NoteOnEvent ? 2 : 1;
}

function sortEvents(events: midi.MidiEvent[]): midi.MidiEvent[] {
  return events
    .map((e, i) => ({ e, i, r: eventRank(e) }))
    .sort((a, b) => a.e.tick - b.e.tick || a.r - b.r || a.i - b.i)
    .map((x) => x.e);
}

interface OpenNote {
  onTick: number;
  track: number;
  channel: number;
  key: number;
  suppressed: boolean;
}

/** Rewrites one MIDI track's events: drops, caps and stops notes as the fix-ups and bar ends say. */
export function rewriteTrackEventsForOverflow(
  events: readonly midi.MidiEvent[],
  fixups: readonly NoteFixup[],
  barEnds: readonly number[],
  tickShift: number,
): midi.MidiEvent[] {
  const out: midi.MidiEvent[] = [];
  const open = new Map<string, OpenNote[]>();
  const used = new Set<NoteFixup>();
  const byNote = new Map<string, NoteFixup[]>();
  for (const f of fixups) {
    const k = `${f.channel}:${f.noteKey}`;
    byNote.set(k, [...(byNote.get(k) ?? []), f]);
  }
  let nextEnd = 0;
  const passBarEndsUpTo = (tick: number) => {
    while (nextEnd < barEnds.length && barEnds[nextEnd] <= tick) {
      const end = barEnds[nextEnd];
      for (const stack of open.values()) {
        for (const n of stack) {
          if (n.suppressed || n.onTick >= end) continue;
          out.push(new midi.NoteOffEvent(n.track, end, n.channel, n.key, 0));
          n.suppressed = true;
        }
      }
      nextEnd += 1;
    }
  };
  const openNote = (e: midi.NoteEvent, suppressed: boolean) => {
    const k = `${e.channel}:${e.noteKey}`;
    const stack = open.get(k) ?? [];
    stack.push({ onTick: e.tick, track: e.track, channel: e.channel, key: e.noteKey, suppressed });
    open.set(k, stack);
  };
  const near = (f: NoteFixup, tick: number) =>
    Math.abs(f.onTick - (tick + tickShift)) <= matchToleranceTicks ||
    (tickShift !== 0 && Math.abs(f.onTick - tick) <= matchToleranceTicks);

  for (const e of sortEvents([...events])) {
    passBarEndsUpTo(e.tick);
    if (!(e instanceof midi.NoteOnEvent) && !(e instanceof midi.NoteOffEvent)) {
      out.push(e);
      continue;
    }
    const k = `${e.channel}:${e.noteKey}`;
    if (e instanceof midi.NoteOnEvent && e.noteVelocity > 0) {
      const fixup = byNote.get(k)?.find((f) => !used.has(f) && near(f, e.tick));
      if (fixup) used.add(fixup);
      if (fixup?.kind === 'mute') {
        openNote(e, true);
      } else if (fixup?.kind === 'cap' && fixup.endTick !== undefined) {
        out.push(e);
        const off = Math.max(e.tick, Math.round(fixup.endTick - tickShift));
        out.push(new midi.NoteOffEvent(e.track, off, e.channel, e.noteKey, 0));
        openNote(e, true);
      } else {
        out.push(e);
        openNote(e, false);
      }
      continue;
    }
    // A note-off, or a note-on of velocity 0 acting as one: its note's own end, unless a fix-up
    // already ended that note.
    const note = open.get(k)?.pop();
    if (note && note.suppressed && e.tick > note.onTick) continue;
    out.push(e);
  }
  passBarEndsUpTo(Infinity);
  return sortEvents(out);
}

/** Rewrites every track of the MIDI file alphaTab announces on its MIDI load, in place. */
export function applyBarOverflowToMidiEvents(score: model.Score | null, midiFile: midi.MidiFile): void {
  if (!score) return;
  const fixups = collectOverflowNoteFixups(score);
  const ends = overflowBarEnds(score);
  if (fixups.length === 0 && ends.length === 0) return;
  const shift = Number.isFinite(midiFile.tickShift) ? midiFile.tickShift : 0;
  const shiftedEnds = [...new Set(ends.map((end) => Math.round(end - shift)))].sort((a, b) => a - b);
  for (const track of midiFile.tracks) {
    const rewritten = rewriteTrackEventsForOverflow(track.events, fixups, shiftedEnds, shift);
    // A loop, not a spread: a long song has more events than a call may take arguments.
    track.events.length = 0;
    for (const e of rewritten) track.events.push(e);
  }
}
