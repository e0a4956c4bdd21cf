// The main window's size in each phase before the workspace, and when a resize recentres it.

export type AppPhase = 'boot' | 'welcome' | 'workspace';

export interface WindowSize {
  width: number;
  height: number;
}

export const bootSplashSize: WindowSize = { width: 328, height: 215 };
export const welcomeSplashSize: WindowSize = { width: 359, height: 520 };
const updateCompactSize: WindowSize = { width: 328, height: 180 };
const updateFullSize: WindowSize = { width: 328, height: 248 };
const compactUpdatePhases = new Set(['checking', 'upToDate', 'completedRestarted']);

export interface UpdateDialogState {
  isModalOpen: boolean;
  phase: string;
  requestedSplashSize: WindowSize | null;
}

export function splashSizeFor(phase: 'boot' | 'welcome', update: UpdateDialogState): WindowSize {
  if (update.isModalOpen) {
    if (update.requestedSplashSize) return update.requestedSplashSize;
    return compactUpdatePhases.has(update.phase) ? updateCompactSize : updateFullSize;
  }
  return phase === 'boot' ? bootSplashSize : welcomeSplashSize;
}

/** Small changes keep the window where the user sees it; a first size or a big change recentres. */
export function shouldCentre(previous: WindowSize | null, next: WindowSize): boolean {
  if (previous === null) return true;
  return Math.abs(next.width - previous.width) > 20 || Math.abs(next.height - previous.height) > 40;
}
