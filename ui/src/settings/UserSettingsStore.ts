// The user's preferences of this window, kept in user-settings.json. Every change writes the whole
// record; only the main window may open the file, other windows keep the defaults.
import { makeAutoObservable, toJS } from 'mobx';
import { isDesktop } from '/native/core.js';
import { path as framePath } from '/native/plugins.js';
import { debugLog, prodLog } from '../native/frontendLog';
import { applyLanguage } from './language';
import { pathsEqual } from '../score/paths';
import { samePlugin, type PluginRef } from '../mixer/chain/pluginRef';
import { openSettingsFile, type OpenSettingsFile, type SettingsFileHandle } from './settingsFile';
import { LEGACY_LANGUAGE_KEY, SETTINGS_KEY, UNTITLED_CATALOG_TAB, USER_SETTINGS_FILE } from './settingsLimits';
import * as queries from './userSettingsQueries';
import {
  BOOLEAN_SETTINGS,
  FIELD_RULES,
  defaultUserSettings,
  normalizeAudioLatency,
  normalizeAutosaveInterval,
  normalizeCustomTuning,
  normalizeDirectoryList,
  normalizeLanguage,
  readStoredUserSettings,
  sameTuning,
  serializeUserSettings,
  type BooleanSetting,
  type CatalogDownload,
  type CustomTuning,
  type Language,
  type UserSettings,
} from './userSettingsModel';
import { booleanOr, deepCopy, trimmedText } from './valueRules';

/** Records a preference change for undo: snapshots before and after, pushes when they differ. */
export interface UserSettingsUndoRecorder {
  recordUserSettingsChange(change: () => unknown): unknown;
}

export interface UserSettingsStoreDeps {
  openFile: OpenSettingsFile;
  applyLanguage: (language: Language) => unknown;
  /** The browser storage that may hold an older build's language. */
  storage: () => Storage | null;
  now: () => Date;
  isDesktop: () => boolean;
  downloadDir: () => Promise<string>;
}

const browserStorage = (): Storage | null => (typeof localStorage === 'undefined' ? null : localStorage);

const defaultDeps: UserSettingsStoreDeps = {
  openFile: openSettingsFile,
  applyLanguage,
  storage: browserStorage,
  now: () => new Date(),
  isDesktop,
  downloadDir: () => framePath.downloadDir(),
};

export interface TuningInput {
  categoryKey: string;
  label: string;
  stringCount: number;
  notes: number[];
}

export interface TuningUpdate {
  categoryKey: string;
  oldLabel: string;
  newLabel: string;
  stringCount: number;
  notes: number[];
}

export interface LibraryMirror {
  libraryDirectories: unknown;
  libraryFileLastOpened: unknown;
  libraryFileFavorites?: unknown;
  catalogDownloads?: unknown;
}

export interface CatalogDownloadInput {
  id: unknown;
  title?: unknown;
  artistName?: unknown;
  format?: unknown;
  filePath?: unknown;
  downloadedAt?: unknown;
}

type Listener = (value: boolean) => void;

export class UserSettingsStore {
  settings: UserSettings = defaultUserSettings();
  isInitialized = false;

  private handle: SettingsFileHandle | null = null;
  private loading: Promise<void> | null = null;
  private undoRecorder: UserSettingsUndoRecorder | null = null;
  private metronomeDefaultListener: Listener | null = null;
  private loopDefaultListener: Listener | null = null;
  private readonly deps: UserSettingsStoreDeps;

  constructor(deps: Partial<UserSettingsStoreDeps> = {}) {
    this.deps = { ...defaultDeps, ...deps };
    makeAutoObservable<this, 'handle' | 'loading' | 'undoRecorder' | 'metronomeDefaultListener' | 'loopDefaultListener' | 'deps'>(
      this,
      { handle: false, loading: false, undoRecorder: false, metronomeDefaultListener: false, loopDefaultListener: false, deps: false },
      { autoBind: true },
    );
  }

  // ---- loading and writing ----

  init(): Promise<void> {
    if (!this.loading) {
      this.loading = this.loadSettings().catch((error: unknown) => {
        prodLog('user settings init failed', error);
        this.loading = null;
        throw error;
      });
    }
    return this.loading;
  }

  async ensureInitialized(): Promise<void> {
    if (!this.isInitialized) await this.init();
  }

  async loadSettings(): Promise<void> {
    const defaults = { [SETTINGS_KEY]: serializeUserSettings(defaultUserSettings()) };
    const handle = await this.deps.openFile(USER_SETTINGS_FILE, defaults);
    const { settings, languageMissing } = readStoredUserSettings(await handle.get(SETTINGS_KEY));
    if (languageMissing) {
      const language = this.takeLegacyLanguage();
      if (language) settings.language = language;
    }
    this.handle = handle;
    this.replaceSettings(settings);
    await this.persistSettings();
    this.markInitialized();
  }

  async persistSettings(): Promise<void> {
    const handle = this.handle;
    if (!handle) throw new Error('User settings store is not initialized');
    await handle.set(SETTINGS_KEY, serializeUserSettings(toJS(this.settings)));
    await handle.save();
  }

  attachUndoRecorder(recorder: UserSettingsUndoRecorder | null): void {
    this.undoRecorder = recorder;
  }

  setMetronomeDefaultListener(fn: Listener | null): void {
    this.metronomeDefaultListener = fn;
  }

  setLoopDefaultListener(fn: Listener | null): void {
    this.loopDefaultListener = fn;
  }

  runPreferenceChange<T>(change: () => T): T {
    const recorder = this.undoRecorder;
    if (!recorder) return change();
    return recorder.recordUserSettingsChange(change) as T;
  }

  async applyUndoSnapshot(snapshot: UserSettings): Promise<void> {
    await this.ensureInitialized();
    this.replaceSettings(deepCopy(snapshot));
    this.deps.applyLanguage(this.settings.language);
    await this.persistSettings();
  }

  // ---- preferences, recorded for undo ----

  setRescanOnStartup(value: boolean): Promise<void> {
    return this.runPreferenceChange(async () => {
      await this.ensureInitialized();
      this.assign('rescanOnStartup', value);
      await this.persistSettings();
    });
  }

  setMetronomeOnByDefault(value: boolean): Promise<void> {
    return this.setBooleanPreference('metronomeOnByDefault', value, () => this.metronomeDefaultListener);
  }

  setAutoLoopSelectedBars(value: boolean): Promise<void> {
    return this.setBooleanPreference('autoLoopSelectedBars', value, () => this.loopDefaultListener);
  }

  setOpenLastProjectOnLaunch(value: boolean): Promise<void> {
    return this.setBooleanPreference('openLastProjectOnLaunch', value);
  }

  setConfirmDeleteActions(value: boolean): Promise<void> {
    return this.setBooleanPreference('confirmDeleteActions', value);
  }

  setConfirmCloseUnsavedFile(value: boolean): Promise<void> {
    return this.setBooleanPreference('confirmCloseUnsavedFile', value);
  }

  setCookiesEnabled(value: boolean): Promise<void> {
    return this.setBooleanPreference('cookiesEnabled', value);
  }

  setShowTooltips(value: boolean): Promise<void> {
    return this.setBooleanPreference('showTooltips', value);
  }

  setAutoSaveEnabled(value: boolean): Promise<void> {
    return this.setBooleanPreference('autoSaveEnabled', value);
  }

  setAutosaveIntervalMinutes(value: unknown): Promise<void> {
    return this.runPreferenceChange(() => this.changeField('autosaveIntervalMinutes', normalizeAutosaveInterval(value)));
  }

  setLanguage(value: unknown): Promise<void> {
    return this.runPreferenceChange(async () => {
      const language = normalizeLanguage(value);
      await this.changeField('language', language);
      this.deps.applyLanguage(language);
    });
  }

  setDownloadsDirectory(path: unknown): Promise<void> {
    return this.runPreferenceChange(() => this.changeField('downloadsDirectory', trimmedText(path)));
  }

  addPluginScanDirectory(path: string): Promise<void> {
    return this.runPreferenceChange(() =>
      this.rewrite(() => this.assign('pluginScanDirectories', normalizeDirectoryList([...this.settings.pluginScanDirectories, path]))),
    );
  }

  removePluginScanDirectory(path: string): Promise<void> {
    return this.runPreferenceChange(() =>
      this.rewrite(() => this.assign('pluginScanDirectories', this.settings.pluginScanDirectories.filter((p) => !pathsEqual(p, path)))),
    );
  }

  addCustomTuning(input: TuningInput): Promise<void> {
    return this.runPreferenceChange(async () => {
      await this.ensureInitialized();
      const tuning = normalizeCustomTuning(input);
      if (!tuning || this.settings.customTunings.some((t) => sameTuning(t, tuning))) return;
      this.assign('customTunings', [...this.settings.customTunings, tuning]);
      await this.persistSettings();
    });
  }

  // ---- other changes ----

  setPluginScanDirectories(list: unknown): Promise<void> {
    return this.rewrite(() => this.assign('pluginScanDirectories', normalizeDirectoryList(list)));
  }

  setAudioLatencyMs(value: unknown): Promise<void> {
    return this.changeField('audioLatencyMs', normalizeAudioLatency(value));
  }

  addLibraryDirectory(path: string): Promise<void> {
    return this.rewrite(() => this.assign('libraryDirectories', normalizeDirectoryList([...this.settings.libraryDirectories, path])));
  }

  async moveLibraryDirectoryToFront(path: string): Promise<void> {
    await this.ensureInitialized();
    const folders = this.settings.libraryDirectories;
    const at = folders.findIndex((p) => pathsEqual(p, path));
    if (at <= 0) return;
    this.assign('libraryDirectories', normalizeDirectoryList([folders[at], ...folders.filter((_, i) => i !== at)]));
    await this.persistSettings();
  }

  removeLibraryDirectory(path: string): Promise<void> {
    return this.rewrite(() => this.assign('libraryDirectories', this.settings.libraryDirectories.filter((p) => !pathsEqual(p, path))));
  }

  clearLibraryFolders(): Promise<void> {
    return this.rewrite(() => this.assign('libraryDirectories', []));
  }

  /** A floating library panel's copy of what the main window holds; nothing is loaded or written. */
  applyLibraryMirror(snapshot: LibraryMirror): void {
    this.assign('libraryDirectories', FIELD_RULES.libraryDirectories(snapshot.libraryDirectories));
    this.assign('libraryFileLastOpened', FIELD_RULES.libraryFileLastOpened(snapshot.libraryFileLastOpened));
    if (snapshot.libraryFileFavorites !== undefined) {
      this.assign('libraryFileFavorites', FIELD_RULES.libraryFileFavorites(snapshot.libraryFileFavorites));
    }
    if (snapshot.catalogDownloads !== undefined) {
      this.assign('catalogDownloads', FIELD_RULES.catalogDownloads(snapshot.catalogDownloads));
    }
  }

  async recordLibraryFileOpened(path: string): Promise<void> {
    await this.ensureInitialized();
    const key = path.trim();
    if (key === '') return;
    this.assign('libraryFileLastOpened', { ...this.settings.libraryFileLastOpened, [key]: this.nowIso() });
    await this.persistSettings();
  }

  async removeLibraryFileOpened(path: string): Promise<void> {
    await this.ensureInitialized();
    const key = path.trim();
    const opened = this.settings.libraryFileLastOpened;
    const kept = Object.fromEntries(Object.entries(opened).filter(([p]) => !pathsEqual(p, key)));
    if (Object.keys(kept).length === Object.keys(opened).length) return;
    this.assign('libraryFileLastOpened', kept);
    await this.persistSettings();
  }

  async toggleLibraryFileFavorite(path: string): Promise<void> {
    await this.ensureInitialized();
    const key = path.trim();
    if (key === '') return;
    const current = this.settings.libraryFileFavorites;
    const existing = queries.findPathKey(current, key);
    const favorites =
      existing !== undefined ? Object.fromEntries(Object.entries(current).filter(([k]) => k !== existing)) : { ...current, [key]: this.nowIso() };
    this.assign('libraryFileFavorites', favorites);
    await this.persistSettings();
  }

  async recordCatalogDownload(record: CatalogDownloadInput): Promise<void> {
    await this.ensureInitialized();
    const id = record.id === undefined || record.id === null ? '' : String(record.id).trim();
    if (id === '') return;
    const download: CatalogDownload = {
      id,
      title: trimmedText(record.title) || UNTITLED_CATALOG_TAB,
      artistName: trimmedText(record.artistName),
      format: trimmedText(record.format),
      filePath: trimmedText(record.filePath),
      downloadedAt: typeof record.downloadedAt === 'string' && record.downloadedAt.trim() !== '' ? record.downloadedAt : this.nowIso(),
    };
    this.assign('catalogDownloads', { ...this.settings.catalogDownloads, [id]: download });
    await this.persistSettings();
  }

  async updateCustomTuning(update: TuningUpdate): Promise<boolean> {
    await this.ensureInitialized();
    const { categoryKey, oldLabel, newLabel, stringCount, notes } = update;
    const replacement = normalizeCustomTuning({ categoryKey, label: newLabel, stringCount, notes });
    const old = normalizeCustomTuning({ categoryKey, label: oldLabel, stringCount, notes });
    if (!replacement || !old) return false;
    const tunings = this.settings.customTunings;
    const at = tunings.findIndex((t) => sameTuning(t, old));
    if (at < 0) return false;
    if (tunings.some((t, i) => i !== at && sameTuning(t, replacement))) return false;
    this.assign('customTunings', tunings.map((t, i) => (i === at ? replacement : t)));
    await this.persistSettings();
    return true;
  }

  async removeCustomTuning(target: { categoryKey: string; label: string; stringCount: number }): Promise<boolean> {
    await this.ensureInitialized();
    const categoryKey = trimmedText(target.categoryKey);
    const label = trimmedText(target.label);
    const stringCount = typeof target.stringCount === 'number' && Number.isFinite(target.stringCount) ? Math.floor(target.stringCount) : 0;
    if (categoryKey === '' || label === '' || stringCount <= 0) return false;
    const tunings = this.settings.customTunings;
    const kept = tunings.filter((t) => !sameTuning(t, { categoryKey, label, stringCount }));
    if (kept.length === tunings.length) return false;
    this.assign('customTunings', kept);
    await this.persistSettings();
    return true;
  }

  /** Adds the plug-in (its class too, when named) to the live input's chain unless it is on it. */
  async addInstrumentPanelPlugin(plugin: { name: string; path: string; classId?: string }): Promise<void> {
    await this.ensureInitialized();
    const name = trimmedText(plugin.name);
    const path = trimmedText(plugin.path);
    const classId = trimmedText(plugin.classId);
    if (name === '' || path === '' || this.instrumentPanelHasPath({ path, classId })) return;
    const entry = classId === '' ? { name, path, enabled: true } : { name, path, enabled: true, classId };
    this.assign('instrumentPanelPlugins', [...this.settings.instrumentPanelPlugins, entry]);
    await this.persistSettings();
  }

  /** A bare path names the module's default class; two classes of one module are two entries. */
  removeInstrumentPanelPlugin(plugin: string | PluginRef): Promise<void> {
    const ref = typeof plugin === 'string' ? { path: plugin } : plugin;
    return this.rewrite(() =>
      this.assign('instrumentPanelPlugins', this.settings.instrumentPanelPlugins.filter((p) => !samePlugin(p, ref))),
    );
  }

  toggleInstrumentPanelPlugin(plugin: string | PluginRef): Promise<void> {
    const ref = typeof plugin === 'string' ? { path: plugin } : plugin;
    return this.rewrite(() =>
      this.assign(
        'instrumentPanelPlugins',
        this.settings.instrumentPanelPlugins.map((p) => (samePlugin(p, ref) ? { ...p, enabled: !p.enabled } : p)),
      ),
    );
  }

  /** Only in memory: the opening of the file writes it together with the opened file. */
  markLastProjectLaunchStarted(): void {
    this.assign('lastProjectLaunchInProgress', true);
  }

  async markLastProjectLaunchFinished(): Promise<void> {
    await this.ensureInitialized();
    if (!this.settings.lastProjectLaunchInProgress) return;
    this.assign('lastProjectLaunchInProgress', false);
    await this.persistSettings();
  }

  /** True once after a start whose reopening of the last project never finished. */
  async consumeInterruptedLastProjectLaunch(): Promise<boolean> {
    await this.ensureInitialized();
    if (!this.settings.lastProjectLaunchInProgress) return false;
    this.assign('lastProjectLaunchInProgress', false);
    await this.persistSettings();
    return true;
  }

  async updateSettings(partial: Partial<UserSettings>): Promise<void> {
    await this.ensureInitialized();
    const next = { ...toJS(this.settings) } as Record<keyof UserSettings, unknown>;
    for (const [name, value] of Object.entries(partial) as Array<[keyof UserSettings, unknown]>) {
      if (!(name in FIELD_RULES) || value === undefined) continue;
      next[name] = (BOOLEAN_SETTINGS as string[]).includes(name)
        ? booleanOr(value, this.settings[name as BooleanSetting])
        : FIELD_RULES[name](value);
    }
    this.replaceSettings(next as unknown as UserSettings);
    await this.persistSettings();
  }

  // ---- queries (nothing loaded or written) ----

  getCatalogDownload(id: unknown): CatalogDownload | null {
    return queries.getCatalogDownload(this.settings, id);
  }

  isCatalogTabDownloaded(id: unknown): boolean {
    return this.getCatalogDownload(id) !== null;
  }

  getCatalogDownloadsSorted(): CatalogDownload[] {
    return queries.getCatalogDownloadsSorted(this.settings);
  }

  getLibraryFileLastOpened(path: string): string | null {
    return queries.getLibraryFileLastOpened(this.settings, path);
  }

  isLibraryFileFavorite(path: string): boolean {
    return queries.isLibraryFileFavorite(this.settings, path);
  }

  getLibraryFileFavoritesSorted(): queries.FavoriteEntry[] {
    return queries.getLibraryFileFavoritesSorted(this.settings);
  }

  getRecentOpenedFiles(count: number): queries.FileEntry[] {
    return queries.getRecentOpenedFiles(this.settings, count);
  }

  getCustomTunings(categoryKey: string, stringCount: number): CustomTuning[] {
    return queries.getCustomTunings(this.settings, categoryKey, stringCount);
  }

  instrumentPanelHasPath(plugin: string | PluginRef): boolean {
    return queries.instrumentPanelHasPath(this.settings, plugin);
  }

  async resolveDownloadsDirectory(): Promise<string> {
    const configured = this.settings.downloadsDirectory.trim();
    if (configured !== '') return configured;
    return this.deps.isDesktop() ? this.deps.downloadDir() : '';
  }

  // ---- internals ----

  private setBooleanPreference(name: BooleanSetting, value: boolean, listener?: () => Listener | null): Promise<void> {
    return this.runPreferenceChange(async () => {
      await this.ensureInitialized();
      if (this.settings[name] === value) return;
      this.assign(name, value);
      listener?.()?.(value);
      await this.persistSettings();
    });
  }

  /** Stores a normalised value and writes only when it differs. */
  private async changeField<K extends keyof UserSettings>(name: K, value: UserSettings[K]): Promise<void> {
    await this.ensureInitialized();
    if (this.settings[name] === value) return;
    this.assign(name, value);
    await this.persistSettings();
  }

  /** Applies a change and writes in every case. */
  private async rewrite(change: () => void): Promise<void> {
    await this.ensureInitialized();
    change();
    await this.persistSettings();
  }

  private assign<K extends keyof UserSettings>(name: K, value: UserSettings[K]): void {
    this.settings[name] = value;
  }

  private replaceSettings(settings: UserSettings): void {
    this.settings = settings;
  }

  private markInitialized(): void {
    this.isInitialized = true;
  }

  private nowIso(): string {
    return this.deps.now().toISOString();
  }

  private takeLegacyLanguage(): Language | null {
    try {
      const storage = this.deps.storage();
      const stored = storage?.getItem(LEGACY_LANGUAGE_KEY) ?? null;
      if (stored === null) return null;
      try {
        storage?.removeItem(LEGACY_LANGUAGE_KEY);
      } catch (error) {
        debugLog('failed to remove the older language key', error);
      }
      return stored === 'en' || stored === 'ru' ? stored : null;
    } catch (error) {
      debugLog('failed to read the older language key', error);
      return null;
    }
  }
}
