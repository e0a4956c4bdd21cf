import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from './testing/fakeBridge';
import { FakeScoreApi, UNREADABLE_BYTES, exampleGp7Bytes } from './testing/fakeScoreApi';
import { ProjectTabsStore } from './ProjectTabsStore';
import { isUntitledTitle, saveActiveTab, saveActiveTabAs, saveActiveTabInPlace } from './saveFlows';
import { SaveFeedback } from './saveFeedback';
import { frontendLogSettled } from '../native/frontendLog';
import { i18n } from '../app/i18n/i18n';
import { useRealLocales } from '../app/i18n/testLocales';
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
    { name: 'a chosen name with another extension writes nothing and fails', path: '/m/song.gp5', dialog: '/m/song.gp5', written: undefined, dialogShown: true },
  ])('$name', async ({ path, dialog, written, dialogShown }) => {
    const { tabs, api } = setup({ path, name: 'song' });
    desktop.saveDialogAnswer = dialog;
    const result = await saveActiveTab(api, tabs, userSettings);
    expect(result).toBe(written ? 'success' : dialog ? 'failed' : 'cancelled');
    expect(desktop.names().includes('dialog:save')).toBe(dialogShown);
    if (dialogShown) {
      // The dialog gives a bare name .gp, before it asks about replacing a file.
      expect(desktop.commands.find((c) => c.command === 'dialog:save')!.args).toMatchObject({ defaultPath: '/m/song.gp', addExtension: true });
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

describe('why a save failed', () => {
  const dialog = desktop.handlers['dialog:save'];
  afterEach(() => {
    desktop.handlers['dialog:save'] = dialog;
  });

  // What the user saw and what the desktop was asked, in order.
  function feedbackRecorder() {
    const events: string[] = [];
    const note = (kind: string) => (message: string) => void events.push(`${kind}: ${message}`);
    const toast = { success: note('success'), error: note('error'), warning: note('warning') };
    desktop.handlers['dialog:save'] = (args) => {
      events.push('save dialog');
      return dialog(args);
    };
    const t = (key: string, values?: Record<string, string>) => i18n.t(key, values);
    return { events, feedback: new SaveFeedback(toast, t, 'toast.success.fileSaved', 'toast.error.saveFailed') };
  }

  async function loggedFailures(): Promise<Array<Record<string, unknown>>> {
    await frontendLogSettled();
    return desktop.commands
      .filter((c) => c.command === 'fs:write_text_file' && String(c.args.data).includes('score save failed'))
      .map((c) => JSON.parse(String(c.args.data)).payload[1]);
  }

  beforeEach(async () => {
    await useRealLocales('en');
  });

  // The texts are the desktop's own for each case (its file write ends them in the system's words).
  it.each([
    { why: 'a read-only folder', error: 'failed to write file /m/ro/Riff.gp: Permission denied', shown: 'Could not save Riff.gp: permission denied.', reason: 'permissionDenied' },
    { why: 'a path the page may not write', error: 'forbidden path: /m/ro/Riff.gp', shown: 'Could not save Riff.gp: permission denied.', reason: 'permissionDenied' },
    { why: 'a full disk', error: 'failed to write file /m/ro/Riff.gp: No space left on device', shown: 'Could not save Riff.gp: the disk is full.', reason: 'diskFull' },
    { why: 'a folder that is gone', error: 'failed to write file /m/ro/Riff.gp: No such file or directory', shown: 'Could not save Riff.gp: its folder does not exist.', reason: 'missingFolder' },
    { why: 'anything else', error: 'failed to write file /m/ro/Riff.gp: Input/output error', shown: 'Could not save Riff.gp: failed to write file /m/ro/Riff.gp: Input/output error', reason: 'unknown' },
  ])('Save As into $why names the reason once and logs it', async ({ error, shown, reason }) => {
    const { tabs, api } = setup({ path: '/m/song.gp5' });
    const { events, feedback } = feedbackRecorder();
    desktop.saveDialogAnswer = '/m/ro/Riff.gp';
    desktop.writeErrors.set('/m/ro/Riff.gp', error);
    feedback.report(await saveActiveTabAs(api, tabs, userSettings, feedback.onFailure));
    expect(events).toEqual(['save dialog', `error: ${shown}`]);
    expect(await loggedFailures()).toEqual([{ path: '/m/ro/Riff.gp', reason, inPlace: false, error }]);
    expect(tabs.activeTab?.sourcePath).toBe('/m/song.gp5');
  });

  it('Save over a file on a full disk says why before it offers Save As', async () => {
    const { tabs, api } = setup({ path: '/m/song.gp' });
    const { events, feedback } = feedbackRecorder();
    desktop.writeErrors.set('/m/song.gp', 'failed to write file /m/song.gp: No space left on device');
    desktop.saveDialogAnswer = '/other/song.gp';
    feedback.report(await saveActiveTab(api, tabs, userSettings, feedback.onFailure));
    expect(events).toEqual([
      'error: Could not save song.gp: the disk is full. Choose another place to save it.',
      'save dialog',
      'success: File saved successfully',
    ]);
    expect(tabs.activeTab?.sourcePath).toBe('/other/song.gp');
    expect((await loggedFailures()).map((f) => f.reason)).toEqual(['diskFull']);
  });

  it('a name with another extension than .gp is refused with the reason', async () => {
    const { tabs, api } = setup({ path: '/m/song.gp5' });
    const { events, feedback } = feedbackRecorder();
    desktop.saveDialogAnswer = '/m/Riff.gp5';
    feedback.report(await saveActiveTabAs(api, tabs, userSettings, feedback.onFailure));
    expect(events).toEqual(['save dialog', 'error: Could not save Riff.gp5: scores are saved as .gp files, so the name must end in .gp.']);
    expect(desktop.files.size).toBe(0);
  });
});
