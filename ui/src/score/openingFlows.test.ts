import { beforeEach, describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from './testing/fakeBridge';
import { FakeScoreApi, UNREADABLE_BYTES, exampleGp7Bytes } from './testing/fakeScoreApi';
import { ProjectTabsStore } from './ProjectTabsStore';
import { ScoreImportError, openNewTab, openScoreFromBuffer, openScoreFromPath } from './openingFlows';
import { setScoreShellServices } from './shellSeams';
import { FileDropStore } from './FileDropStore';
import type { ScoreViewApi } from './scoreView';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();

const opened: Array<[string, string | undefined]> = [];
setScoreShellServices({ trackTabOpened: (source, name) => void opened.push([source, name]) });
const recorded: string[] = [];
const userSettings = { recordLibraryFileOpened: async (path: string) => void recorded.push(path) };

function boundTabs() {
  let t = 0;
  const tabs = new ProjectTabsStore({ clock: () => ++t });
  const api = new FakeScoreApi();
  tabs.bindTabApi(api as unknown as ScoreViewApi);
  return { tabs, api };
}

beforeEach(() => {
  desktop.reset();
  opened.length = 0;
  recorded.length = 0;
});

describe('opening flows', () => {
  it('two new tabs are both titled from the translation and each reported as empty', () => {
    const { tabs } = boundTabs();
    openNewTab(tabs, (key) => (key === 'topMenu.fileItems.newTabScoreTitle' ? 'Untitled' : key));
    openNewTab(tabs, () => 'Untitled');
    expect(tabs.tabs.map((t) => t.label)).toEqual(['Untitled', 'Untitled']);
    expect(opened).toEqual([
      ['file_open', undefined],
      ['file_open', undefined],
    ]);
  });

  it('a path is read, recorded as recent and opened; a second open only activates it', async () => {
    const { tabs, api } = boundTabs();
    desktop.files.set('/m/song.gp', exampleGp7Bytes('From Disk'));
    await openScoreFromPath('/m/song.gp', 'song.gp', tabs, userSettings, 'recent');
    await openScoreFromBuffer(exampleGp7Bytes(), 'song.gp', tabs, userSettings, '/m/song.gp', 'drag_drop');
    expect(api.score!.title).toBe('From Disk');
    expect(tabs.tabs.length).toBe(1);
    expect(recorded).toEqual(['/m/song.gp', '/m/song.gp']);
    expect(opened).toEqual([['recent', 'song.gp']]);
  });

  it('a missing file fails the open and opens nothing', async () => {
    const { tabs } = boundTabs();
    await expect(openScoreFromPath('/m/gone.gp', 'gone.gp', tabs, userSettings)).rejects.toBeTruthy();
    expect([tabs.tabs.length, recorded.length, opened.length]).toEqual([0, 0, 0]);
  });

  it('bytes no importer reads open a failed tab and fail the flow, so no success toast follows', async () => {
    const { tabs } = boundTabs();
    const open = openScoreFromBuffer(UNREADABLE_BYTES, 'broken.gp', tabs, userSettings);
    await expect(open).rejects.toBeInstanceOf(ScoreImportError);
    expect(tabs.activeTab?.loadError).toBeTruthy();
    expect(opened).toEqual([]);
  });
});

describe('drop overlay look', () => {
  it.each<[string, Array<[boolean, string | undefined]>, boolean]>([
    ['a Guitar Pro name is valid', [[true, 'a.gp5']], true],
    ['a MusicXML name looks invalid', [[true, 'a.musicxml']], false],
    ['an unknown name keeps the last look', [[true, 'a.xml'], [true, undefined]], false],
    ['ending the drag resets the look', [[true, 'a.xml'], [false, undefined]], true],
  ])('%s', (_name, steps, valid) => {
    const store = new FileDropStore();
    for (const [dragging, name] of steps) store.setDragging(dragging, name);
    expect(store.isGuitarProFile).toBe(valid);
  });
});
