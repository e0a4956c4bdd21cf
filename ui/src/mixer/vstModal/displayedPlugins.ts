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

/** The search text is used as typed (blanks count); letter case never matters. */
export function displayedPlugins(list: readonly PluginListEntry[], category: string, search: string): DisplayedPlugin[] {
  const needle = search.toLowerCase();
  const positions = new Map<PluginListEntry, number>();
  list.forEach((entry, key) => positions.set(entry, key));
  return dedupePluginsByPath(list)
    .filter((entry) => entry.category === category && (needle === '' || entry.name.toLowerCase().includes(needle)))
    .map((entry) => ({ key: positions.get(entry) ?? -1, entry }));
}

