import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from './testkit/fakeBridge';
import { scorePathFromLaunchArgument } from './launchPaths';
import { openLaunchArguments } from './useOpenScoreFromLaunch';
import { ProjectTabsStore } from './ProjectTabsStore';
import { exampleGp7Bytes } from './testkit/fakeScoreApi';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();

describe('score path from a launch link', () => {
  it.each([
    ['velmor://open?path=%2Fhome%2Fu%2FMy%20Song.gp', '/home/u/My Song.gp'],
    ['velmor://open?path=C%3A%5CScores%5Ca.gp5', 'C:\\Scores\\a.gp5'],
    ['file:///tmp/a%20b.gpx', '/tmp/a b.gpx'],
    ['file://localhost/tmp/x.gp', '/tmp/x.gp'],
    ['file://server/share/x.gp', undefined],
    ['velmor://open?path=relative/x.gp', undefined],
    ['velmor://open?path=%2Fa%0A.gp', undefined],
    ['velmor://elsewhere?path=%2Fa.gp', undefined],
    ['velmor://open', undefined],
    ['/plain/path.gp', undefined],
    ['https://example.org/x.gp', undefined],
  ])('%s gives %j', (text, expected) => {
    expect(scorePathFromLaunchArgument(text)).toBe(expected);
  });

  it('each usable link opens its file; a missing one is reported and the rest still open', async () => {
    desktop.reset();
    desktop.files.set('/m/a.gp', exampleGp7Bytes('A'));
    desktop.files.set('/m/b.gp', exampleGp7Bytes('B'));
    const tabs = new ProjectTabsStore();
    const failed: string[] = [];
    const opened: string[] = [];
    await openLaunchArguments(
      ['velmor://open?path=%2Fm%2Fa.gp', 'junk', 'velmor://open?path=%2Fm%2Fgone.gp', 'file:///m/b.gp'],
      tabs,
      { recordLibraryFileOpened: async () => undefined },
      { onOpened: (n) => opened.push(n), onFailed: (n) => failed.push(n) },
    );
    expect(tabs.tabs.map((t) => t.label)).toEqual(['a', 'b']);
    expect(opened).toEqual(['a.gp', 'b.gp']);
    expect(failed).toEqual(['gone.gp']);
  });
});
