// Favourite files first, then the catalog's favourite tabs, under one search.
import { observer } from 'mobx-react-lite';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../app/rootStoreContext';
import { extensionOf, formatLastOpened } from '../score/paths';
import { LibraryItemList, matchesLibrarySearch, type LibraryListItem } from './LibraryItemList';
import { openLocalFile, toggleFileFavourite } from './libraryFolderActions';
import { catalogBadge, catalogTabPseudoPath } from './catalog/catalogNames';
import { useCatalogFavourites } from './catalog/catalogQueries';
import { useCatalogItemActions } from './catalog/useCatalogItemActions';

export const LibraryFavouritesView = observer(function LibraryFavouritesView() {
  const { t, i18n } = useTranslation();
  const root = useRootStore();
  const { userSettings } = root;
  const [search, setSearch] = useState('');
  const favourites = useCatalogFavourites();
  const actions = useCatalogItemActions(favourites.hits);
  const lastOpened = (path: string, fallback?: string) => formatLastOpened(userSettings.getLibraryFileLastOpened(path) ?? fallback, t, i18n.language);

  const local: LibraryListItem[] = userSettings.getLibraryFileFavoritesSorted().map((f) => ({
    id: f.path,
    title: f.name,
    badge: extensionOf(f.name).slice(0, 4),
    metaLabel: lastOpened(f.path, f.favoritedAt),
    favorited: true,
    kind: 'local',
  }));
  const catalog: LibraryListItem[] = favourites.hits.map((hit) => ({
    id: hit.id,
    title: hit.title,
    badge: catalogBadge(hit.format),
    metaLabel: lastOpened(catalogTabPseudoPath(hit.id)),
    artistName: hit.artistName,
    downloaded: userSettings.isCatalogTabDownloaded(hit.id),
    favorited: favourites.isFavorite(hit.id),
    kind: 'catalog',
    format: hit.format,
  }));
  const rows = [...local, ...catalog].filter((row) => matchesLibrarySearch(row, search));

  const { query, available } = favourites;
  let status: string | null = null;
  if (available && query.isError && local.length === 0) status = t('library.favouritesError');
  else if (available && query.isFetching && local.length === 0 && catalog.length === 0) status = t('library.loading');
  else if (local.length === 0 && catalog.length === 0 && !query.isFetching && !query.isError) status = t('library.favouritesEmpty');
  else if (rows.length === 0 && (local.length > 0 || catalog.length > 0)) status = t('library.searchNoResults');

  return (
    <LibraryItemList
      searchValue={search}
      onSearchChange={setSearch}
      searchPlaceholder={t('library.searchPlaceholder')}
      items={rows}
      onOpen={(row) => (row.kind === 'local' ? void openLocalFile(root, row.id, 'favourite local open failed') : void actions.open(row.id))}
      showDownload
      onDownload={(row) => void actions.download(row.id)}
      showFavorite
      onFavorite={(row) => (row.kind === 'local' ? void toggleFileFavourite(root, row.id, 'favourite local toggle failed') : actions.favourite(row.id))}
      statusMessage={status}
      busyItemId={actions.busyId}
    />
  );
});
