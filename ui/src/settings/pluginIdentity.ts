// Identity of a scanned plug-in: one entry per format, identifier and path (path case ignored).
import { normalizePathSeparators } from '../score/paths';

export interface PluginIdentity {
  format?: string;
  identifier?: string;
  path?: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const lowerPath = (plugin: PluginIdentity): string => normalizePathSeparators(text(plugin.path)).toLowerCase();

export function pluginIdentityKey(plugin: PluginIdentity): string {
  return [text(plugin.format), text(plugin.identifier), lowerPath(plugin)].join('|');
}

/**
 * Keeps the order and the first of each duplicate. An entry without an identifier only stands for a
 * path, so it goes when any identified entry (earlier or later) or an earlier such entry covers it.
 */
export function dedupePlugins<T extends PluginIdentity>(list: readonly T[]): T[] {
  const identifiedPaths = new Set(list.filter((p) => text(p.identifier).trim() !== '').map(lowerPath));
  const seenKeys = new Set<string>();
  const seenBarePaths = new Set<string>();
  const kept: T[] = [];
  for (const plugin of list) {
    if (text(plugin.identifier).trim() !== '') {
      const key = pluginIdentityKey(plugin);
      if (seenKeys.has(key)) continue;
      seenKeys.add(key);
    } else {
      const path = lowerPath(plugin);
      if (path === '' || identifiedPaths.has(path) || seenBarePaths.has(path)) continue;
      seenBarePaths.add(path);
    }
    kept.push(plugin);
  }
  return kept;
}
