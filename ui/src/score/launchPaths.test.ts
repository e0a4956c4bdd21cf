import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from './testing/fakeBridge';
import { scorePathFromLaunchArgument } from './launchPaths';
import { openLaunchArguments } from './useOpenScoreFromLaunch';
import { ProjectTabsStore } from './ProjectTabsStore';
import { exampleGp7Bytes } from './testing/fakeScoreApi';
import linkCases from './launchPaths.cases.json';
import { setScoreShellServices } from './shellSeams';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();

describe('score path from a launch link', () => {
  // The same table runs inside the desktop's web view (tests/e2e/launch.e2e.mjs).
  it.each(linkCases as Array<[string, string | null]>)('%j gives %j', (text, expected) => {
    expect(scorePathFromLaunchArgument(text)).toBe(expected ?? undefined);
  });

  it('each usable link opens its file; a missing one is reported and the rest still open', async () => {
    desktop.reset();
    desktop.files.set('/m/a.gp', exampleGp7Bytes('A'));
    desktop.files.set('/m/b.gp', exampleGp7Bytes('B'));
    const tabs = new ProjectTabsStore();
    const failed: string[] = [];
    const opened: string[] = [];
    const logged: unknown[][] = [];
    setScoreShellServices({ prodLog: (...line) => logged.push(line), trackErrorOccurred: () => undefined, trackTabOpened: () => undefined });
    await openLaunchArguments(
      ['velmor://open?path=%2Fm%2Fa.gp', 'junk', 'velmor://open?path=%2Fm%2Fgone.gp', 'file:///m/b.gp'],
      tabs,
      { recordLibraryFileOpened: async () => undefined },
      { onOpened: (n) => opened.push(n), onFailed: (n) => failed.push(n) },
    );
    expect(tabs.tabs.map((t) => t.label)).toEqual(['a', 'b']);
    expect(opened).toEqual(['a.gp', 'b.gp']);
    expect(failed).toEqual(['gone.gp']);
    expect(logged).toContainEqual(['launch link refused', 'junk']);
    expect(logged.some(([message, path]) => message === 'open score from launch failed' && path === '/m/gone.gp')).toBe(true);
  });
});
