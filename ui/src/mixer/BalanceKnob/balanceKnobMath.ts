// The numbers behind the balance knob: direction and angles of a value, the half-speed drag and
// the snapping to the step grid.
export type BalanceDirection = 'left' | 'right' | 'center';

export const MAX_FILL_ANGLE = 100;
export const DRAG_FOLLOW = 0.5;

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export interface BalanceGeometry {
  value: number;
  center: number;
  direction: BalanceDirection;
  fillAngle: number;
  indicatorAngle: number;
}

export function balanceGeometry(value: number, min: number, max: number, centerValue: number): BalanceGeometry {
  const v = clamp(value, min, max);
  const c = clamp(centerValue, min, max);
  const offset = v - c;
  const direction: BalanceDirection = offset > 0 ? 'right' : offset < 0 ? 'left' : 'center';
  let fillAngle = 0;
  if (offset > 0) fillAngle = Math.min(offset / Math.max(max - c, 1), 1) * MAX_FILL_ANGLE;
  if (offset < 0) fillAngle = Math.min(-offset / Math.max(c - min, 1), 1) * MAX_FILL_ANGLE;
  return { value: v, center: c, direction, fillAngle, indicatorAngle: direction === 'left' ? -fillAngle : fillAngle };
}

export function snapToStep(x: number, min: number, max: number, step: number): number {
  const snapped = Number.isFinite(step) && step > 0 ? Math.round((x - min) / step) * step + min : x;
  return clamp(snapped, min, max);
}

/** A pointer step to z moves the value half the way there. */
export function dragValue(current: number, z: number, min: number, max: number, step: number): number {
  return snapToStep(current + (z - current) * DRAG_FOLLOW, min, max, step);
}
