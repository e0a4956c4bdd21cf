// The user's preferences as held in memory, how a stored value of either file layout becomes one,
// and the file layout it is written in.
import { pathsEqual } from '../score/paths';
import { classKey } from '../mixer/chain/pluginRef';
import {
  AUDIO_LATENCY_CHOICES,
  AUTOSAVE_INTERVAL_CHOICES,
  DEFAULT_AUDIO_LATENCY_MS,
  DEFAULT_AUTOSAVE_INTERVAL_MINUTES,
  USER_SETTINGS_VERSION,
} from './settingsLimits';
import { booleanOr, finiteFloor, isPlainObject, listOrEmpty, trimmedText, type PlainObject } from './valueRules';

export type Language = 'en' | 'ru';

export interface InstrumentPanelPlugin {
  name: string;
  path: string;
  enabled: boolean;
  /** The class of a module with several, as the dialog's row named it; none: the module's default class. */
  classId?: string;
}

export interface CatalogDownload {
  id: string;
  title: string;
  artistName: string;
  format: string;
  filePath: string;
  downloadedAt: string;
}

export interface CustomTuning {
  categoryKey: string;
  stringCount: number;
  label: string;
  notes: number[];
}

/** Path to ISO time text. */
export type PathTimes = Record<string, string>;

export interface UserSettings {
  rescanOnStartup: boolean;
  metronomeOnByDefault: boolean;
  autoLoopSelectedBars: boolean;
  openLastProjectOnLaunch: boolean;
  lastProjectLaunchInProgress: boolean;
  confirmDeleteActions: boolean;
  confirmCloseUnsavedFile: boolean;
  cookiesEnabled: boolean;
  showTooltips: boolean;
  autoSaveEnabled: boolean;
  autosaveIntervalMinutes: number;
  language: Language;
  audioLatencyMs: number;
  pluginScanDirectories: string[];
  instrumentPanelPlugins: InstrumentPanelPlugin[];
  libraryDirectories: string[];
  downloadsDirectory: string;
  libraryFileLastOpened: PathTimes;
  libraryFileFavorites: PathTimes;
  catalogDownloads: Record<string, CatalogDownload>;
  customTunings: CustomTuning[];
}

export type BooleanSetting = {
  [K in keyof UserSettings]: UserSettings[K] extends boolean ? K : never;
}[keyof UserSettings];

export const BOOLEAN_DEFAULTS: Readonly<Record<BooleanSetting, boolean>> = {
  rescanOnStartup: false,
  metronomeOnByDefault: false,
  autoLoopSelectedBars: false,
  openLastProjectOnLaunch: false,
  lastProjectLaunchInProgress: false,
  confirmDeleteActions: true,
  confirmCloseUnsavedFile: true,
  cookiesEnabled: true,
  showTooltips: true,
  autoSaveEnabled: true,
};

export const BOOLEAN_SETTINGS = Object.keys(BOOLEAN_DEFAULTS) as BooleanSetting[];

export function normalizeAutosaveInterval(value: unknown): number {
  const minutes = Number(value);
  return (AUTOSAVE_INTERVAL_CHOICES as readonly number[]).includes(minutes) ? minutes : DEFAULT_AUTOSAVE_INTERVAL_MINUTES;
}

export function normalizeLanguage(value: unknown): Language {
  return value === 'ru' ? 'ru' : 'en';
}

export function normalizeAudioLatency(value: unknown): number {
  const ms = typeof value === 'number' ? value : typeof value === 'string' ? Number.parseInt(value, 10) : NaN;
  return (AUDIO_LATENCY_CHOICES as readonly number[]).includes(ms) ? ms : DEFAULT_AUDIO_LATENCY_MS;
}

/**
 * Trimmed, non-empty, each place once (first form kept, order kept). A value that is not a list, and
 * entries that are not text, are dropped: one damaged entry must not make the whole file unreadable.
 */
export function normalizeDirectoryList(value: unknown): string[] {
  const kept: string[] = [];
  for (const entry of listOrEmpty(value)) {
    const path = trimmedText(entry);
    if (path === '' || kept.some((earlier) => pathsEqual(earlier, path))) continue;
    kept.push(path);
  }
  return kept;
}

export function normalizeInstrumentPanelPlugins(value: unknown): InstrumentPanelPlugin[] {
  const kept: InstrumentPanelPlugin[] = [];
  for (const entry of listOrEmpty(value)) {
    if (!isPlainObject(entry)) continue;
    const name = trimmedText(entry.name);
    const path = trimmedText(entry.path);
    const classId = trimmedText(entry.classId);
    // Two classes of one module are two plug-ins; a file written before classes were kept has none.
    if (name === '' || path === '' || kept.some((earlier) => earlier.path === path && classKey(earlier.classId) === classKey(classId))) continue;
    kept.push({ name, path, enabled: booleanOr(entry.enabled, true), ...(classId === '' ? {} : { classId }) });
  }
  return kept;
}

export function normalizePathTimes(value: unknown): PathTimes {
  const kept: PathTimes = {};
  if (!isPlainObject(value)) return kept;
  for (const [key, time] of Object.entries(value)) {
    const path = key.trim();
    if (path !== '' && typeof time === 'string' && time !== '') kept[path] = time;
  }
  return kept;
}

export function normalizeCatalogDownload(key: string, value: unknown): CatalogDownload | null {
  if (!isPlainObject(value)) return null;
  const record: CatalogDownload = {
    id: typeof value.id === 'string' ? value.id.trim() : key.trim(),
    title: trimmedText(value.title),
    artistName: trimmedText(value.artistName),
    format: trimmedText(value.format),
    filePath: trimmedText(value.filePath),
    downloadedAt: typeof value.downloadedAt === 'string' ? value.downloadedAt : '',
  };
  const complete = record.id !== '' && record.title !== '' && record.filePath !== '' && record.downloadedAt.trim() !== '';
  return complete ? record : null;
}

export function normalizeCatalogDownloads(value: unknown): Record<string, CatalogDownload> {
  const kept: Record<string, CatalogDownload> = {};
  if (!isPlainObject(value)) return kept;
  for (const [key, entry] of Object.entries(value)) {
    const record = normalizeCatalogDownload(key, entry);
    if (record) kept[record.id] = record;
  }
  return kept;
}

/** Notes rounded to whole MIDI numbers; a list with anything but finite numbers counts as none. */
export function normalizeTuningNotes(value: unknown): number[] {
  const notes = listOrEmpty(value);
  if (!notes.every((n) => typeof n === 'number' && Number.isFinite(n))) return [];
  return (notes as number[]).map((n) => Math.round(n));
}

export function normalizeCustomTuning(value: unknown): CustomTuning | null {
  if (!isPlainObject(value)) return null;
  const categoryKey = trimmedText(value.categoryKey);
  const label = trimmedText(value.label);
  const stringCount = finiteFloor(value.stringCount);
  const notes = normalizeTuningNotes(value.notes);
  if (categoryKey === '' || label === '' || stringCount === null || stringCount <= 0) return null;
  if (notes.length !== stringCount) return null;
  return { categoryKey, stringCount, label, notes };
}

export const sameTuning = (a: Omit<CustomTuning, 'notes'>, b: Omit<CustomTuning, 'notes'>): boolean =>
  a.categoryKey === b.categoryKey && a.stringCount === b.stringCount && a.label === b.label;

export function normalizeCustomTunings(value: unknown): CustomTuning[] {
  const kept: CustomTuning[] = [];
  for (const entry of listOrEmpty(value)) {
    const tuning = normalizeCustomTuning(entry);
    if (tuning && !kept.some((earlier) => sameTuning(earlier, tuning))) kept.push(tuning);
  }
  return kept;
}

type FieldRules = { [K in keyof UserSettings]: (value: unknown) => UserSettings[K] };

const booleanRules = Object.fromEntries(
  BOOLEAN_SETTINGS.map((name) => [name, (value: unknown) => booleanOr(value, BOOLEAN_DEFAULTS[name])]),
) as Pick<FieldRules, BooleanSetting>;

/** One reader per field; each gives the field's default for a missing value. */
export const FIELD_RULES: FieldRules = {
  ...booleanRules,
  autosaveIntervalMinutes: normalizeAutosaveInterval,
  language: normalizeLanguage,
  audioLatencyMs: normalizeAudioLatency,
  pluginScanDirectories: normalizeDirectoryList,
  instrumentPanelPlugins: normalizeInstrumentPanelPlugins,
  libraryDirectories: normalizeDirectoryList,
  downloadsDirectory: trimmedText,
  libraryFileLastOpened: normalizePathTimes,
  libraryFileFavorites: normalizePathTimes,
  catalogDownloads: normalizeCatalogDownloads,
  customTunings: normalizeCustomTunings,
};

const FIELD_NAMES = Object.keys(FIELD_RULES) as Array<keyof UserSettings>;

/** Normalises every field of an object that uses the in-memory names. */
export function normalizeUserSettingsFields(fields: PlainObject): UserSettings {
  const settings = {} as Record<keyof UserSettings, unknown>;
  for (const name of FIELD_NAMES) settings[name] = FIELD_RULES[name](fields[name]);
  return settings as unknown as UserSettings;
}

export function defaultUserSettings(): UserSettings {
  return normalizeUserSettingsFields({});
}

/** The current layout: versioned, with the audio, plug-in and library fields in groups of their own. */
export function isVersionedUserSettings(stored: unknown): stored is PlainObject {
  return (
    isPlainObject(stored) &&
    stored.v === USER_SETTINGS_VERSION &&
    isPlainObject(stored.plugins) &&
    isPlainObject(stored.library)
  );
}

function flattenVersioned(stored: PlainObject): PlainObject {
  const audio = isPlainObject(stored.audio) ? stored.audio : {};
  const plugins = stored.plugins as PlainObject;
  const library = stored.library as PlainObject;
  const topLevel = Object.fromEntries(
    [...BOOLEAN_SETTINGS, 'autosaveIntervalMinutes', 'language'].map((name) => [name, stored[name]]),
  );
  return {
    ...topLevel,
    audioLatencyMs: audio.latencyMs,
    pluginScanDirectories: plugins.scanDirectories,
    instrumentPanelPlugins: plugins.instrumentPanelPlugins,
    libraryDirectories: library.rootDirectories,
    libraryFileLastOpened: library.fileLastOpened,
    libraryFileFavorites: library.fileFavorites,
    customTunings: library.customTunings,
    catalogDownloads: library.catalogDownloads,
    downloadsDirectory: library.downloadsDirectory,
  };
}

export interface StoredUserSettings {
  settings: UserSettings;
  /** The stored value was versioned yet named no language: an older build may still hold one. */
  languageMissing: boolean;
}

/** Reads a stored value of either layout; anything unversioned is taken as the older flat one. */
export function readStoredUserSettings(stored: unknown): StoredUserSettings {
  if (isVersionedUserSettings(stored)) {
    return { settings: normalizeUserSettingsFields(flattenVersioned(stored)), languageMissing: stored.language === undefined };
  }
  return { settings: normalizeUserSettingsFields(isPlainObject(stored) ? stored : {}), languageMissing: false };
}

/** The value written under the file's key, in the current layout. */
export function serializeUserSettings(settings: UserSettings): PlainObject {
  const value: PlainObject = { v: USER_SETTINGS_VERSION };
  for (const name of BOOLEAN_SETTINGS) value[name] = settings[name];
  value.autosaveIntervalMinutes = settings.autosaveIntervalMinutes;
  value.language = settings.language;
  value.audio = { latencyMs: settings.audioLatencyMs };
  value.plugins = {
    scanDirectories: [...settings.pluginScanDirectories],
    instrumentPanelPlugins: settings.instrumentPanelPlugins.map(({ name, path, enabled, classId }) =>
      classId ? { name, path, enabled, classId } : { name, path, enabled },
    ),
  };
  value.library = {
    rootDirectories: [...settings.libraryDirectories],
    fileLastOpened: { ...settings.libraryFileLastOpened },
    fileFavorites: { ...settings.libraryFileFavorites },
    customTunings: settings.customTunings.map((t) => ({ ...t, notes: [...t.notes] })),
    catalogDownloads: Object.fromEntries(Object.entries(settings.catalogDownloads).map(([id, r]) => [id, { ...r }])),
    downloadsDirectory: settings.downloadsDirectory,
  };
  return value;
}
