export const TOAST_DEFAULT_DURATION_MS = 3500;
export const TOAST_MAX_VISIBLE = 3;
/** A second toast with the same variant and text inside this time after the first is not shown. */
export const TOAST_REPEAT_SUPPRESS_MS = 2000;
