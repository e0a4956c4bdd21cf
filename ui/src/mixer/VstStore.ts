import { makeAutoObservable, observable } from 'mobx';
import { normalizePluginList } from '../settings/pluginIdentity';

/** One known plug-in; entries added by hand carry neither format nor identifier. */
export interface PluginListEntry {
  name: string;
  path: string;
  category: string;
  format?: string;
  /** The plug-in class id the scanner reported; a load names it to get this class of the module. */
  identifier?: string;
  /** The class's vendor and its subcategory text ("Fx|Delay"), from the scan. */
  vendor?: string;
  subCategories?: string;
}

/** Kept for the callers that still use the earlier name. */
export type VstPlugin = PluginListEntry;

/** The list that holds the plug-ins a scan found and those added by hand. */
export const globalPluginListId = 'global';

/**
 * Plug-in lists by list id, each normalised at every change (paths in the platform's form,
 * without duplicates, sorted by name, then path), and the plug-in dialog's open state and target.
 */
export class VstStore {
  pluginsByTrack = new Map<string, PluginListEntry[]>();
  pluginScannerOpen = false;
  /** The track whose chain the dialog adds to, null for the live input; set only while open. */
  pluginAddTargetTrackIndex: number | null = null;

  constructor() {
    // The lists are replaced whole, never edited in place.
    makeAutoObservable(this, { pluginsByTrack: observable.shallow }, { autoBind: true });
  }

  getPlugins(listId: string): PluginListEntry[] {
    return this.pluginsByTrack.get(listId) ?? [];
  }

  setPlugins(listId: string, plugins: readonly PluginListEntry[]): void {
    this.pluginsByTrack.set(listId, normalizePluginList(plugins));
  }

  addPlugin(listId: string, plugin: PluginListEntry): void {
    this.pluginsByTrack.set(listId, normalizePluginList([...this.getPlugins(listId), plugin]));
  }

  setPluginScannerOpen(open: boolean, targetTrackIndex: number | null = null): void {
    this.pluginScannerOpen = open;
    this.pluginAddTargetTrackIndex = open ? targetTrackIndex : null;
  }
}
