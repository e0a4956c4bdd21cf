// The rows the plug-in dialog shows: one per module file, of the selected category, whose name
// holds the search text; shown in pages behind a sentinel.
import { dedupePluginsByPath } from '../../settings/pluginIdentity';
import type { PluginListEntry } from '../VstStore';

export const pluginListCategories = ['all', 'guitar', 'bass', 'drums', 'synths', 'effects', 'eq'] as const;
export type PluginListCategory = (typeof pluginListCategories)[number];

export const PLUGIN_PAGE_SIZE = 200;

export interface DisplayedPlugin {
  /** The entry's position in the whole list: the row key. */
  key: number;
  entry: PluginListEntry;
}

/** A row candidate: one per module file, with its name ready for the search. */
export interface PluginRowSource extends DisplayedPlugin {
  lowerName: string;
}

/** The work that depends on the list alone, done once per list change. */
export function pluginRowSources(list: readonly PluginListEntry[]): PluginRowSource[] {
  const positions = new Map<PluginListEntry, number>();
  list.forEach((entry, key) => positions.set(entry, key));
  return dedupePluginsByPath(list).map((entry) => ({ key: positions.get(entry) ?? -1, entry, lowerName: entry.name.toLowerCase() }));
}

/** The search text is used as typed (blanks count); letter case never matters. */
export function filterPluginRows(sources: readonly PluginRowSource[], category: string, search: string): DisplayedPlugin[] {
  const needle = search.toLowerCase();
  const rows: DisplayedPlugin[] = [];
  for (const source of sources) {
    if (source.entry.category === category && (needle === '' || source.lowerName.includes(needle))) rows.push({ key: source.key, entry: source.entry });
  }
  return rows;
}

export function displayedPlugins(list: readonly PluginListEntry[], category: string, search: string): DisplayedPlugin[] {
  return filterPluginRows(pluginRowSources(list), category, search);
}
