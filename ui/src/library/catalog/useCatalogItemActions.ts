// Open, download and favourite for the rows of one catalog view, one open or download at a time.
import { useState } from 'react';
import { useRootStore } from '../../app/rootStoreContext';
import { catalogBadge, catalogTabDisplayName } from './catalogNames';
import { downloadOnlineCatalogTab, openOnlineCatalogTab } from './catalogTabActions';
import { useCatalogFavourites, type CatalogViewItem } from './catalogQueries';

export function useCatalogItemActions(items: readonly CatalogViewItem[]) {
  const root = useRootStore();
  const favourites = useCatalogFavourites();
  const [busyId, setBusyId] = useState<string | null>(null);
  const find = (id: string) => items.find((item) => item.id === id);

  const open = async (id: string) => {
    const item = find(id);
    if (busyId !== null || !item) return;
    setBusyId(id);
    const displayName = catalogTabDisplayName(item.title, item.artistName);
    try {
      const remote = root.library.remoteActionDispatcher;
      if (remote) remote('openOnlineTab', { tabId: id, displayName });
      else await openOnlineCatalogTab(root, id, displayName);
    } finally {
      setBusyId(null);
    }
  };

  const download = async (id: string) => {
    const item = find(id);
    if (busyId !== null || !item || root.userSettings.isCatalogTabDownloaded(id)) return;
    setBusyId(id);
    const meta = { title: item.title, artistName: item.artistName, format: item.format === '?' ? '' : item.format };
    try {
      // A floating window only asks: the main window downloads, records and reports the outcome,
      // and the downloaded mark comes back with its next snapshot.
      const remote = root.library.remoteActionDispatcher;
      if (remote) remote('downloadOnlineTab', { tabId: id, ...meta });
      else await downloadOnlineCatalogTab(root, id, meta);
    } finally {
      setBusyId(null);
    }
  };

  const favourite = (id: string) => {
    const item = find(id);
    if (!item) return;
    void favourites.toggleFavorite({ id, title: item.title, format: item.format === '?' ? catalogBadge(item.format) : item.format, artistName: item.artistName });
  };

  return { busyId, isFavorite: favourites.isFavorite, open, download, favourite };
}
