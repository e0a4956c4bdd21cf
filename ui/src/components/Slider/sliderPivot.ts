/**
 * A track made of two linear segments, so that a chosen value (0 dB on a volume slider) sits at a chosen
 * fraction of the track. The primitive works on positions; callers see values.
 */
export interface SliderMapping {
  toPosition(value: number): number;
  toValue(position: number): number;
}

const identity: SliderMapping = { toPosition: (v) => v, toValue: (p) => p };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function sliderMapping(min: number, max: number, pivotValue?: number, pivotPercent?: number): SliderMapping {
  const range = max - min;
  if (pivotValue === undefined || pivotPercent === undefined || !(range > 0)) return identity;
  if (!Number.isFinite(pivotValue) || !Number.isFinite(pivotPercent)) return identity;
  const pivot = clamp(pivotValue, min, max);
  const visualPivot = min + clamp(pivotPercent, 0, 1) * range;
  return {
    toPosition(value) {
      if (value <= pivot) return pivot === min ? min : min + ((value - min) / (pivot - min)) * (visualPivot - min);
      return pivot === max ? max : visualPivot + ((value - pivot) / (max - pivot)) * (max - visualPivot);
    },
    toValue(position) {
      if (position <= visualPivot) return visualPivot === min ? min : min + ((position - min) / (visualPivot - min)) * (pivot - min);
      return visualPivot === max ? max : pivot + ((position - visualPivot) / (max - visualPivot)) * (max - pivot);
    },
  };
}
