// Reading and writing the tempo markers of master bars. A marker sits at a ratio 0..1 inside
// its bar; markers closer than the tolerance lie at the same position.
import { model } from '@coderline/alphatab';
import { DEFAULT_TEMPO_BPM, TEMPO_RATIO_TOLERANCE } from '../playerLimits';

type Automation = model.Automation;
type MasterBar = model.MasterBar;
type Beat = model.Beat;

const QUARTER_NOTE_REFERENCE = 2;

export function buildTempoMarker(ratio: number, bpm: number, visible: boolean): Automation {
  return model.Automation.buildTempoAutomation(false, ratio, bpm, QUARTER_NOTE_REFERENCE, visible);
}

function beatLength(beat: Beat): number {
  if (Number.isFinite(beat.playbackDuration) && beat.playbackDuration > 0) return beat.playbackDuration;
  return Number.isFinite(beat.displayDuration) ? beat.displayDuration : 0;
}

/** Ticks before the beat in its voice. */
export function ticksBeforeBeat(beat: Beat): number {
  let ticks = 0;
  for (const other of beat.voice.beats) {
    if (other === beat) break;
    ticks += beatLength(other);
  }
  return ticks;
}

/** The time-signature length of the bar, not the played length of a pickup. */
export function masterBarLength(bar: MasterBar): number {
  const length = bar.calculateDuration(false);
  return Number.isFinite(length) ? length : 0;
}

export function beatRatioInBar(beat: Beat): number {
  const length = masterBarLength(beat.voice.bar.masterBar);
  if (length <= 0) return 0;
  return Math.min(1, Math.max(0, ticksBeforeBeat(beat) / length));
}

function sortedByRatio(bar: MasterBar): Automation[] {
  return [...bar.tempoAutomations].sort((a, b) => a.ratioPosition - b.ratioPosition);
}

/** The score's tempo replaced by every marker of the bars before the index, in stored order. */
function tempoBeforeMasterBar(score: model.Score, index: number): number {
  let tempo = score.tempo;
  for (const bar of score.masterBars.slice(0, index)) for (const marker of bar.tempoAutomations) tempo = marker.value;
  return tempo;
}

/** The tempo in force at the beat; a marker at the beat's own position does not count yet. */
export function tempoAtBeat(beat: Beat): number {
  const bar = beat.voice.bar.masterBar;
  const score = bar.score;
  const ratio = beatRatioInBar(beat);
  let tempo = tempoBeforeMasterBar(score, bar.index);
  for (const marker of sortedByRatio(bar)) if (marker.ratioPosition < ratio - TEMPO_RATIO_TOLERANCE) tempo = marker.value;
  return tempo;
}

/**
 * The tempo shown for a master bar: the tempo in force where its first beat plays, counting the
 * markers at the bar's start (a change written at bar 5's start is bar 5's tempo), not those later in it.
 */
export function tempoAtMasterBar(score: model.Score, index: number): number {
  const bar = score.masterBars[index];
  if (!bar) return score.tempo;
  const firstBeat = score.tracks[0]?.staves[0]?.bars[index]?.voices[0]?.beats[0];
  if (!firstBeat) {
    let tempo = tempoBeforeMasterBar(score, index);
    for (const marker of bar.tempoAutomations) tempo = marker.value;
    return tempo;
  }
  const ratio = beatRatioInBar(firstBeat);
  let tempo = tempoBeforeMasterBar(score, index);
  for (const marker of sortedByRatio(bar)) if (marker.ratioPosition <= ratio + TEMPO_RATIO_TOLERANCE) tempo = marker.value;
  return tempo;
}

export function upsertTempoAutomation(bar: MasterBar, marker: Automation): void {
  const at = bar.tempoAutomations.findIndex((m) => Math.abs(m.ratioPosition - marker.ratioPosition) < TEMPO_RATIO_TOLERANCE);
  if (at >= 0) bar.tempoAutomations[at] = marker;
  else bar.tempoAutomations.push(marker);
  bar.tempoAutomations.sort((a, b) => a.ratioPosition - b.ratioPosition);
}

export function removeTempoAutomationAt(bar: MasterBar, ratio: number): boolean {
  const kept = bar.tempoAutomations.filter((m) => Math.abs(m.ratioPosition - ratio) > TEMPO_RATIO_TOLERANCE);
  const removed = kept.length !== bar.tempoAutomations.length;
  bar.tempoAutomations = kept;
  return removed;
}

const atStart = (m: Automation) => m.ratioPosition < TEMPO_RATIO_TOLERANCE;

/** Writes the initial tempo as a marker at the start; the score finish that follows applies it. */
export function setScoreInitialTempo(score: model.Score, bpm: number): boolean {
  const rounded = Math.round(bpm);
  const first = score.masterBars[0];
  if (!Number.isFinite(rounded) || rounded <= 0 || !first) return false;
  first.tempoAutomations = first.tempoAutomations.filter((m) => !atStart(m));
  upsertTempoAutomation(first, buildTempoMarker(0, rounded, true));
  return true;
}

export function clearScoreInitialTempo(score: model.Score): boolean {
  return setScoreInitialTempo(score, DEFAULT_TEMPO_BPM);
}

export function collapseDuplicateInitialTempos(score: model.Score): boolean {
  const first = score.masterBars[0];
  if (!first) return false;
  const initial = first.tempoAutomations.filter(atStart);
  if (initial.length <= 1) return false;
  const keep = initial.find((m) => m.isVisible) ?? initial[0];
  first.tempoAutomations = first.tempoAutomations.filter((m) => !atStart(m) || m === keep);
  return true;
}
