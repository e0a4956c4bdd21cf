import { useEffect, useRef } from 'react';
import { debugLog } from '../../native/frontendLog';
import { leaveSplashChrome, sizeSplashWindow } from './splashWindow';
import { shouldCentre, splashSizeFor, type AppPhase, type UpdateDialogState, type WindowSize } from './splashSizes';

/** Keeps the main window's size and frame in step with the phase; no phase, no window changes. */
export function useSplashWindowSize(phase: AppPhase | undefined, update: UpdateDialogState): void {
  const remembered = useRef<WindowSize | null>(null);
  const { isModalOpen, phase: updatePhase, requestedSplashSize } = update;
  const requestedWidth = requestedSplashSize?.width;
  const requestedHeight = requestedSplashSize?.height;
  useEffect(() => {
    if (phase === undefined) return;
    if (phase === 'workspace') {
      remembered.current = null;
      leaveSplashChrome().catch((e) => debugLog('failed to leave the splash window', e));
      return;
    }
    document.documentElement.classList.add('splashChrome');
    const size = splashSizeFor(phase, {
      isModalOpen,
      phase: updatePhase,
      requestedSplashSize: requestedWidth !== undefined && requestedHeight !== undefined ? { width: requestedWidth, height: requestedHeight } : null,
    });
    const previous = remembered.current;
    if (previous && previous.width === size.width && previous.height === size.height) return;
    remembered.current = size;
    sizeSplashWindow(size, phase === 'boot' || isModalOpen, shouldCentre(previous, size)).catch((e) =>
      debugLog('failed to size the splash window', e),
    );
  }, [phase, isModalOpen, updatePhase, requestedWidth, requestedHeight]);
}
