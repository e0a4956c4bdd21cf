import { reaction } from 'mobx';
import { useEffect } from 'react';
import type { ProjectTabsStore } from './ProjectTabsStore';
import { openScoreFromPath } from './openingFlows';
import { shell, type ScoreUserSettings } from './shellSeams';

// What reopening the most recent file at start reads of the root store.
export interface LastProjectLaunchRoot {
  projectTabs: ProjectTabsStore;
  bootstrap: { lastProjectLaunchPending: boolean; isReady: boolean; finishLastProjectLaunch(): void };
  autosave: { hasPendingRecovery: boolean; isRecoveryModalOpen?: boolean; recoveryModalOpen?: boolean; openRecoveryModal(): void };
  update: { startupCheckPending: boolean; isModalOpen: boolean; hasQueuedCompleted: boolean };
  userSettings: ScoreUserSettings & {
    settings: { openLastProjectOnLaunch?: boolean };
    getRecentOpenedFiles(count: number): Array<{ path: string; name: string }>;
    markLastProjectLaunchStarted(): void;
    markLastProjectLaunchFinished(): Promise<void>;
  };
}

const RECENT_LIMIT = 3;

function recoveryOpen(autosave: LastProjectLaunchRoot['autosave']): boolean {
  return !!(autosave.isRecoveryModalOpen ?? autosave.recoveryModalOpen);
}

// One launcher per window: run() is called at once and whenever anything it reads changes; it waits
// for the boot, the update check and the recovery dialog, then opens the newest recent file once.
export function createLastProjectLauncher(root: LastProjectLaunchRoot) {
  let running = false;
  const inputs = () => ({
    pending: root.bootstrap.lastProjectLaunchPending,
    ready: root.bootstrap.isReady,
    tabs: root.projectTabs.tabs.length,
    enabled: !!root.userSettings.settings.openLastProjectOnLaunch,
    drafts: root.autosave.hasPendingRecovery,
    recovery: recoveryOpen(root.autosave),
    updateBusy: root.update.startupCheckPending || root.update.isModalOpen || root.update.hasQueuedCompleted,
  });
  async function launch(path: string, name: string): Promise<void> {
    running = true;
    try {
      root.userSettings.markLastProjectLaunchStarted();
      await openScoreFromPath(path, name, root.projectTabs, root.userSettings, 'recent');
    } catch (error) {
      shell().prodLog('open last project on launch failed', path, error);
      shell().trackErrorOccurred('file_open', 'library', error);
    } finally {
      try {
        await root.userSettings.markLastProjectLaunchFinished();
      } catch (error) {
        shell().prodLog('mark last project launch finished failed', error);
      }
      root.bootstrap.finishLastProjectLaunch();
      running = false;
    }
  }
  function run(): Promise<void> | undefined {
    const s = inputs();
    if (!s.pending || !s.ready || s.updateBusy) return undefined;
    if (s.tabs > 0 || !s.enabled) {
      root.bootstrap.finishLastProjectLaunch();
      return undefined;
    }
    if (s.drafts || s.recovery) {
      if (!s.recovery) root.autosave.openRecoveryModal();
      return undefined;
    }
    if (running) return undefined;
    const recent = root.userSettings.getRecentOpenedFiles(RECENT_LIMIT)[0];
    if (!recent) {
      root.bootstrap.finishLastProjectLaunch();
      return undefined;
    }
    return launch(recent.path, recent.name);
  }
  return { inputs, run };
}

export function useOpenLastProjectOnLaunch(root: LastProjectLaunchRoot, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return undefined;
    const launcher = createLastProjectLauncher(root);
    return reaction(launcher.inputs, () => void launcher.run(), { fireImmediately: true, equals: (a, b) => JSON.stringify(a) === JSON.stringify(b) });
  }, [root, enabled]);
}
