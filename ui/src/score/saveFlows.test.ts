import { beforeEach, describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from './testing/fakeBridge';
import { FakeScoreApi, UNREADABLE_BYTES, exampleGp7Bytes } from './testing/fakeScoreApi';
import { ProjectTabsStore } from './ProjectTabsStore';
import { isUntitledTitle, saveActiveTab, saveActiveTabAs, saveActiveTabInPlace } from './saveFlows';
import { importScoreBytes } from './scoreModel';
import { countScore } from './testing/scoreSummary';
import type { ScoreViewApi } from './scoreView';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();

const recorded: string[] = [];
const userSettings = { recordLibraryFileOpened: async (path: string) => void recorded.push(path) };

function setup(open: { bytes?: Uint8Array; name?: string; path?: string; empty?: string }) {
  let t = 0;
  const tabs = new ProjectTabsStore({ clock: () => ++t });
  const api = new FakeScoreApi();
  tabs.bindTabApi(api as unknown as ScoreViewApi);
  if (open.empty !== undefined) tabs.addEmptyTab(open.empty);
  else tabs.addBufferTab(open.bytes ?? exampleGp7Bytes(), open.name ?? 'song.gp', open.path);
  return { tabs, api: api as unknown as ScoreViewApi, fake: api };
}

const saveActiveTabInPlaceFor = (api: ScoreViewApi, tabs: ProjectTabsStore) => saveActiveTabInPlace(api, tabs, userSettings);

beforeEach(() => {
  desktop.reset();
  recorded.length = 0;
});

describe('save in place and save as', () => {
  it.each([
    { name: 'a .gp file is written in place', path: '/m/song.gp', dialog: null, written: '/m/song.gp', dialogShown: false },
    { name: 'a .gp5 file goes to Save As with the same folder and .gp', path: '/m/song.gp5', dialog: '/m/song.gp', written: '/m/song.gp', dialogShown: true },
    { name: 'a dismissed dialog writes nothing', path: '/m/song.gp5', dialog: null, written: undefined, dialogShown: true },
    { name: 'a chosen name without .gp writes nothing', path: '/m/song.gp5', dialog: '/m/song.txt', written: undefined, dialogShown: true },
  ])('$name', async ({ path, dialog, written, dialogShown }) => {
    const { tabs, api } = setup({ path, name: 'song' });
    desktop.saveDialogAnswer = dialog;
    const result = await saveActiveTab(api, tabs, userSettings);
    expect(result).toBe(written ? 'success' : 'cancelled');
    expect(desktop.names().includes('dialog:save')).toBe(dialogShown);
    if (dialogShown) {
      expect(desktop.commands.find((c) => c.command === 'dialog:save')!.args.defaultPath).toBe('/m/song.gp');
    }
    if (written) {
      expect(countScore(importScoreBytes(desktop.files.get(written)!, new alphaTab.Settings()))).toEqual(
        countScore(importScoreBytes(exampleGp7Bytes(), new alphaTab.Settings())),
      );
      expect(tabs.activeTab).toMatchObject({ sourcePath: written, isDirty: false, label: 'song' });
      expect(recorded).toEqual([written]);
    } else {
      expect(desktop.files.size).toBe(0);
    }
  });

  it('the bytes are written to the target itself, with no other file beside it', async () => {
    const { tabs, api } = setup({ path: '/m/song.gp' });
    desktop.files.set('/m/song.gp', new Uint8Array([1, 2, 3]));
    expect(await saveActiveTab(api, tabs, userSettings)).toBe('success');
    const writes = desktop.commands.filter((c) => c.command === 'fs:write_file').map((c) => c.args.path);
    expect(writes).toEqual(['/m/song.gp']);
    expect(desktop.names()).not.toContain('fs:rename');
    expect([...desktop.files.keys()]).toEqual(['/m/song.gp']);
    expect(desktop.files.get('/m/song.gp')!.length).toBeGreaterThan(3);
  });

  it('a write that fails leaves the old file whole and the tab dirty', async () => {
    const { tabs, api } = setup({ path: '/m/song.gp' });
    const old = new Uint8Array([1, 2, 3]);
    desktop.files.set('/m/song.gp', old);
    desktop.failWritesTo.add('/m/song.gp');
    tabs.markActiveTabDirty();
    desktop.saveDialogAnswer = null;
    expect(await saveActiveTab(api, tabs, userSettings)).toBe('cancelled');
    expect(desktop.files.get('/m/song.gp')).toBe(old);
    expect(tabs.activeTab?.isDirty).toBe(true);
    expect(await saveActiveTabInPlaceFor(api, tabs)).toBe('failed');
  });
});

describe('scores that cannot be saved', () => {
  it('an empty new score reports nothing to save without a dialog or a write', async () => {
    const { tabs, api } = setup({ empty: 'Untitled' });
    tabs.markActiveTabDirty();
    desktop.saveDialogAnswer = '/m/x.gp';
    expect(await saveActiveTab(api, tabs, userSettings)).toBe('nothingToSave');
    expect(await saveActiveTabAs(api, tabs, userSettings)).toBe('nothingToSave');
    expect(desktop.commands).toEqual([]);
  });

  it('a tab whose file failed to import is never saved, also not over its own file', async () => {
    const { tabs, api } = setup({ bytes: UNREADABLE_BYTES, path: '/m/broken.gp' });
    desktop.saveDialogAnswer = '/m/other.gp';
    expect(await saveActiveTab(api, tabs, userSettings)).toBe('failed');
    expect(await saveActiveTabAs(api, tabs, userSettings)).toBe('failed');
    expect(desktop.commands).toEqual([]);
  });
});

describe('score title and file name', () => {
  it.each([
    { title: 'Untitled', hadFile: false, chosen: '/m/Riff.gp', expected: 'Riff' },
    { title: 'My Song', hadFile: true, chosen: '/m/Other.gp', expected: 'My Song' },
    { title: '  UNTITLED ', hadFile: true, chosen: '/m/Named.gp', expected: 'Named' },
    { title: 'Без названия', hadFile: true, chosen: '/m/Имя.gp', expected: 'Имя' },
    { title: 'Kept', hadFile: false, chosen: '/m/Forced.gp', expected: 'Forced' },
  ])('title $title saved as $chosen becomes $expected', async ({ title, hadFile, chosen, expected }) => {
    const { tabs, api } = setup({ bytes: exampleGp7Bytes(title), path: hadFile ? '/m/start.gp5' : undefined });
    desktop.saveDialogAnswer = chosen;
    expect(await saveActiveTabAs(api, tabs, userSettings)).toBe('success');
    expect(api.score!.title).toBe(expected);
    expect(importScoreBytes(desktop.files.get(chosen)!, new alphaTab.Settings()).title).toBe(expected);
    expect(tabs.activeTab?.label).toBe(chosen.slice(3, -3));
  });

  it.each([
    ['untitled', true],
    [' Untitled ', true],
    ['без названия', true],
    ['', false],
    [undefined, false],
    ['Untitled 2', false],
  ])('isUntitledTitle(%j) is %s', (title, expected) => {
    expect(isUntitledTitle(title)).toBe(expected);
  });
});
