import { makeAutoObservable } from 'mobx';
import { pluginIdentityKey } from '../settings/pluginIdentity';

export interface VstPlugin {
  format: string;
  identifier: string;
  name: string;
  path: string;
  category: string;
}

/** The list that holds the plug-ins a scan found. */
export const globalPluginListId = 'global';

function sortedUnique(plugins: readonly VstPlugin[]): VstPlugin[] {
  const seen = new Set<string>();
  const kept = plugins.filter((p) => {
    const key = pluginIdentityKey(p);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return kept.sort((a, b) => a.name.localeCompare(b.name) || a.path.localeCompare(b.path));
}

/** Plug-in lists by list id, each without duplicates and sorted by name, then path. */
export class VstStore {
  lists = new Map<string, VstPlugin[]>();
  pluginScannerOpen = false;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  getPlugins(listId: string): VstPlugin[] {
    return this.lists.get(listId) ?? [];
  }

  setPlugins(listId: string, plugins: readonly VstPlugin[]): void {
    this.lists.set(listId, sortedUnique(plugins));
  }

  addPlugin(listId: string, plugin: VstPlugin): void {
    this.lists.set(listId, sortedUnique([...this.getPlugins(listId), plugin]));
  }

  setPluginScannerOpen(open: boolean): void {
    this.pluginScannerOpen = open;
  }
}
