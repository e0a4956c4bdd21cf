// What the bar rhythm line reads: the bar being edited (else the one playing), out of how many, and
// how well its notes and rests fill it.
import type * as alphaTab from '@coderline/alphatab';
import { formatBeatCount, getBarFillStatus, type BarFillState } from '../../score/editing/modelEdit';

export interface RhythmLineApi {
  readonly score: alphaTab.model.Score | null;
  readonly tracks?: readonly alphaTab.model.Track[];
}

export interface BarRhythmLine {
  bars: string;
  status: BarFillState | 'none';
  beats: string;
}

/** Rounded, at least 0, padded to three digits; longer numbers stay whole. */
export function formatBarNumber(n: number): string {
  const value = Math.max(0, Math.round(Number.isFinite(n) ? n : 0));
  return String(value).padStart(3, '0');
}

export function cursorMasterBarIndex(cursor: { beat: alphaTab.model.Beat } | null | undefined, currentBar: number): number | undefined {
  if (cursor) return cursor.beat.voice.bar.masterBar.index;
  return currentBar > 0 ? currentBar - 1 : undefined;
}

/** The bar at the index on the first staff of the active track, else the first rendered, else the first track. */
export function barOfTrack(api: RhythmLineApi, index: number, activeTrackIndex: number | null): alphaTab.model.Bar | undefined {
  const tracks = api.score?.tracks ?? [];
  const track =
    (activeTrackIndex !== null ? tracks.find((t) => t.index === activeTrackIndex) : undefined) ?? api.tracks?.[0] ?? tracks[0];
  return track?.staves[0]?.bars[index];
}

export function barRhythmLine(
  api: RhythmLineApi | null,
  cursor: { beat: alphaTab.model.Beat } | null | undefined,
  currentBar: number,
  totalBars: number,
  activeTrackIndex: number | null,
): BarRhythmLine | null {
  if (!api || !(totalBars > 0)) return null;
  const index = cursorMasterBarIndex(cursor, currentBar);
  const shown = index !== undefined ? index + 1 : currentBar;
  const bar = index !== undefined ? barOfTrack(api, index, activeTrackIndex) : undefined;
  const bars = `${formatBarNumber(shown)}:${formatBarNumber(totalBars)}`;
  if (!bar) return { bars, status: 'none', beats: '0,000 : 0,000' };
  const fill = getBarFillStatus(bar);
  return { bars, status: fill.status, beats: `${formatBeatCount(fill.usedBeats)} : ${formatBeatCount(fill.totalBeats)}` };
}
