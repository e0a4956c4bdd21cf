import { afterEach, describe, expect, it } from 'vitest';
import {
  defaultUserSettings,
  readStoredUserSettings,
  serializeUserSettings,
  type UserSettings,
} from './userSettingsModel';

const MISSING = Symbol('missing');
type FieldCase = [label: string, stored: unknown, expected: unknown];

// Each row is read from a flat file that holds only this field (MISSING: the field is absent).
const fieldCases: Record<keyof UserSettings, FieldCase[]> = {
  rescanOnStartup: [['on', true, true], ['missing', MISSING, false], ['null', null, false], ['text', 'false', false]],
  metronomeOnByDefault: [['on', true, true], ['missing', MISSING, false], ['number', 1, false]],
  autoLoopSelectedBars: [['on', true, true], ['missing', MISSING, false], ['text', 'true', false]],
  openLastProjectOnLaunch: [['on', true, true], ['missing', MISSING, false], ['object', {}, false]],
  lastProjectLaunchInProgress: [['on', true, true], ['missing', MISSING, false], ['null', null, false]],
  confirmDeleteActions: [['off', false, false], ['missing', MISSING, true], ['number', 0, true]],
  confirmCloseUnsavedFile: [['off', false, false], ['missing', MISSING, true], ['text', 'no', true]],
  cookiesEnabled: [['off', false, false], ['missing', MISSING, true], ['list', [], true]],
  showTooltips: [['off', false, false], ['missing', MISSING, true], ['null', null, true]],
  autoSaveEnabled: [['off', false, false], ['missing', MISSING, true], ['number', 0, true]],
  autosaveIntervalMinutes: [
    ['allowed', 10, 10], ['allowed as text', '1', 1], ['missing', MISSING, 5],
    ['not allowed', 7, 5], ['not a number', 'soon', 5], ['fraction', 5.5, 5],
  ],
  language: [['ru', 'ru', 'ru'], ['en', 'en', 'en'], ['missing', MISSING, 'en'], ['other', 'de', 'en'], ['upper case', 'RU', 'en'], ['number', 1, 'en']],
  audioLatencyMs: [
    ['allowed', 50, 50], ['allowed as text', '20', 20], ['text with unit', '5ms', 5], ['missing', MISSING, 10],
    ['not allowed', 15, 10], ['fraction', 20.5, 10], ['boolean', true, 10],
  ],
  pluginScanDirectories: [
    ['kept in order', ['/b', '/a'], ['/b', '/a']],
    ['trimmed, blanks dropped', ['  /vst  ', '', '   '], ['/vst']],
    ['same place once, first form kept', ['/vst/', '/vst\\', ' /vst/ '], ['/vst/']],
    ['missing', MISSING, []],
    ['not a list', 42, []],
    ['an object', { a: '/vst' }, []],
    ['non-text entries dropped, the rest kept', ['/vst', 3, null, { p: 1 }, '/more'], ['/vst', '/more']],
  ],
  instrumentPanelPlugins: [
    ['kept, trimmed', [{ name: ' Amp ', path: ' /p/amp.vst3 ', enabled: false }], [{ name: 'Amp', path: '/p/amp.vst3', enabled: false }]],
    ['enabled defaults to on', [{ name: 'Amp', path: '/a', enabled: 'no' }], [{ name: 'Amp', path: '/a', enabled: true }]],
    ['blank name or path dropped', [{ name: ' ', path: '/a' }, { name: 'B', path: '' }, { name: 'C', path: 7 }], []],
    ['non-objects dropped', ['x', null, [1], { name: 'D', path: '/d' }], [{ name: 'D', path: '/d', enabled: true }]],
    ['same trimmed path once', [{ name: 'A', path: '/a' }, { name: 'B', path: ' /a ' }, { name: 'C', path: '/A' }],
      [{ name: 'A', path: '/a', enabled: true }, { name: 'C', path: '/A', enabled: true }]],
    ['missing', MISSING, []],
    ['not a list', 'plugins', []],
  ],
  libraryDirectories: [
    ['kept', ['/music', '/tabs'], ['/music', '/tabs']],
    ['missing', MISSING, []],
    ['non-text entry dropped', [false, '/tabs'], ['/tabs']],
  ],
  downloadsDirectory: [['trimmed', '  /dl ', '/dl'], ['missing', MISSING, ''], ['number', 5, '']],
  libraryFileLastOpened: [
    ['kept, key trimmed, time as stored', { ' /a.gp ': ' 2024-01-01T00:00:00Z' }, { '/a.gp': ' 2024-01-01T00:00:00Z' }],
    ['bad entries dropped', { '': 't', '  ': 't', '/b.gp': '', '/c.gp': 3, '/d.gp': 't' }, { '/d.gp': 't' }],
    ['missing', MISSING, {}],
    ['a list', ['/a.gp'], {}],
  ],
  libraryFileFavorites: [
    ['kept', { '/a.gp': 't1' }, { '/a.gp': 't1' }],
    ['missing', MISSING, {}],
    ['text', 'fav', {}],
  ],
  catalogDownloads: [
    ['id from the record, trimmed fields',
      { key1: { id: ' 7 ', title: ' Song ', artistName: ' Band ', format: ' gp ', filePath: ' /dl/s.gp ', downloadedAt: ' t ' } },
      { 7: { id: '7', title: 'Song', artistName: 'Band', format: 'gp', filePath: '/dl/s.gp', downloadedAt: ' t ' } }],
    ['id from the key, optional texts empty',
      { ' 9 ': { id: 9, title: 'S', artistName: 1, filePath: '/f', downloadedAt: 't' } },
      { 9: { id: '9', title: 'S', artistName: '', format: '', filePath: '/f', downloadedAt: 't' } }],
    ['incomplete records dropped',
      { a: { title: '', filePath: '/f', downloadedAt: 't' }, b: { title: 'S', filePath: ' ', downloadedAt: 't' },
        c: { title: 'S', filePath: '/f', downloadedAt: '  ' }, d: 'record', e: { id: ' ', title: 'S', filePath: '/f', downloadedAt: 't' } },
      {}],
    ['missing', MISSING, {}],
    ['a list', [{ id: '1' }], {}],
  ],
  customTunings: [
    ['kept, rounded', [{ categoryKey: ' guitar ', label: ' Drop ', stringCount: 2.9, notes: [40.4, 44.6] }],
      [{ categoryKey: 'guitar', label: 'Drop', stringCount: 2, notes: [40, 45] }]],
    ['note count differs', [{ categoryKey: 'g', label: 'L', stringCount: 6, notes: [1, 2, 3, 4, 5] }], []],
    ['a non-number note spoils the list', [{ categoryKey: 'g', label: 'L', stringCount: 2, notes: [40, '45'] }], []],
    ['blank key or label, no strings', [
      { categoryKey: ' ', label: 'L', stringCount: 1, notes: [1] },
      { categoryKey: 'g', label: '', stringCount: 1, notes: [1] },
      { categoryKey: 'g', label: 'L', stringCount: 0, notes: [] },
      { categoryKey: 'g', label: 'L', stringCount: '1', notes: [1] }], []],
    ['same key, strings and label once', [
      { categoryKey: 'g', label: 'L', stringCount: 1, notes: [1] },
      { categoryKey: 'g', label: 'L', stringCount: 1, notes: [2] },
      { categoryKey: 'g', label: 'L', stringCount: 2, notes: [1, 2] }],
      [{ categoryKey: 'g', label: 'L', stringCount: 1, notes: [1] }, { categoryKey: 'g', label: 'L', stringCount: 2, notes: [1, 2] }]],
    ['missing', MISSING, []],
    ['not a list', { categoryKey: 'g' }, []],
  ],
};

describe.each(Object.entries(fieldCases))('normalising %s', (field, cases) => {
  it.each(cases)('%s', (_label, stored, expected) => {
    const flat = stored === MISSING ? {} : { [field]: stored };
    expect(readStoredUserSettings(flat).settings[field as keyof UserSettings]).toEqual(expected);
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
