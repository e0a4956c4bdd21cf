// Identity of a scanned plug-in: one entry per format, identifier and path (path case ignored).
import { isWindowsUserAgent, normalizePathSeparators } from '../score/paths';

export interface PluginIdentity {
  format?: string;
  identifier?: string;
  path?: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const lowerPath = (plugin: PluginIdentity, windows: boolean = isWindowsUserAgent()): string =>
  normalizePathSeparators(text(plugin.path), windows).toLowerCase();

/**
 * The class id text earlier scans stored: the same 16 bytes with the first three groups reversed
 * (4, 2 and 2 bytes). The scanner now writes them in memory order, as the plug-ins' own
 * moduleinfo.json does; this gives the older text of a new one so that a stored entry can be matched.
 */
export function olderClassIdText(identifier: string): string | null {
  if (!/^[0-9A-Fa-f]{32}$/.test(identifier)) return null;
  const pairs = identifier.toUpperCase().match(/../g) ?? [];
  const order = [3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15];
  return order.map((i) => pairs[i]).join('');
}

export function pluginIdentityKey(plugin: PluginIdentity): string {
  return [text(plugin.format), text(plugin.identifier), lowerPath(plugin)].join('|');
}

/**
 * Keeps the order and the first of each duplicate. An entry without an identifier only stands for a
 * path, so it goes when any identified entry (earlier or later) or an earlier such entry covers it.
 */
export function dedupePlugins<T extends PluginIdentity>(list: readonly T[]): T[] {
  // Each path is normalised once: the lists run to thousands of entries.
  const windows = isWindowsUserAgent();
  const paths = list.map((p) => lowerPath(p, windows));
  const identified = list.map((p) => text(p.identifier).trim() !== '');
  const identifiedPaths = new Set(paths.filter((_, i) => identified[i]));
  const seenKeys = new Set<string>();
  const seenBarePaths = new Set<string>();
  const kept: T[] = [];
  list.forEach((plugin, i) => {
    const path = paths[i];
    if (identified[i]) {
      const key = [text(plugin.format), text(plugin.identifier), path].join('|');
      if (seenKeys.has(key)) return;
      seenKeys.add(key);
    } else {
      if (path === '' || identifiedPaths.has(path) || seenBarePaths.has(path)) return;
      seenBarePaths.add(path);
    }
    kept.push(plugin);
  });
  return kept;
}

/**
 * The dialog shows one row per module file: of the entries with a path only the first of each
 * format and path (case ignored) stays; entries without a path all stay.
 */
export function dedupePluginsByPath<T extends PluginIdentity>(list: readonly T[]): T[] {
  const seen = new Set<string>();
  const windows = isWindowsUserAgent();
  return list.filter((plugin) => {
    const path = lowerPath(plugin, windows);
    if (path === '') return true;
    const key = `${text(plugin.format)}|${path}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// One collator for every sort: building one per comparison costs more than the comparison.
let collator: Intl.Collator | null = null;
const baseCollator = (): Intl.Collator => (collator ??= new Intl.Collator(undefined, { sensitivity: 'base' }));

/** By name, then by path, ignoring case and accents. */
export function sortPluginsByName<T extends { name: string; path?: string }>(list: readonly T[]): T[] {
  const compare = baseCollator().compare;
  return [...list].sort((a, b) => compare(a.name, b.name) || compare(text(a.path), text(b.path)));
}

/** The form every stored list takes: paths normalised, duplicates gone, sorted by name. */
export function normalizePluginList<T extends PluginIdentity & { name: string }>(list: readonly T[]): Array<T & { path: string }> {
  const windows = isWindowsUserAgent();
  const withPaths = list.map((plugin) => ({ ...plugin, path: normalizePathSeparators(text(plugin.path), windows) }));
  return sortPluginsByName(dedupePlugins(withPaths));
}
