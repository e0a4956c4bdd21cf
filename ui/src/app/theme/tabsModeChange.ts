import type { ThemeMode } from './themeStorage';

/** The part of the undo history that records score-area theme changes. */
export interface TabsModeUndoRecorder {
  recordTabsModeChange(previous: ThemeMode, next: ThemeMode, apply: (value: ThemeMode) => void): void;
}

/**
 * Every control that switches the score-area theme goes through here, so the change is undoable
 * whenever the window has an undo history; without one it is applied directly.
 */
export function changeTabsMode(
  previous: ThemeMode,
  next: ThemeMode,
  setTabsMode: (value: ThemeMode) => void,
  recorder?: TabsModeUndoRecorder | null,
): void {
  if (recorder) recorder.recordTabsModeChange(previous, next, setTabsMode);
  else setTabsMode(next);
}
