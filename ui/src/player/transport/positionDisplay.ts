// Which bar, beat and time signature the player bar shows for a tick. The beat is the notated
// beat of the voice (eight eighths show 1 to 8), not the metric beat.
import type { midi, model } from '@coderline/alphatab';
import { BEAT_LOOKUP_TICK_TOLERANCE } from '../playerLimits';
import { masterBarPlaybackStart, staffBarAtMasterBar } from '../scoreQueries';

export interface DisplayedPosition {
  masterBarIndex: number;
  bar: number;
  beat: number;
  timeSignature: string;
}

export interface PositionInput {
  score: model.Score;
  tickCache: midi.MidiTickLookup | null;
  tick: number;
  hint: midi.MidiTickLookupFindBeatResult | null;
  playing: boolean;
  shownBar: number;
  shownBeat: number;
}

export interface PositionResult {
  position: DisplayedPosition;
  hint: midi.MidiTickLookupFindBeatResult | null;
}

export const timeSignatureText = (bar: model.MasterBar) => `${bar.timeSignatureNumerator}/${bar.timeSignatureDenominator || 4}`;

export function masterBarIndexAtTick(score: model.Score, tickCache: midi.MidiTickLookup | null, tick: number): number {
  let index = 0;
  for (const bar of score.masterBars) if (masterBarPlaybackStart(bar, tickCache) <= tick) index = bar.index;
  return index;
}

function findBeatLookupAtTick(input: PositionInput): midi.MidiTickLookupFindBeatResult | null {
  if (!input.tickCache) return null;
  try {
    return input.tickCache.findBeat(new Set(input.score.tracks.map((t) => t.index)), input.tick, input.hint);
  } catch {
    return null;
  }
}

function metricBeat(bar: model.MasterBar, offset: number): number {
  const numerator = Math.max(1, bar.timeSignatureNumerator);
  const duration = Math.max(bar.calculateDuration(), 1);
  return Math.min(numerator, Math.floor(Math.max(offset, 0) / Math.max(duration / numerator, 1)) + 1);
}

export function positionOfBeat(beat: model.Beat): DisplayedPosition {
  const bar = beat.voice.bar.masterBar;
  const at = beat.voice.beats.indexOf(beat);
  return {
    masterBarIndex: bar.index,
    bar: bar.index + 1,
    beat: at >= 0 ? at + 1 : metricBeat(bar, beat.playbackStart),
    timeSignature: timeSignatureText(bar),
  };
}

function positionOfBarScan(input: PositionInput, index: number): DisplayedPosition {
  const bar = input.score.masterBars[index];
  return {
    masterBarIndex: index,
    bar: index + 1,
    beat: metricBeat(bar, input.tick - masterBarPlaybackStart(bar, input.tickCache)),
    timeSignature: timeSignatureText(bar),
  };
}

function shownBeat(input: PositionInput): model.Beat | null {
  const staff = input.score.tracks[0]?.staves[0];
  if (!staff) return null;
  const barIndex = Math.min(Math.max(input.shownBar, 1), input.score.masterBars.length) - 1;
  const beats = staffBarAtMasterBar(staff, barIndex)?.voices[0]?.beats ?? [];
  if (beats.length === 0) return null;
  return beats[Math.min(Math.max(input.shownBeat, 1), beats.length) - 1];
}

export function resolvePositionDisplay(input: PositionInput): PositionResult | null {
  if (input.score.masterBars.length === 0) return null;
  const scanned = masterBarIndexAtTick(input.score, input.tickCache, input.tick);
  const lookup = findBeatLookupAtTick(input);
  if (lookup && lookup.beat.voice.bar.masterBar.index < scanned) {
    // alphaTab's lookup can lag a bar behind at bar lines; believe it while playing or when close.
    const trusted = input.playing || Math.abs(lookup.start - input.tick) <= BEAT_LOOKUP_TICK_TOLERANCE;
    return { hint: lookup, position: trusted ? positionOfBeat(lookup.beat) : positionOfBarScan(input, scanned) };
  }
  if (lookup) return { hint: lookup, position: positionOfBeat(lookup.beat) };
  const shown = shownBeat(input);
  if (shown && shown.voice.bar.masterBar.index === scanned) return { hint: input.hint, position: positionOfBeat(shown) };
  return { hint: null, position: positionOfBarScan(input, scanned) };
}
