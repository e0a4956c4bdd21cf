import { toJS } from 'mobx';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserSettingsStore, type UserSettingsStoreDeps } from './UserSettingsStore';
import { FakeSettingsFiles } from './testing/FakeSettingsFiles';
import { defaultUserSettings, serializeUserSettings, type UserSettings } from './userSettingsModel';

const FILE = 'user-settings.json';
const NOW = new Date('2025-03-04T05:06:07.000Z');

/** Undo recording as the undo history does it: a whole-record snapshot before and after. */
class SnapshotRecorder {
  entries: Array<{ before: UserSettings; after: UserSettings }> = [];
  constructor(private readonly store: () => UserSettingsStore) {}
  recordUserSettingsChange(change: () => unknown): unknown {
    const before = toJS(this.store().settings);
    const finish = () => {
      const after = toJS(this.store().settings);
      if (JSON.stringify(before) !== JSON.stringify(after)) this.entries.push({ before, after });
    };
    const result = change();
    if (result instanceof Promise) return result.then((value) => (finish(), value));
    finish();
    return result;
  }
}

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() { return items.size; },
    clear: () => items.clear(),
    getItem: (k) => items.get(k) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (k) => void items.delete(k),
    setItem: (k, v) => void items.set(k, v),
  };
}

interface Setup {
  store: UserSettingsStore;
  files: FakeSettingsFiles;
  storage: Storage;
  applyLanguage: ReturnType<typeof vi.fn>;
  recorder: SnapshotRecorder;
}

function setup(stored?: unknown, options: { storage?: Record<string, string>; deps?: Partial<UserSettingsStoreDeps> } = {}): Setup {
  const files = new FakeSettingsFiles(stored === undefined ? {} : { [FILE]: { settings: stored } });
  const storage = memoryStorage(options.storage);
  const applyLanguage = vi.fn();
  const store = new UserSettingsStore({
    openFile: files.open, applyLanguage, storage: () => storage, now: () => NOW, ...options.deps,
  });
  const recorder = new SnapshotRecorder(() => store);
  store.attachUndoRecorder(recorder);
  return { store, files, storage, applyLanguage, recorder };
}

async function loaded(stored?: unknown, options?: Parameters<typeof setup>[1]): Promise<Setup> {
  const s = setup(stored, options);
  await s.store.init();
  s.files.saves.length = 0;
  return s;
}

let consoleLog: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => consoleLog.mockRestore());

describe('the first load', () => {
  it('writes the defaults once when there is no file', async () => {
    const { store, files } = setup();
    await store.init();
    expect(files.savesOf(FILE)).toEqual([{ settings: serializeUserSettings(defaultUserSettings()) }]);
    expect(files.stored(FILE)).toMatchObject({ v: 2, audio: { latencyMs: 10 }, autosaveIntervalMinutes: 5, language: 'en' });
    expect(store.isInitialized).toBe(true);
  });

  it('converts an older flat file and writes the normalised values once', async () => {
    const flat = {
      language: 'ru', autosaveIntervalMinutes: 7, audioLatencyMs: '20', showTooltips: 'yes',
      pluginScanDirectories: ['/vst', ' /vst ', '', 5], libraryDirectories: ['/tabs'],
      instrumentPanelPlugins: [{ name: 'Amp', path: '/amp', enabled: false }],
    };
    const { store, files } = setup(flat);
    await store.init();
    const saves = files.savesOf(FILE);
    expect(saves).toHaveLength(1);
    expect(saves[0].settings).toEqual(serializeUserSettings({
      ...defaultUserSettings(), language: 'ru', audioLatencyMs: 20, pluginScanDirectories: ['/vst'], libraryDirectories: ['/tabs'],
      instrumentPanelPlugins: [{ name: 'Amp', path: '/amp', enabled: false }],
    }));
    expect(store.settings.language).toBe('ru');
  });

  it('loads a scan folder list with a damaged entry instead of failing for ever', async () => {
    const { store, files } = setup({ v: 2, plugins: { scanDirectories: ['/vst', { bad: true }] }, library: { rootDirectories: 12 } });
    await store.init();
    expect(store.settings.pluginScanDirectories).toEqual(['/vst']);
    expect(files.stored(FILE)).toMatchObject({ plugins: { scanDirectories: ['/vst'] }, library: { rootDirectories: [] } });
    expect(consoleLog).not.toHaveBeenCalled();
  });

  it('shares one load between concurrent callers', async () => {
    const { store, files } = setup();
    await Promise.all([store.init(), store.init(), store.ensureInitialized()]);
    expect(files.openCount).toBe(1);
    expect(files.savesOf(FILE)).toHaveLength(1);
  });

  it('logs a failed load, keeps the defaults and tries again on the next change', async () => {
    const { store, files } = setup({ v: 2, language: 'ru', plugins: {}, library: {} });
    files.openError = new Error('store:load is not allowed in this window');
    await expect(store.init()).rejects.toThrow('not allowed');
    expect(consoleLog).toHaveBeenCalledWith('user settings init failed', files.openError);
    expect(store.settings).toEqual(defaultUserSettings());
    await expect(store.setShowTooltips(false)).rejects.toThrow('not allowed');
    expect(files.openCount).toBe(2);
    files.openError = null;
    await store.setShowTooltips(false);
    expect(files.stored(FILE)).toMatchObject({ language: 'ru', showTooltips: false });
  });

  it('refuses to write before a file is open', async () => {
    await expect(setup().store.persistSettings()).rejects.toThrow('User settings store is not initialized');
  });
});

describe('the older language key', () => {
  const withoutLanguage = { v: 2, plugins: {}, library: {} };
  it.each<[string, unknown, Record<string, string>, string, string | null]>([
    ['taken over by a versioned file without language', withoutLanguage, { 'app-lang': 'ru' }, 'ru', null],
    ['dropped when it names no language', withoutLanguage, { 'app-lang': 'de' }, 'en', null],
    ['left alone when the file names a language', { ...withoutLanguage, language: 'en' }, { 'app-lang': 'ru' }, 'en', 'ru'],
    ['left alone by an older flat file', { autoSaveEnabled: true }, { 'app-lang': 'ru' }, 'en', 'ru'],
  ])('%s', async (_label, stored, storage, language, keyAfter) => {
    const s = await loaded(stored, { storage });
    expect(s.store.settings.language).toBe(language);
    expect(s.files.stored(FILE)).toMatchObject({ language });
    expect(s.storage.getItem('app-lang')).toBe(keyAfter);
  });

  it('does not stop the load when storage fails', async () => {
    const broken = { getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    const s = await loaded({ v: 2, plugins: {}, library: {} }, { deps: { storage: () => broken } });
    expect(s.store.isInitialized).toBe(true);
  });
});

type BooleanSetter = 'setMetronomeOnByDefault' | 'setAutoLoopSelectedBars' | 'setOpenLastProjectOnLaunch' | 'setConfirmDeleteActions'
  | 'setConfirmCloseUnsavedFile' | 'setCookiesEnabled' | 'setShowTooltips' | 'setAutoSaveEnabled';

describe('boolean preferences', () => {
  it.each<[BooleanSetter, keyof UserSettings, boolean]>([
    ['setMetronomeOnByDefault', 'metronomeOnByDefault', true],
    ['setAutoLoopSelectedBars', 'autoLoopSelectedBars', true],
    ['setOpenLastProjectOnLaunch', 'openLastProjectOnLaunch', true],
    ['setConfirmDeleteActions', 'confirmDeleteActions', false],
    ['setConfirmCloseUnsavedFile', 'confirmCloseUnsavedFile', false],
    ['setCookiesEnabled', 'cookiesEnabled', false],
    ['setShowTooltips', 'showTooltips', false],
    ['setAutoSaveEnabled', 'autoSaveEnabled', false],
  ])('%s writes and records only a change', async (setter, field, changed) => {
    const { store, files, recorder } = await loaded();
    await store[setter](!changed);
    expect(files.saves).toHaveLength(0);
    expect(recorder.entries).toHaveLength(0);
    await store[setter](changed);
    expect(files.stored(FILE)).toMatchObject({ [field]: changed });
    expect(files.saves).toHaveLength(1);
    expect(recorder.entries).toHaveLength(1);
  });

  it('tells the player defaults about their changes', async () => {
    const { store } = await loaded();
    const metronome = vi.fn();
    const loop = vi.fn();
    store.setMetronomeDefaultListener(metronome);
    store.setLoopDefaultListener(loop);
    await store.setMetronomeOnByDefault(true);
    await store.setMetronomeOnByDefault(true);
    await store.setAutoLoopSelectedBars(true);
    expect(metronome.mock.calls).toEqual([[true]]);
    expect(loop.mock.calls).toEqual([[true]]);
  });

  it('always writes the rescan choice', async () => {
    const { store, files } = await loaded();
    await store.setRescanOnStartup(false);
    expect(files.saves).toHaveLength(1);
  });
});

describe('normalising setters', () => {
  it.each<[string, (s: UserSettingsStore) => Promise<void>, Partial<UserSettings>]>([
    ['an interval not offered', (s) => s.setAutosaveIntervalMinutes(7), { autosaveIntervalMinutes: 5 }],
    ['an interval offered', (s) => s.setAutosaveIntervalMinutes('10'), { autosaveIntervalMinutes: 10 }],
    ['a latency offered as text', (s) => s.setAudioLatencyMs('50'), { audioLatencyMs: 50 }],
    ['a latency not offered', (s) => s.setAudioLatencyMs(15), { audioLatencyMs: 10 }],
    ['a padded downloads folder', (s) => s.setDownloadsDirectory('  /dl  '), { downloadsDirectory: '/dl' }],
    ['a scan folder already there', (s) => s.setPluginScanDirectories(['/vst', '/vst/', '/vst']), { pluginScanDirectories: ['/vst', '/vst/'] }],
    ['a mixed update', (s) => s.updateSettings({ showTooltips: false, language: 'de' as 'en', libraryDirectories: [' /a ', '/a'] }),
      { showTooltips: false, language: 'en', libraryDirectories: ['/a'] }],
  ])('%s', async (_label, change, expected) => {
    const { store, files } = await loaded();
    await change(store);
    expect(store.settings).toEqual({ ...defaultUserSettings(), ...expected });
    expect(files.stored(FILE)).toEqual(serializeUserSettings(store.settings));
  });

  it('sets and applies a language', async () => {
    const { store, files, applyLanguage, recorder } = await loaded();
    await store.setLanguage('ru');
    expect(files.stored(FILE)).toMatchObject({ language: 'ru' });
    expect(applyLanguage).toHaveBeenLastCalledWith('ru');
    expect(recorder.entries).toHaveLength(1);
  });
});

describe('scan folders', () => {
  it('adds once per place and removes every spelling of it', async () => {
    const { store, files, recorder } = await loaded();
    await store.addPluginScanDirectory(' /vst ');
    await store.addPluginScanDirectory('/vst');
    await store.addPluginScanDirectory('/more');
    expect(store.settings.pluginScanDirectories).toEqual(['/vst', '/more']);
    expect(recorder.entries).toHaveLength(2);
    await store.removePluginScanDirectory('\\vst');
    expect(files.stored(FILE)).toMatchObject({ plugins: { scanDirectories: ['/more'] } });
  });
});

describe('custom tunings', () => {
  const drop = { categoryKey: 'guitar', label: 'Drop D', stringCount: 6, notes: [62, 57, 53, 48, 45, 38] };

  it.each<[string, typeof drop]>([
    ['6 strings and 5 notes', { ...drop, notes: drop.notes.slice(1) }],
    ['a blank label', { ...drop, label: '  ' }],
    ['no strings', { ...drop, stringCount: 0, notes: [] }],
    ['the same tuning again', { ...drop, label: ' Drop D ' }],
  ])('refuses %s without writing or recording', async (_label, tuning) => {
    const { store, files, recorder } = await loaded();
    await store.addCustomTuning(drop);
    files.saves.length = 0;
    recorder.entries.length = 0;
    await store.addCustomTuning(tuning);
    expect(store.settings.customTunings).toHaveLength(1);
    expect(files.saves).toHaveLength(0);
    expect(recorder.entries).toHaveLength(0);
  });

  it('updates and removes by key, string count and label', async () => {
    const { store } = await loaded();
    await store.addCustomTuning(drop);
    await store.addCustomTuning({ ...drop, label: 'Open' });
    const base = { categoryKey: 'guitar', stringCount: 6, notes: drop.notes };
    expect(await store.updateCustomTuning({ ...base, oldLabel: 'Nope', newLabel: 'X' })).toBe(false);
    expect(await store.updateCustomTuning({ ...base, oldLabel: 'Drop D', newLabel: 'Open' })).toBe(false);
    expect(await store.updateCustomTuning({ ...base, oldLabel: 'Drop D', newLabel: ' Low ', notes: [62.4, 57, 53, 48, 45, 37.6] })).toBe(true);
    expect(store.getCustomTunings('guitar', 6).map((t) => [t.label, t.notes[5]])).toEqual([['Low', 38], ['Open', 38]]);
    expect(await store.removeCustomTuning({ categoryKey: 'guitar', label: 'Low', stringCount: 7 })).toBe(false);
    expect(await store.removeCustomTuning({ categoryKey: 'guitar', label: 'Low', stringCount: 6.5 })).toBe(true);
    expect(store.getCustomTunings('guitar', 6).map((t) => t.label)).toEqual(['Open']);
  });
});

describe('live-input plug-ins', () => {
  it('come back after a restart as they were left', async () => {
    const { store, files } = await loaded();
    await store.addInstrumentPanelPlugin({ name: 'Amp', path: '/p/amp.vst3' });
    await store.addInstrumentPanelPlugin({ name: 'Verb', path: '/p/verb.vst3' });
    await store.addInstrumentPanelPlugin({ name: 'Amp again', path: '/p/amp.vst3' });
    await store.toggleInstrumentPanelPlugin('/p/verb.vst3');
    const restarted = new UserSettingsStore({ openFile: files.open, applyLanguage: vi.fn(), storage: () => null });
    await restarted.init();
    expect(toJS(restarted.settings.instrumentPanelPlugins)).toEqual([
      { name: 'Amp', path: '/p/amp.vst3', enabled: true },
      { name: 'Verb', path: '/p/verb.vst3', enabled: false },
    ]);
    await restarted.removeInstrumentPanelPlugin('\\p\\amp.vst3');
    expect(restarted.instrumentPanelHasPath('/p/amp.vst3')).toBe(false);
  });
});

describe('live-input plug-ins of one module with two classes', () => {
  it('are two entries that keep their classes across a restart; a switch or removal takes the one named', async () => {
    const { store, files } = await loaded();
    const again = { name: 'AGain VST3', path: '/p/again.vst3', classId: '84E8DE5F92554F5396FAE4133C935A18' };
    const side = { name: 'AGain SideChain VST3', path: '/p/again.vst3', classId: '41347FD6FED64094AFBB12B7DBA1D441' };
    await store.addInstrumentPanelPlugin(side);
    await store.addInstrumentPanelPlugin(again);
    await store.addInstrumentPanelPlugin({ ...again, name: 'twice' });
    await store.toggleInstrumentPanelPlugin(side);
    const restarted = new UserSettingsStore({ openFile: files.open, applyLanguage: vi.fn(), storage: () => null });
    await restarted.init();
    expect(toJS(restarted.settings.instrumentPanelPlugins)).toEqual([
      { ...side, enabled: false },
      { ...again, enabled: true },
    ]);
    await restarted.removeInstrumentPanelPlugin(again);
    expect(toJS(restarted.settings.instrumentPanelPlugins)).toEqual([{ ...side, enabled: false }]);
    expect(restarted.instrumentPanelHasPath(side)).toBe(true);
    expect(restarted.instrumentPanelHasPath(again)).toBe(false);
  });
});

describe('library', () => {
  it('moves a folder to the front only when it is behind', async () => {
    const { store, files } = await loaded();
    await store.addLibraryDirectory('/a');
    await store.addLibraryDirectory('/b');
    files.saves.length = 0;
    await store.moveLibraryDirectoryToFront('/a/');
    await store.moveLibraryDirectoryToFront('/nowhere');
    expect(files.saves).toHaveLength(0);
    await store.moveLibraryDirectoryToFront('\\b');
    expect(store.settings.libraryDirectories).toEqual(['/b', '/a']);
    await store.removeLibraryDirectory('/a');
    await store.clearLibraryFolders();
    expect(files.stored(FILE)).toMatchObject({ library: { rootDirectories: [] } });
  });

  it('offers the most recent score files, passing over other files', async () => {
    const { store } = await loaded({
      libraryFileLastOpened: {
        '/t/old.gp5': '2024-01-01T00:00:00Z', '/t/new.GPX': '2024-03-01T00:00:00Z',
        '/t/newest.xml': '2024-04-01T00:00:00Z', '/t/bad-time.gp': 'not a time',
      },
    });
    expect(store.getRecentOpenedFiles(1)).toEqual([{ path: '/t/new.GPX', name: 'new.GPX' }]);
    expect(store.getRecentOpenedFiles(5).map((f) => f.name)).toEqual(['new.GPX', 'old.gp5', 'bad-time.gp']);
  });

  it('records opened files and favourites with the current time', async () => {
    const { store, files } = await loaded({ libraryFileLastOpened: { '/t/a.gp': '2024-01-01T00:00:00Z' } });
    await store.recordLibraryFileOpened('  /t/b.gp ');
    expect(store.getLibraryFileLastOpened('\\t\\b.gp')).toBe(NOW.toISOString());
    files.saves.length = 0;
    await store.removeLibraryFileOpened('/t/none.gp');
    expect(files.saves).toHaveLength(0);
    await store.removeLibraryFileOpened(' /t/a.gp ');
    expect(Object.keys(store.settings.libraryFileLastOpened)).toEqual(['/t/b.gp']);
    await store.toggleLibraryFileFavorite('/t/b.gp');
    expect(store.isLibraryFileFavorite('\\t\\b.gp')).toBe(true);
    expect(store.getLibraryFileFavoritesSorted()).toEqual([{ path: '/t/b.gp', name: 'b.gp', favoritedAt: NOW.toISOString() }]);
    await store.toggleLibraryFileFavorite('\\t\\b.gp');
    expect(store.settings.libraryFileFavorites).toEqual({});
  });

  it('records catalog downloads under their trimmed id, newest first', async () => {
    const { store, files } = await loaded();
    await store.recordCatalogDownload({ id: ' 12 ', title: '  ', filePath: ' /dl/a.gp ', downloadedAt: '2024-01-01T00:00:00Z' });
    await store.recordCatalogDownload({ id: 13, title: 'Song', artistName: 'Band', format: 'gp', filePath: '/dl/b.gp' });
    await store.recordCatalogDownload({ id: '  ', title: 'Ignored', filePath: '/dl/c.gp' });
    expect(store.getCatalogDownload(12)).toEqual({
      id: '12', title: 'Tab', artistName: '', format: '', filePath: '/dl/a.gp', downloadedAt: '2024-01-01T00:00:00Z',
    });
    expect(store.isCatalogTabDownloaded('13')).toBe(true);
    expect(store.getCatalogDownloadsSorted().map((r) => r.id)).toEqual(['13', '12']);
    expect(Object.keys((files.stored(FILE) as { library: { catalogDownloads: object } }).library.catalogDownloads)).toEqual(['12', '13']);
  });

  it('mirrors a library panel snapshot without touching the file', async () => {
    const { store, files } = setup();
    store.applyLibraryMirror({ libraryDirectories: ['/a', ' '], libraryFileLastOpened: { '/a/x.gp': 't' } });
    expect(store.settings.libraryDirectories).toEqual(['/a']);
    expect(store.settings.libraryFileLastOpened).toEqual({ '/a/x.gp': 't' });
    expect(files.openCount).toBe(0);
  });
});

describe('the last-project guard', () => {
  it('is written with the opened file and consumed once after an interrupted start', async () => {
    const { store, files } = await loaded();
    store.markLastProjectLaunchStarted();
    expect(files.saves).toHaveLength(0);
    await store.recordLibraryFileOpened('/t/a.gp');
    expect(files.stored(FILE)).toMatchObject({ lastProjectLaunchInProgress: true });

    const next = new UserSettingsStore({ openFile: files.open, applyLanguage: vi.fn(), storage: () => null });
    expect(await next.consumeInterruptedLastProjectLaunch()).toBe(true);
    expect(await next.consumeInterruptedLastProjectLaunch()).toBe(false);
    expect(files.stored(FILE)).toMatchObject({ lastProjectLaunchInProgress: false });
  });

  it('is cleared when the opening finishes', async () => {
    const { store, files } = await loaded({ lastProjectLaunchInProgress: true });
    await store.markLastProjectLaunchFinished();
    await store.markLastProjectLaunchFinished();
    expect(files.saves).toHaveLength(1);
    expect(store.settings.lastProjectLaunchInProgress).toBe(false);
  });
});

describe('undo', () => {
  it('puts a whole snapshot back, applies its language and calls no listener', async () => {
    const { store, files, applyLanguage, recorder } = await loaded();
    const metronome = vi.fn();
    store.setMetronomeDefaultListener(metronome);
    await store.setMetronomeOnByDefault(true);
    await store.setLanguage('ru');
    metronome.mockClear();
    await store.applyUndoSnapshot(recorder.entries[0].before);
    expect(store.settings).toEqual(defaultUserSettings());
    expect(files.stored(FILE)).toEqual(serializeUserSettings(defaultUserSettings()));
    expect(applyLanguage).toHaveBeenLastCalledWith('en');
    expect(metronome).not.toHaveBeenCalled();
    recorder.entries[0].before.language = 'ru';
    expect(store.settings.language).toBe('en');
  });
});

describe('the downloads folder', () => {
  it.each<[string, string, boolean, string]>([
    ['the setting', ' /mine ', true, '/mine'],
    ['the user folder in the desktop', '', true, '/home/u/Downloads'],
    ['nothing in a plain browser', '', false, ''],
  ])('resolves to %s', async (_label, configured, desktop, expected) => {
    const { store } = await loaded({ downloadsDirectory: configured }, {
      deps: { isDesktop: () => desktop, downloadDir: async () => '/home/u/Downloads' },
    });
    expect(await store.resolveDownloadsDirectory()).toBe(expected);
  });
});
