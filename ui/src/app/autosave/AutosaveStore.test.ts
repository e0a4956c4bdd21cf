import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { RootStore } from '../RootStore';
import { AudioConfigStore, UserSettingsStore } from '../../settings';
import { FakeSettingsFiles } from '../../settings/testing/FakeSettingsFiles';
import { FakeScoreApi, exampleGp7Bytes } from '../../score/testing/fakeScoreApi';
import type { ScoreViewApi } from '../../score/scoreView';
import { importScoreBytes, serializeScoreJson } from '../../score/scoreModel';
import { useRealLocales } from '../i18n/testLocales';
import { intervalMsOf, readAutosaveData, type AutosaveData } from './autosaveData';
import { AUTOSAVE_QUIET_MS } from './AutosaveStore';
import { answerSessionEnd } from './useSessionEnd';

// What the page emits to the desktop.
const emitted: unknown[][] = [];
vi.mock('/native/core.js', async (importOriginal) => ({
  ...(await importOriginal<Record<string, unknown>>()),
  emit: (event: string, payload: unknown) => {
    emitted.push([event, payload]);
    return Promise.resolve(null);
  },
}));

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
beforeAll(() => useRealLocales('en'));

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);
const scoreSettings = new alphaTab.Settings();
const SCORE_JSON = serializeScoreJson(importScoreBytes(exampleGp7Bytes('song'), scoreSettings), scoreSettings);
const draft = (extra: Record<string, unknown> = {}) => ({
  tabId: 'tab-1',
  label: 'song',
  sourcePath: '/m/song.gp',
  scoreJson: SCORE_JSON,
  viewState: { selectedTrackIndexes: [0] },
  savedAt: NOW - 5 * 60_000,
  appBuild: 22,
  ...extra,
});

let logged: unknown[][] = [];
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(NOW);
  logged = [];
  emitted.length = 0;
  vi.spyOn(console, 'log').mockImplementation((...args: unknown[]) => void logged.push(args));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});
const logLines = (message: string) => logged.filter((args) => args[0] === message).map((args) => args[1]);

function setup(options: { file?: unknown; settings?: Record<string, unknown> } = {}) {
  const initial: Record<string, Record<string, unknown>> = { 'user-settings.json': { settings: options.settings ?? {} } };
  if (options.file !== undefined) initial['autosave.json'] = { autosave: options.file };
  const files = new FakeSettingsFiles(initial);
  const opening: { error: Error | null } = { error: null };
  const root = new RootStore({
    windowKind: 'main',
    userSettings: new UserSettingsStore({ openFile: files.open, applyLanguage: () => {}, storage: () => null }),
    audioConfig: new AudioConfigStore({ openFile: files.open }),
    openAutosaveFile: (name, defaults) => (opening.error ? Promise.reject(opening.error) : files.open(name, defaults)),
  });
  const api = new FakeScoreApi();
  root.projectTabs.bindTabApi(api as unknown as ScoreViewApi);
  root.editor.attachApi(api as never);
  const stored = () => files.stored('autosave.json', 'autosave') as AutosaveData;
  return { root, files, api, opening, stored, autosaves: () => files.savesOf('autosave.json') };
}

function openScore(root: RootStore, name: string) {
  root.projectTabs.addBufferTab(exampleGp7Bytes(name), `${name}.gp`, `/m/${name}.gp`);
  return root.projectTabs.activeTabId!;
}

describe('reading autosave.json at start', () => {
  it.each([
    {
      name: 'a file of another version offers nothing and is rewritten as version 1',
      file: { version: 2, sessionOpen: true, drafts: { 'tab-1': draft() } },
      offered: [],
      log: ['autosave: skipping incompatible draft', { tabId: 'tab-1', draftAppBuild: 22, appBuild: 22, fileVersion: 2, expectedVersion: 1 }],
    },
    {
      name: 'drafts of a run that ended normally are dropped without a question',
      file: { version: 1, sessionOpen: false, drafts: { 'tab-1': draft() } },
      offered: [],
    },
    {
      name: 'a draft of another build is offered, with a log line',
      file: { version: 1, sessionOpen: true, drafts: { 'tab-1': draft({ appBuild: 21 }) } },
      offered: ['tab-1'],
      log: ['autosave: recovering draft from previous build', { tabId: 'tab-1', draftAppBuild: 21, appBuild: 22 }],
    },
    {
      name: 'drafts with an empty score or a text time are dropped, the others offered',
      file: {
        version: 1,
        sessionOpen: true,
        drafts: { a: draft({ tabId: 'a', scoreJson: '' }), b: draft({ tabId: 'b', savedAt: '12:00' }), c: draft({ tabId: 'c' }) },
      },
      offered: ['c'],
    },
    {
      name: 'a draft without its tab id is offered under its key',
      file: { version: 1, sessionOpen: true, drafts: { 'tab-9': draft({ tabId: undefined }) } },
      offered: ['tab-9'],
    },
    { name: 'a mark that is not exactly true is no unfinished run', file: { sessionOpen: 'true', drafts: { 'tab-1': draft() } }, offered: [] },
    { name: 'a value that is not a map reads as empty', file: 'garbage', offered: [] },
  ])('$name', async ({ file, offered, log }) => {
    const { root, stored } = setup({ file });
    await root.init();
    expect(root.autosave.pendingRecoveryDrafts.map((d) => d.tabId)).toEqual(offered);
    expect(stored()).toMatchObject({ version: 1, sessionOpen: true });
    expect(Object.keys(stored().drafts)).toEqual(offered);
    if (log) expect(logLines(log[0] as string)).toEqual([log[1]]);
  });

  it('keeps track selection, scroll and tick of a view state but never its cursor', () => {
    const viewState = {
      selectedTrackIndexes: [1, 'x', 2],
      viewportScroll: { top: 40, left: 0 },
      playbackTick: 960,
      cursorLocation: { masterBarIndex: 3, voiceIndex: 0, beatIndex: 1, stringIndex: 2 },
    };
    const read = readAutosaveData({ version: 1, sessionOpen: true, drafts: { a: draft({ viewState }), b: draft({ viewState: { viewportScroll: { top: 1 } } }) } });
    expect(read.drafts.a.viewState).toEqual({ selectedTrackIndexes: [1, 2], viewportScroll: { top: 40, left: 0 }, playbackTick: 960 });
    expect(read.drafts.b.viewState).toEqual({ selectedTrackIndexes: [] });
  });
});

describe('the autosave interval', () => {
  it.each([
    [0, 30_000],
    [-1, 30_000],
    ['x', 30_000],
    [1, 60_000],
    [5, 300_000],
    [10, 600_000],
  ])('%s minutes give %i ms', (minutes, ms) => {
    expect(intervalMsOf(minutes)).toBe(ms);
  });

  it('starts again from zero when the interval setting changes', async () => {
    const { root, autosaves } = setup();
    await root.init();
    openScore(root, 'song');
    root.projectTabs.markActiveTabDirty();
    vi.advanceTimersByTime(4 * 60_000);
    await root.userSettings.setAutosaveIntervalMinutes(1);
    const before = autosaves().length;
    await vi.advanceTimersByTimeAsync(59_000);
    expect(autosaves()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(autosaves()).toHaveLength(before + 1);
  });
});

describe('a tick', () => {
  it('writes one draft of a tab changed twice, with its current score and view', async () => {
    const { root, api, stored, autosaves } = setup();
    await root.init();
    const id = openScore(root, 'song');
    api.score!.title = 'first edit';
    root.projectTabs.markActiveTabDirty();
    api.score!.title = 'second edit';
    root.projectTabs.markActiveTabDirty();
    root.trackList.setSelectedTrackIndexes([0]);
    const before = autosaves().length;
    await root.autosave.tick();
    expect(autosaves()).toHaveLength(before + 1);
    const written = stored().drafts[id];
    expect(written).toMatchObject({ tabId: id, label: 'song', sourcePath: '/m/song.gp', savedAt: NOW, appBuild: 22 });
    expect(JSON.parse(written.scoreJson).title).toBe('second edit');
    expect(written.viewState?.selectedTrackIndexes).toEqual([0]);
  });

  it('writes nothing for a tab that is dirty but unchanged since its draft', async () => {
    const { root, autosaves } = setup();
    await root.init();
    openScore(root, 'song');
    root.projectTabs.markActiveTabDirty();
    await root.autosave.tick();
    const before = autosaves().length;
    await root.autosave.tick();
    expect(root.projectTabs.activeTab?.isDirty).toBe(true);
    expect(autosaves()).toHaveLength(before);
  });

  it('keeps a tab whose draft could not be written pending, and the next tick writes it', async () => {
    const { root, files, stored } = setup();
    await root.init();
    const id = openScore(root, 'song');
    root.projectTabs.markActiveTabDirty();
    files.saveError = new Error('No space left on device');
    await root.autosave.tick();
    expect(logLines('autosave: tick failed')).toHaveLength(1);
    expect(root.projectTabs.activeTab?.dirtySinceAutosave).toBe(true);
    expect(stored().drafts[id]).toBeUndefined();
    files.saveError = null;
    await root.autosave.tick();
    expect(stored().drafts[id]?.label).toBe('song');
    expect(root.projectTabs.activeTab?.dirtySinceAutosave).toBe(false);
  });

  it('drafts leave the file when their tab is saved or closed, and all at a normal quit', async () => {
    const { root, stored } = setup();
    await root.init();
    const [a, b, c] = ['a', 'b', 'c'].map((name) => {
      const id = openScore(root, name);
      root.projectTabs.markActiveTabDirty();
      return id;
    });
    await root.autosave.tick();
    expect(Object.keys(stored().drafts).sort()).toEqual([a, b, c].sort());
    root.projectTabs.closeTab(a);
    root.projectTabs.markTabSaved(b, '/m/b.gp', new Uint8Array([1]));
    await vi.waitFor(() => expect(Object.keys(stored().drafts)).toEqual([c]));
    await root.autosave.onGracefulQuit();
    expect(stored()).toEqual({ version: 1, sessionOpen: false, drafts: {} });
    expect(root.autosave.timerId).toBeUndefined();
  });
});

describe('a start that cannot open the file', () => {
  it('is logged, told once and tried again at the next ticks', async () => {
    const { root, opening, stored } = setup({ file: { version: 1, sessionOpen: true, drafts: { 'tab-1': draft() } } });
    opening.error = new Error('permission denied');
    await root.init();
    root.bootstrap.markEngineReady();
    await vi.waitFor(() => expect(root.toast.items.map((t) => t.message)).toEqual(['Autosave is unavailable: drafts of your changes are not being kept']));
    expect(logLines('autosave: init failed')).toHaveLength(1);
    await root.autosave.tick();
    expect(logLines('autosave: init failed')).toHaveLength(2);
    expect(root.toast.items).toHaveLength(1);
    opening.error = null;
    await root.autosave.tick();
    expect(root.autosave.isInitialized).toBe(true);
    expect(stored().sessionOpen).toBe(true);
    // What the crashed run left is still offered.
    expect(root.autosave.isRecoveryModalOpen).toBe(true);
  });
});

describe('recovery', () => {
  const crashed = { version: 1, sessionOpen: true, drafts: { 'tab-1': draft(), 'tab-2': draft({ tabId: 'tab-2', label: 'new song', sourcePath: null }) } };

  it('restores every draft as a dirty tab under its id; the drafts stay until the tabs are saved', async () => {
    const { root, stored, autosaves } = setup({ file: crashed });
    await root.init();
    root.bootstrap.markEngineReady();
    expect(root.autosave.isRecoveryModalOpen).toBe(true);
    await root.autosave.restorePendingRecovery();
    expect(root.projectTabs.tabs.map((t) => [t.id, t.label, t.isDirty])).toEqual([
      ['tab-1', 'song', true],
      ['tab-2', 'new song', true],
    ]);
    expect(root.projectTabs.activeTabId).toBe('tab-1');
    expect(root.autosave.isRecoveryModalOpen).toBe(false);
    expect(Object.keys(stored().drafts)).toEqual(['tab-1', 'tab-2']);
    const before = autosaves().length;
    await root.autosave.tick();
    expect(autosaves()).toHaveLength(before + 1);
    expect(Object.keys(stored().drafts)).toEqual(['tab-1', 'tab-2']);
  });
});

describe('a draft after a burst of edits', () => {
  beforeEach(() => {
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'requestIdleCallback', 'cancelIdleCallback', 'Date'] });
    vi.setSystemTime(NOW);
  });
  // An edit as the editor reports it: the score changes and the document change is told.
  const edit = (root: RootStore, api: FakeScoreApi, title: string) => {
    api.score!.title = title;
    root.editor.reportDocumentChanged();
  };
  const draftTitle = (stored: () => AutosaveData, id: string) => {
    const scoreJson = stored().drafts[id]?.scoreJson;
    return scoreJson ? JSON.parse(scoreJson).title : null;
  };

  it('is written once, about two seconds after the last edit, with the last edit in it', async () => {
    const { root, api, stored, autosaves } = setup();
    await root.init();
    const id = openScore(root, 'song');
    const before = autosaves().length;
    edit(root, api, 'one');
    await vi.advanceTimersByTimeAsync(1500);
    edit(root, api, 'two');
    await vi.advanceTimersByTimeAsync(1500);
    edit(root, api, 'three');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_QUIET_MS - 100);
    expect(autosaves()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1200);
    expect(autosaves()).toHaveLength(before + 1);
    expect(draftTitle(stored, id)).toBe('three');
    expect(stored().sessionOpen).toBe(true);
    // Nothing more until the next edit.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(autosaves()).toHaveLength(before + 1);
  });

  it('of a burst that never rests is still written at the interval', async () => {
    const { root, api, stored, autosaves } = setup({ settings: { autosaveIntervalMinutes: 1 } });
    await root.init();
    const id = openScore(root, 'song');
    const before = autosaves().length;
    for (let second = 1; second <= 59; second++) {
      edit(root, api, `edit ${second}`);
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(autosaves()).toHaveLength(before);
    edit(root, api, 'edit 60');
    await vi.advanceTimersByTimeAsync(1000);
    expect(autosaves()).toHaveLength(before + 1);
    expect(draftTitle(stored, id)).toBe('edit 60');
  });

  it('is written at once when the session ends, for every changed tab, and the next start offers them', async () => {
    const { root, api, stored, autosaves, files } = setup();
    await root.init();
    const first = openScore(root, 'first');
    edit(root, api, 'first edited');
    const second = openScore(root, 'second');
    edit(root, api, 'second edited');
    const before = autosaves().length;
    // The session ends long before the edits have rested.
    await vi.advanceTimersByTimeAsync(100);
    const answered = vi.fn();
    await answerSessionEnd(root, { source: '', payload: { id: 7 } }).then(answered);
    expect(autosaves()).toHaveLength(before + 1);
    expect(stored().sessionOpen).toBe(true);
    expect(draftTitle(stored, first)).toBe('first edited');
    expect(draftTitle(stored, second)).toBe('second edited');
    expect(emitted).toEqual([['velmor://session-end-ready', { id: 7 }]]);
    // The quiet write owed to the burst is not written again after the end.
    await vi.advanceTimersByTimeAsync(10 * AUTOSAVE_QUIET_MS);
    expect(autosaves()).toHaveLength(before + 1);

    const next = new RootStore({
      windowKind: 'main',
      userSettings: new UserSettingsStore({ openFile: files.open, applyLanguage: () => {}, storage: () => null }),
      audioConfig: new AudioConfigStore({ openFile: files.open }),
      openAutosaveFile: files.open,
    });
    await next.init();
    expect(next.autosave.pendingRecoveryDrafts.map((d) => d.tabId).sort()).toEqual([first, second].sort());
  });

  it.each([
    { name: 'an event another page sent', event: { source: 'floating-1', payload: { id: 1 } } },
    { name: 'an event without its number', event: { source: '', payload: {} } },
  ])('is not written for $name', async ({ event }) => {
    const { root, api, autosaves } = setup();
    await root.init();
    openScore(root, 'song');
    edit(root, api, 'edited');
    const before = autosaves().length;
    await answerSessionEnd(root, event);
    expect(autosaves()).toHaveLength(before);
    expect(emitted).toEqual([]);
  });

  it.each([
    { name: 'with autosave off', act: async (root: RootStore) => void (await root.userSettings.setAutoSaveEnabled(false)) },
    { name: 'after a normal quit', act: (root: RootStore) => root.autosave.onGracefulQuit() },
  ])('is not written $name', async ({ act }) => {
    const { root, api, stored, autosaves } = setup();
    await root.init();
    openScore(root, 'song');
    edit(root, api, 'edited');
    await act(root);
    const before = autosaves().length;
    await vi.advanceTimersByTimeAsync(10 * AUTOSAVE_QUIET_MS);
    expect(autosaves()).toHaveLength(before);
    expect(Object.keys(stored().drafts)).toEqual([]);
  });
});
