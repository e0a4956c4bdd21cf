import { useEffect, useLayoutEffect } from 'react';
import { isDesktop } from '/native/core.js';

export interface StartupUpdateStore {
  checkOnStartup?(): Promise<void> | void;
  revealAfterBoot?(): void;
}

// The background update check at start (desktop only), and once the application is ready, before
// the first paint, the reveal of a finished update or of the running check.
export function useStartupUpdateCheck(update: StartupUpdateStore, options: { enabled: boolean; appReady: boolean }): void {
  const { enabled, appReady } = options;
  useEffect(() => {
    if (enabled && isDesktop()) void update.checkOnStartup?.();
  }, [update, enabled]);
  useLayoutEffect(() => {
    if (enabled && appReady) update.revealAfterBoot?.();
  }, [update, enabled, appReady]);
}
