// Tempo changes written at a beat: at once, or in equal steps over the following metric beats.
import type { model } from '@coderline/alphatab';
import { GRADUAL_TEMPO_MAX_STEPS, TEMPO_RATIO_TOLERANCE } from '../playerLimits';
import {
  beatRatioInBar,
  buildTempoMarker,
  clearScoreInitialTempo,
  masterBarLength,
  removeTempoAutomationAt,
  setScoreInitialTempo,
  tempoAtBeat,
  ticksBeforeBeat,
  upsertTempoAutomation,
} from './tempoMarkers';

export interface BarTempoOptions {
  bpm: number;
  mode: 'immediate' | 'gradual';
  gradualBeats: number;
}

export interface TempoStepPosition {
  masterBar: model.MasterBar;
  ratio: number;
}

export function gradualStepCount(gradualBeats: number): number {
  const n = Math.round(gradualBeats);
  return Number.isFinite(n) ? Math.min(GRADUAL_TEMPO_MAX_STEPS, Math.max(1, n)) : 1;
}

function metricBeatLength(bar: model.MasterBar): number {
  return masterBarLength(bar) / Math.max(1, bar.timeSignatureNumerator);
}

/** One position per metric beat after the beat; the walk never passes the score's last bar's end. */
export function gradualTempoSteps(beat: model.Beat, steps: number): TempoStepPosition[] {
  const score = beat.voice.bar.masterBar.score;
  let bar = beat.voice.bar.masterBar;
  let cursor = ticksBeforeBeat(beat);
  const positions: TempoStepPosition[] = [];
  for (let s = 0; s < steps; s++) {
    const length = masterBarLength(bar);
    cursor += metricBeatLength(bar);
    if (cursor >= length - TEMPO_RATIO_TOLERANCE) {
      const next = score.masterBars[bar.index + 1];
      if (next) {
        bar = next;
        cursor = 0;
      } else {
        cursor = length;
      }
    }
    const barLength = masterBarLength(bar);
    const ratio = barLength > 0 ? cursor / barLength : 0;
    const next = score.masterBars[bar.index + 1];
    if (ratio >= 1 - TEMPO_RATIO_TOLERANCE) positions.push(next ? { masterBar: next, ratio: 0 } : { masterBar: bar, ratio: 1 });
    else positions.push({ masterBar: bar, ratio });
  }
  return positions;
}

function isAtScoreStart(beat: model.Beat): boolean {
  return beat.voice.bar.masterBar.index === 0 && beatRatioInBar(beat) < TEMPO_RATIO_TOLERANCE;
}

export function applyBarTempoAtBeat(beat: model.Beat, options: BarTempoOptions): boolean {
  const bpm = Math.round(options.bpm);
  const bar = beat.voice.bar.masterBar;
  if (!Number.isFinite(bpm) || bpm <= 0 || masterBarLength(bar) <= 0) return false;
  if (options.mode !== 'gradual') {
    if (isAtScoreStart(beat)) return setScoreInitialTempo(bar.score, bpm);
    upsertTempoAutomation(bar, buildTempoMarker(beatRatioInBar(beat), bpm, true));
    return true;
  }
  const steps = gradualStepCount(options.gradualBeats);
  const start = tempoAtBeat(beat);
  if (start === bpm) return true;
  gradualTempoSteps(beat, steps).forEach((position, i) => {
    const value = Math.round(start + ((bpm - start) * (i + 1)) / steps);
    upsertTempoAutomation(position.masterBar, buildTempoMarker(position.ratio, value, i === steps - 1));
  });
  return true;
}

export function clearBarTempoAtBeat(beat: model.Beat, options: BarTempoOptions): boolean {
  const bar = beat.voice.bar.masterBar;
  if (options.mode !== 'gradual') {
    if (isAtScoreStart(beat)) return clearScoreInitialTempo(bar.score);
    return removeTempoAutomationAt(bar, beatRatioInBar(beat));
  }
  let removed = false;
  for (const position of gradualTempoSteps(beat, gradualStepCount(options.gradualBeats))) {
    if (removeTempoAutomationAt(position.masterBar, position.ratio)) removed = true;
  }
  return removed;
}
