// The rows the plug-in dialog shows: one per plug-in class (a module with several classes gives
// several rows), of the selected category, whose name holds the search text; shown in pages behind
// a sentinel.
import type { PluginListEntry } from '../VstStore';

export const pluginListCategories = [
  'all',
  'instrument',
  'effects',
  'delay',
  'reverb',
  'eq',
  'dynamics',
  'distortion',
  'filter',
  'modulation',
  'spatial',
  'analyzer',
  'tools',
] as const;
export type PluginListCategory = (typeof pluginListCategories)[number];

/**
 * The categories a VST3 subcategory item puts a class in. The items are the fixed words of the
 * format ("Fx", "Instrument", "Delay", "Synth", ...); an instrument's own kinds (Synth, Sampler,
 * Drum, Piano, ...) all count as instruments.
 */
const categoriesOfSubCategory: Record<string, readonly PluginListCategory[]> = {
  fx: ['effects'],
  instrument: ['instrument'],
  synth: ['instrument'],
  sampler: ['instrument'],
  drum: ['instrument'],
  piano: ['instrument'],
  external: ['instrument'],
  delay: ['delay'],
  reverb: ['reverb'],
  eq: ['eq'],
  dynamics: ['dynamics'],
  distortion: ['distortion'],
  filter: ['filter'],
  modulation: ['modulation'],
  'pitch shift': ['modulation'],
  spatial: ['spatial'],
  surround: ['spatial'],
  'up-downmix': ['spatial'],
  analyzer: ['analyzer'],
  tools: ['tools'],
  network: ['tools'],
  restoration: ['tools'],
  mastering: ['tools'],
  generator: ['tools'],
};

/**
 * The dialog categories of one entry: its subcategories', plus the one it was added under by hand.
 * The first subcategory is the class's main one: a class that is an effect first ("Fx|Instrument",
 * an effect that may also be played as an instrument) is listed with the effects only, as the engine
 * puts it after the channel's own instrument wherever it takes audio.
 */
export function categoriesOfEntry(entry: Pick<PluginListEntry, 'category' | 'subCategories'>): Set<string> {
  const out = new Set<string>();
  if (entry.category !== '' && entry.category !== 'all') out.add(entry.category);
  const items = (entry.subCategories ?? '').split('|').map((item) => item.trim().toLowerCase());
  const effectFirst = items[0] === 'fx';
  for (const item of items) {
    for (const category of categoriesOfSubCategory[item] ?? []) {
      if (!(effectFirst && category === 'instrument')) out.add(category);
    }
  }
  return out;
}

/** The subcategory text as a row shows it: "Fx · Delay". */
export function subCategoryLabel(entry: Pick<PluginListEntry, 'subCategories'>): string {
  return (entry.subCategories ?? '')
    .split('|')
    .map((item) => item.trim())
    .filter((item) => item !== '')
    .join(' · ');
}

export const PLUGIN_PAGE_SIZE = 200;

export interface DisplayedPlugin {
  /** The entry's position in the whole list: the row key. */
  key: number;
  entry: PluginListEntry;
}

/** A row candidate: one per entry, with its name and categories ready for the filters. */
export interface PluginRowSource extends DisplayedPlugin {
  lowerName: string;
  categories: Set<string>;
}

/** The work that depends on the list alone, done once per list change. */
export function pluginRowSources(list: readonly PluginListEntry[]): PluginRowSource[] {
  return list.map((entry, key) => ({ key, entry, lowerName: entry.name.toLowerCase(), categories: categoriesOfEntry(entry) }));
}

/** "all" holds every entry; the search text is used as typed (blanks count); letter case never matters. */
export function filterPluginRows(sources: readonly PluginRowSource[], category: string, search: string): DisplayedPlugin[] {
  const needle = search.toLowerCase();
  const rows: DisplayedPlugin[] = [];
  for (const source of sources) {
    const inCategory = category === 'all' || source.categories.has(category);
    if (inCategory && (needle === '' || source.lowerName.includes(needle))) rows.push({ key: source.key, entry: source.entry });
  }
  return rows;
}

export function displayedPlugins(list: readonly PluginListEntry[], category: string, search: string): DisplayedPlugin[] {
  return filterPluginRows(pluginRowSources(list), category, search);
}
