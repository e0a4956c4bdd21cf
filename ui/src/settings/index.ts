// What the rest of the web UI uses of the settings files.
export { UserSettingsStore } from './UserSettingsStore';
export type { UserSettingsStoreDeps, UserSettingsUndoRecorder, TuningInput, TuningUpdate, LibraryMirror } from './UserSettingsStore';
export { AudioConfigStore } from './AudioConfigStore';
export type { AudioConfigStoreDeps } from './AudioConfigStore';
export { applyLanguage, setLanguageInstance, type LanguageInstance } from './language';
export type { UserSettings, Language, InstrumentPanelPlugin, CatalogDownload, CustomTuning } from './userSettingsModel';
export type { AudioConfig, AudioDeviceConfig, StoredScannedPlugin, ChannelCount } from './audioConfigModel';
export { pathsEqual, normalizePathSeparators, fileNameOfPath } from '../score/paths';
export { pluginIdentityKey, dedupePlugins, dedupePluginsByPath, sortPluginsByName, normalizePluginList } from './pluginIdentity';
export type { SettingsFileHandle, OpenSettingsFile } from './settingsFile';
