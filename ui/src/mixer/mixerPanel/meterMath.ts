// What the mixer's meters show: a strip's level after volume, mute and solo, the master level as
// the quadratic mean of the sounding tracks per side, and which segments of a column are lit.

export const STRIP_METER_SEGMENTS = 61;
export const MASTER_METER_SEGMENTS = 72;
export const RED_SEGMENTS = 2;
export const YELLOW_SEGMENTS = 6;
export const FULL_SCALE_TRACK_VOLUME = 16;
export const SEGMENT_COLORS = { red: '#e25c5c', yellow: '#f2b544', green: '#4caf7d', unlit: '#0d0d0e' } as const;
export const METER_SCALE_LABELS = ['inf', '-0-', '-6-', '-12-', '-18-', '-24-', '-30-', '-36-', '-42-', '-48-'] as const;

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Number.isFinite(x) ? x : lo));

export interface MeteredTrack {
  index: number;
  isMute: boolean;
  isSolo: boolean;
  volume: number;
  balance: number;
}

/** The level a track's strip shows: its meter level scaled by its volume up to unity, 0 when muted or soloed away. */
export function trackStripLevel(track: MeteredTrack, level: number | undefined, anySolo: boolean): number {
  if (track.isMute || (anySolo && !track.isSolo)) return 0;
  return (level ?? 0) * Math.min(1, track.volume / FULL_SCALE_TRACK_VOLUME);
}

export function balanceToStereoGains(balance: number): { left: number; right: number } {
  const e = clamp(balance / 16, 0, 1) * 2 - 1;
  return { left: e > 0 ? 1 - e : 1, right: e < 0 ? 1 + e : 1 };
}

export function masterMeterLevels(
  tracks: readonly MeteredTrack[],
  levelOf: (index: number) => number | undefined,
  masterVolume: number,
): { left: number; right: number } {
  const anySolo = tracks.some((t) => t.isSolo);
  let sumL = 0;
  let sumR = 0;
  let countL = 0;
  let countR = 0;
  for (const track of tracks) {
    const c = trackStripLevel(track, levelOf(track.index), anySolo);
    const { left, right } = balanceToStereoGains(track.balance);
    const l = c * left;
    const r = c * right;
    sumL += l * l;
    sumR += r * r;
    if (l > 0) countL += 1;
    if (r > 0) countR += 1;
  }
  const m = clamp(masterVolume, 0, 1);
  return {
    left: clamp(Math.sqrt(sumL / Math.max(1, countL)) * m, 0, 1),
    right: clamp(Math.sqrt(sumR / Math.max(1, countR)) * m, 0, 1),
  };
}

export type SegmentColor = keyof typeof SEGMENT_COLORS;

/** Segment colours from the top: lit from the bottom up, the top two red, the next six yellow. */
export function meterSegments(count: number, level: number): SegmentColor[] {
  const lit = Math.min(count, Math.round(clamp(level, 0, 1) * count));
  return Array.from({ length: count }, (_, s) => {
    if (s < count - lit) return 'unlit';
    if (s < RED_SEGMENTS) return 'red';
    if (s < RED_SEGMENTS + YELLOW_SEGMENTS) return 'yellow';
    return 'green';
  });
}
