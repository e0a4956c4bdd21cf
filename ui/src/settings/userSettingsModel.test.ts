import { afterEach, describe, expect, it } from 'vitest';
import {
  defaultUserSettings,
  readStoredUserSettings,
  serializeUserSettings,
  type UserSettings,
} from './userSettingsModel';
import fieldCases from './userSettingsModel.cases.json';

// Each row is read from a flat file that holds only this field (a row without "stored": the field
// is absent). The same table runs inside the desktop's web view (tests/e2e/launch.e2e.mjs).
interface FieldCase {
  label: string;
  stored?: unknown;
  expected: unknown;
}

describe.each(Object.entries(fieldCases as Record<string, FieldCase[]>))('normalising %s', (field, cases) => {
  it.each(cases)('$label', (row) => {
    const flat = 'stored' in row ? { [field]: row.stored } : {};
    expect(readStoredUserSettings(flat).settings[field as keyof UserSettings]).toEqual(row.expected);
  });
});

describe('one damaged field', () => {
  it('costs only that field', () => {
    const { settings } = readStoredUserSettings({ pluginScanDirectories: ['/vst', 12], language: 'ru', autoSaveEnabled: false });
    expect(settings).toEqual({ ...defaultUserSettings(), pluginScanDirectories: ['/vst'], language: 'ru', autoSaveEnabled: false });
  });
});

describe('an older file from Windows', () => {
  afterEach(() => {
    delete (navigator as unknown as Record<string, unknown>).platform;
  });

  it('keeps one scan folder per place, ignoring letter case', () => {
    Object.defineProperty(navigator, 'platform', { value: 'Win32', configurable: true });
    const stored = { language: 'ru', autosaveIntervalMinutes: 7, pluginScanDirectories: ['C:\\VST', 'c:/vst', ' '] };
    const { settings } = readStoredUserSettings(stored);
    expect([settings.language, settings.autosaveIntervalMinutes, settings.pluginScanDirectories]).toEqual(['ru', 5, ['C:\\VST']]);
    expect(serializeUserSettings(settings)).toMatchObject({ v: 2, plugins: { scanDirectories: ['C:\\VST'] } });
  });

  it('keeps both spellings elsewhere', () => {
    const { settings } = readStoredUserSettings({ pluginScanDirectories: ['C:\\VST', 'c:/vst'] });
    expect(settings.pluginScanDirectories).toEqual(['C:\\VST', 'c:/vst']);
  });
});

const versioned = {
  v: 2, rescanOnStartup: true, metronomeOnByDefault: true, autoLoopSelectedBars: false, openLastProjectOnLaunch: true,
  lastProjectLaunchInProgress: false, confirmDeleteActions: false, confirmCloseUnsavedFile: true, cookiesEnabled: false,
  showTooltips: true, autoSaveEnabled: false, autosaveIntervalMinutes: 1, language: 'ru',
  audio: { latencyMs: 20 },
  plugins: { scanDirectories: ['/vst'], instrumentPanelPlugins: [{ name: 'Amp', path: '/amp', enabled: false }] },
  library: {
    rootDirectories: ['/tabs'], fileLastOpened: { '/tabs/a.gp': 't1' }, fileFavorites: { '/tabs/b.gp': 't2' },
    customTunings: [{ categoryKey: 'g', stringCount: 1, label: 'L', notes: [40] }],
    catalogDownloads: { 3: { id: '3', title: 'T', artistName: 'A', format: 'gp', filePath: '/dl/t.gp', downloadedAt: 't3' } },
    downloadsDirectory: '/dl',
  },
};

const inMemory: UserSettings = {
  rescanOnStartup: true, metronomeOnByDefault: true, autoLoopSelectedBars: false, openLastProjectOnLaunch: true,
  lastProjectLaunchInProgress: false, confirmDeleteActions: false, confirmCloseUnsavedFile: true, cookiesEnabled: false,
  showTooltips: true, autoSaveEnabled: false, autosaveIntervalMinutes: 1, language: 'ru', audioLatencyMs: 20,
  pluginScanDirectories: ['/vst'], instrumentPanelPlugins: [{ name: 'Amp', path: '/amp', enabled: false }],
  libraryDirectories: ['/tabs'], downloadsDirectory: '/dl',
  libraryFileLastOpened: { '/tabs/a.gp': 't1' }, libraryFileFavorites: { '/tabs/b.gp': 't2' },
  catalogDownloads: { 3: { id: '3', title: 'T', artistName: 'A', format: 'gp', filePath: '/dl/t.gp', downloadedAt: 't3' } },
  customTunings: [{ categoryKey: 'g', stringCount: 1, label: 'L', notes: [40] }],
};
const { v: _v, audio: _a, plugins: _p, library: _l, ...versionedTop } = versioned;
const flat = { ...versionedTop, ...inMemory };

describe('reading a stored value', () => {
  it.each<[string, unknown, UserSettings]>([
    ['the current layout', versioned, inMemory],
    ['the older flat layout', flat, inMemory],
    ['a flat object that claims version 2 but has no groups', { ...flat, v: 2 }, inMemory],
    ['a versioned value without its library group, as flat', { ...versioned, library: null }, { ...defaultUserSettings(), ...versionedTop, audioLatencyMs: 10 } as UserSettings],
    ['another version, as flat', { ...flat, v: 3 }, inMemory],
    ['nothing', undefined, defaultUserSettings()],
    ['null', null, defaultUserSettings()],
    ['a number', 5, defaultUserSettings()],
    ['a list', [versioned], defaultUserSettings()],
  ])('%s', (_label, stored, expected) => {
    expect(readStoredUserSettings(stored).settings).toEqual(expected);
  });

  it('ignores in-memory names at the top of the current layout', () => {
    const { settings } = readStoredUserSettings({ ...versioned, audioLatencyMs: 100, libraryDirectories: ['/x'] });
    expect(settings.audioLatencyMs).toBe(20);
    expect(settings.libraryDirectories).toEqual(['/tabs']);
  });

  it.each<[string, unknown, boolean]>([
    ['versioned without language', { ...versioned, language: undefined }, true],
    ['versioned with language', versioned, false],
    ['flat without language', { autoSaveEnabled: true }, false],
  ])('notes a missing language only in the current layout: %s', (_label, stored, missing) => {
    expect(readStoredUserSettings(stored).languageMissing).toBe(missing);
  });
});

describe('writing', () => {
  it('stores the current layout with its keys in order', () => {
    const written = serializeUserSettings(inMemory);
    expect(written).toEqual(versioned);
    expect(Object.keys(written)).toEqual(Object.keys(versioned));
  });

  it('writes the defaults of a first start', () => {
    const written = serializeUserSettings(defaultUserSettings());
    expect(written).toMatchObject({ v: 2, audio: { latencyMs: 10 }, autosaveIntervalMinutes: 5, language: 'en' });
  });

  it('reads back what it wrote, and writes copies', () => {
    const settings = readStoredUserSettings(versioned).settings;
    const written = serializeUserSettings(settings) as { library: { customTunings: Array<{ notes: number[] }> } };
    written.library.customTunings[0].notes.push(99);
    expect(settings.customTunings[0].notes).toEqual([40]);
    expect(readStoredUserSettings(serializeUserSettings(settings)).settings).toEqual(settings);
  });
});
