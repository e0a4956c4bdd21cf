import { describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { observable, runInAction } from 'mobx';
import { desktop } from './testing/fakeBridge';
import { exampleGp7Bytes } from './testing/fakeScoreApi';
import { ProjectTabsStore } from './ProjectTabsStore';
import { createLastProjectLauncher, type LastProjectLaunchRoot } from './lastProjectLaunch';
import { setScoreShellServices } from './shellSeams';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();
const logged: string[] = [];
setScoreShellServices({ prodLog: (message) => void logged.push(message), trackErrorOccurred: () => undefined });

function fakeRoot(over: { tabs?: number; enabled?: boolean; drafts?: boolean; recent?: string[]; updateBusy?: boolean }) {
  const projectTabs = new ProjectTabsStore();
  for (let i = 0; i < (over.tabs ?? 0); i++) projectTabs.addEmptyTab(`T${i}`);
  const finished = vi.fn();
  const state = observable({ pending: true, drafts: over.drafts ?? false, recovery: false });
  const root: LastProjectLaunchRoot = {
    projectTabs,
    bootstrap: {
      get lastProjectLaunchPending() { return state.pending; },
      isReady: true,
      finishLastProjectLaunch: () => { finished(); runInAction(() => (state.pending = false)); },
    },
    autosave: {
      get hasPendingRecovery() { return state.drafts; },
      get isRecoveryModalOpen() { return state.recovery; },
      openRecoveryModal: () => runInAction(() => (state.recovery = true)),
    },
    update: { startupCheckPending: !!over.updateBusy, isModalOpen: false, hasQueuedCompleted: false },
    userSettings: {
      settings: { openLastProjectOnLaunch: over.enabled ?? true },
      getRecentOpenedFiles: (n) => (over.recent ?? []).slice(0, n).map((path) => ({ path, name: path.split('/').pop()! })),
      recordLibraryFileOpened: async () => undefined,
      markLastProjectLaunchStarted: vi.fn(),
      markLastProjectLaunchFinished: vi.fn(async () => undefined),
    },
  };
  return { root, state, finished, projectTabs };
}

describe('reopening the most recent file at start', () => {
  it.each([
    { name: 'a tab is already open', over: { tabs: 1, recent: ['/m/a.gp'] }, finished: 1, tabs: 1, recovery: false },
    { name: 'the setting is off', over: { enabled: false, recent: ['/m/a.gp'] }, finished: 1, tabs: 0, recovery: false },
    { name: 'no recent file', over: { recent: [] }, finished: 1, tabs: 0, recovery: false },
    { name: 'drafts wait for the recovery dialog', over: { drafts: true, recent: ['/m/a.gp'] }, finished: 0, tabs: 0, recovery: true },
    { name: 'an update check in progress waits', over: { updateBusy: true, recent: ['/m/a.gp'] }, finished: 0, tabs: 0, recovery: false },
    { name: 'the newest recent file opens', over: { recent: ['/m/a.gp', '/m/b.gp'] }, finished: 1, tabs: 1, recovery: false },
    { name: 'a recent file that is gone leaves the welcome view', over: { recent: ['/m/gone.gp'] }, finished: 1, tabs: 0, recovery: false },
  ])('$name', async ({ over, finished, tabs, recovery }) => {
    desktop.reset();
    desktop.files.set('/m/a.gp', exampleGp7Bytes('A'));
    logged.length = 0;
    const { root, state, finished: finish, projectTabs } = fakeRoot(over);
    await createLastProjectLauncher(root).run();
    expect(finish).toHaveBeenCalledTimes(finished);
    expect(projectTabs.tabs.length).toBe(tabs);
    expect(state.recovery).toBe(recovery);
    if (over.recent?.[0] === '/m/gone.gp') expect(logged).toContain('open last project on launch failed');
    if (tabs === 1 && !over.tabs) expect(projectTabs.activeTab?.label).toBe('a');
  });

  it('after "Discard" in the recovery dialog the launch goes on and opens the file', async () => {
    desktop.reset();
    desktop.files.set('/m/a.gp', exampleGp7Bytes('A'));
    const { root, state, projectTabs } = fakeRoot({ drafts: true, recent: ['/m/a.gp'] });
    const launcher = createLastProjectLauncher(root);
    await launcher.run();
    runInAction(() => {
      state.drafts = false;
      state.recovery = false;
    });
    await launcher.run();
    expect(projectTabs.tabs.map((t) => t.label)).toEqual(['a']);
  });
});
