// Read-only questions about the user settings: recent files, favourites, catalog downloads.
import { toEpochMillis } from '../native/values';
import { fileNameOfPath, pathsEqual } from '../score/paths';
import { RECENT_FILE_EXTENSIONS } from './settingsLimits';
import { classKey, type PluginRef } from '../mixer/chain/pluginRef';
import type { CatalogDownload, CustomTuning, PathTimes, UserSettings } from './userSettingsModel';

export interface FileEntry {
  path: string;
  name: string;
}

export interface FavoriteEntry extends FileEntry {
  favoritedAt: string;
}

/** The key of a path map naming the same place: the exact key first, else any equal path. */
export function findPathKey(times: PathTimes, path: string): string | undefined {
  if (Object.prototype.hasOwnProperty.call(times, path)) return path;
  return Object.keys(times).find((key) => pathsEqual(key, path));
}

const newestFirst = <T>(entries: T[], timeOf: (entry: T) => string): T[] =>
  [...entries].sort((a, b) => toEpochMillis(timeOf(b)) - toEpochMillis(timeOf(a)));

export function getCatalogDownload(settings: UserSettings, id: unknown): CatalogDownload | null {
  const key = String(id);
  return Object.prototype.hasOwnProperty.call(settings.catalogDownloads, key) ? settings.catalogDownloads[key] : null;
}

export function getCatalogDownloadsSorted(settings: UserSettings): CatalogDownload[] {
  return newestFirst(Object.values(settings.catalogDownloads), (r) => r.downloadedAt);
}

export function getLibraryFileLastOpened(settings: UserSettings, path: string): string | null {
  const key = findPathKey(settings.libraryFileLastOpened, path);
  return key === undefined ? null : settings.libraryFileLastOpened[key];
}

export function isLibraryFileFavorite(settings: UserSettings, path: string): boolean {
  return findPathKey(settings.libraryFileFavorites, path) !== undefined;
}

export function getLibraryFileFavoritesSorted(settings: UserSettings): FavoriteEntry[] {
  const entries = Object.entries(settings.libraryFileFavorites).map(([path, favoritedAt]) => ({
    path,
    name: fileNameOfPath(path),
    favoritedAt,
  }));
  return newestFirst(entries, (e) => e.favoritedAt);
}

const isRecentScoreFile = (path: string): boolean => {
  const lower = path.toLowerCase();
  return RECENT_FILE_EXTENSIONS.some((ext) => lower.endsWith(ext));
};

export function getRecentOpenedFiles(settings: UserSettings, count: number): FileEntry[] {
  const opened = Object.entries(settings.libraryFileLastOpened).filter(([path]) => isRecentScoreFile(path));
  return newestFirst(opened, ([, time]) => time)
    .slice(0, Math.max(0, count))
    .map(([path]) => ({ path, name: fileNameOfPath(path) }));
}

export function getCustomTunings(settings: UserSettings, categoryKey: string, stringCount: number): CustomTuning[] {
  return settings.customTunings.filter((t) => t.categoryKey === categoryKey && t.stringCount === stringCount);
}

/** Whether the live input's chain holds the plug-in: the module of that path, and its class when named. */
export function instrumentPanelHasPath(settings: UserSettings, plugin: string | PluginRef): boolean {
  const ref = typeof plugin === 'string' ? { path: plugin } : plugin;
  return settings.instrumentPanelPlugins.some((p) => p.path === ref.path && classKey(p.classId) === classKey(ref.classId));
}
