import { useEffect } from 'react';
import { useLatestRef } from '../components/useLatestRef';
import { isDesktop } from '/native/core.js';
import { deepLink } from '/native/plugins.js';
import { fileNameOfPath } from './paths';
import { scorePathFromLaunchArgument } from './launchPaths';
import { openScoreFromPath } from './openingFlows';
import type { ProjectTabsStore } from './ProjectTabsStore';
import { shell, type ScoreUserSettings } from './shellSeams';

export interface LaunchOpenCallbacks {
  onOpened?(name: string): void;
  onFailed?(name: string, error: unknown): void;
}

export async function openLaunchArguments(
  args: readonly unknown[],
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  callbacks: LaunchOpenCallbacks = {},
): Promise<void> {
  for (const arg of args) {
    const path = typeof arg === 'string' ? scorePathFromLaunchArgument(arg) : undefined;
    if (!path) {
      // Said in the log: a link that opens nothing would otherwise leave no trace at all.
      shell().prodLog('launch link refused', typeof arg === 'string' ? arg : typeof arg);
      continue;
    }
    const name = fileNameOfPath(path);
    try {
      await openScoreFromPath(path, name, tabs, userSettings, 'file_open');
      callbacks.onOpened?.(name);
    } catch (error) {
      shell().prodLog('open score from launch failed', path, error);
      shell().trackErrorOccurred('file_open', 'library', error);
      callbacks.onFailed?.(name, error);
    }
  }
}

// The main window opens the score the program was started with, and the scores later starts hand
// over (the single instance forwards their link).
export function useOpenScoreFromLaunch(
  tabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  enabled: boolean,
  callbacks: LaunchOpenCallbacks = {},
): void {
  // Read when a launch arrives: a caller's new record on every render must not resubscribe.
  const callbacksRef = useLatestRef(callbacks);
  useEffect(() => {
    const current: LaunchOpenCallbacks = {
      onOpened: (name) => callbacksRef.current.onOpened?.(name),
      onFailed: (name, error) => callbacksRef.current.onFailed?.(name, error),
    };
    if (!enabled || !isDesktop()) return undefined;
    let stopped = false;
    let unlisten: (() => unknown) | undefined;
    void (async () => {
      try {
        const links = await deepLink.getCurrent();
        if (!stopped && links) await openLaunchArguments(links, tabs, userSettings, current);
        const off = await deepLink.onOpenUrl((urls) => {
          void openLaunchArguments(Array.isArray(urls) ? urls : [urls], tabs, userSettings, current);
        });
        if (stopped) void off();
        else unlisten = off;
      } catch (error) {
        shell().prodLog('open score from launch failed', error);
      }
    })();
    return () => {
      stopped = true;
      void unlisten?.();
    };
  }, [enabled, tabs, userSettings, callbacksRef]);
}
