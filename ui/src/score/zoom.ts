// The score zoom's steps and bounds; the scale alphaTab gets is the percentage over 100.
export const DEFAULT_ZOOM_PERCENT = 100;
export const ZOOM_STEPS_PERCENT = [50, 75, 100, 125, 150, 200] as const;
export const MIN_ZOOM_PERCENT = ZOOM_STEPS_PERCENT[0];
export const MAX_ZOOM_PERCENT = ZOOM_STEPS_PERCENT[ZOOM_STEPS_PERCENT.length - 1];
