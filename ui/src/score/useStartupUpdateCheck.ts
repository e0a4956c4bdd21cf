import { useEffect, useLayoutEffect } from 'react';
import { isDesktop } from '/native/core.js';

interface StartupUpdate {
  checkOnStartup(): Promise<void>;
  revealAfterBoot(): Promise<void> | void;
}

/**
 * The main window's start-up check: started at once (the store runs it once per page), and shown
 * before the next paint once the boot is ready.
 */
export function useStartupUpdateCheck(update: StartupUpdate, enabled: boolean, ready: boolean): void {
  useEffect(() => {
    if (enabled && isDesktop()) void update.checkOnStartup();
  }, [update, enabled]);
  useLayoutEffect(() => {
    if (enabled && ready) void update.revealAfterBoot();
  }, [update, enabled, ready]);
}
