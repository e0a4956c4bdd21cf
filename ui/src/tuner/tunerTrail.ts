// The trail of the cents value over the last seconds, drawn on a 2D canvas in CSS pixels with the
// newest moment at the right edge.

export interface TunerTrailPoint {
  time: number;
  cents: number;
  color: string;
  noteName: string;
  noteChanged: boolean;
}

export interface TunerHeadMarker {
  cents: number;
  color: string;
  time: number;
}

export const TUNER_HOLD_MS = 1500;

/** The calls drawTunerTrail makes of a canvas context. */
export type TrailContext = Pick<
  CanvasRenderingContext2D,
  | 'clearRect' | 'fillRect' | 'beginPath' | 'moveTo' | 'lineTo' | 'stroke' | 'arc' | 'fill' | 'fillText'
  | 'setLineDash' | 'save' | 'restore' | 'measureText'
  | 'fillStyle' | 'strokeStyle' | 'lineWidth' | 'lineCap' | 'lineJoin' | 'globalAlpha' | 'font' | 'shadowColor' | 'shadowBlur'
>;

function horizontal(ctx: TrailContext, y: number, width: number): void {
  ctx.beginPath();
  ctx.moveTo(0, y);
  ctx.lineTo(width, y);
  ctx.stroke();
}

function dot(ctx: TrailContext, x: number, y: number, radius: number): void {
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, Math.PI * 2);
  ctx.fill();
}

export function drawTunerTrail(
  ctx: TrailContext,
  width: number,
  height: number,
  trail: TunerTrailPoint[],
  head: TunerHeadMarker | undefined,
  now: number,
  trailDurationSec: number,
  greenZoneCents: number,
): void {
  if (width === 0 || height === 0) return;
  const windowMs = trailDurationSec * 1000;
  ctx.clearRect(0, 0, width, height);
  let drop = 0;
  while (drop < trail.length && now - trail[drop].time > windowMs) drop++;
  if (drop > 0) trail.splice(0, drop);

  const y = (c: number) => height / 2 - (c / 100) * (height / 2);
  const x = (t: number) => ((t - now + windowMs) / windowMs) * width;

  ctx.save();
  ctx.setLineDash([]);
  ctx.globalAlpha = 1;
  ctx.fillStyle = 'rgba(34, 197, 94, 0.06)';
  ctx.fillRect(0, y(greenZoneCents), width, y(-greenZoneCents) - y(greenZoneCents));
  ctx.strokeStyle = 'rgba(34, 197, 94, 0.25)';
  ctx.lineWidth = 1.5;
  horizontal(ctx, y(greenZoneCents), width);
  horizontal(ctx, y(-greenZoneCents), width);

  ctx.strokeStyle = 'rgba(255, 255, 255, 0.1)';
  ctx.lineWidth = 1;
  horizontal(ctx, height / 2, width);

  ctx.fillStyle = 'rgba(255, 100, 100, 0.3)';
  ctx.font = '11px monospace';
  ctx.fillText('♯', 6, 16);
  ctx.fillText('♭', 6, height - 8);

  if (head && now - head.time < TUNER_HOLD_MS) {
    const hy = y(head.cents);
    ctx.save();
    ctx.setLineDash([4, 4]);
    ctx.strokeStyle = head.color;
    ctx.globalAlpha = 0.15;
    ctx.lineWidth = 1;
    horizontal(ctx, hy, width);
    ctx.restore();
    ctx.save();
    ctx.fillStyle = head.color;
    ctx.globalAlpha = 1;
    ctx.shadowColor = head.color;
    ctx.shadowBlur = 14;
    dot(ctx, width - 12, hy, 9);
    ctx.restore();
  }

  if (trail.length < 2) {
    ctx.restore();
    return;
  }
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  for (let i = 1; i < trail.length; i++) {
    const earlier = trail[i - 1];
    const later = trail[i];
    if (later.noteChanged) {
      const lx = x(later.time);
      ctx.save();
      ctx.setLineDash([5, 4]);
      ctx.strokeStyle = 'rgba(255,255,255,0.2)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(lx, 4);
      ctx.lineTo(lx, height - 4);
      ctx.stroke();
      ctx.fillStyle = 'rgba(255,255,255,0.35)';
      ctx.font = '10px monospace';
      if (earlier.noteName) ctx.fillText(earlier.noteName, lx - 4 - ctx.measureText(earlier.noteName).width, 14);
      if (later.noteName) ctx.fillText(later.noteName, lx + 4, 14);
      ctx.restore();
      continue;
    }
    const age = (now - later.time) / windowMs;
    ctx.strokeStyle = later.color;
    ctx.lineWidth = 2.5;
    ctx.globalAlpha = 0.1 + 0.9 * (1 - age);
    ctx.beginPath();
    ctx.moveTo(x(earlier.time), y(earlier.cents));
    ctx.lineTo(x(later.time), y(later.cents));
    ctx.stroke();
  }
  const newest = trail[trail.length - 1];
  ctx.globalAlpha = 0.7;
  ctx.fillStyle = newest.color;
  dot(ctx, x(newest.time), y(newest.cents), 4);
  ctx.restore();
}
