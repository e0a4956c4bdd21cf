// The Online section's three views: search on the server, popular tabs, and downloaded tabs.
import { observer } from 'mobx-react-lite';
import { useEffect, useState, type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { useQueryClient } from '@tanstack/react-query';
import { useRootStore } from '../../app/rootStoreContext';
import { useOnlineStatus } from '../../app/toasts/useOnlineStatus';
import { formatLastOpened } from '../../score/paths';
import { LibraryItemList, matchesLibrarySearch, type LibraryListItem } from '../LibraryItemList';
import { catalogBadge, catalogTabPseudoPath } from './catalogNames';
import { lastSearchKey, toViewItem, usePopularQuery, useSearchQuery, type CatalogViewItem } from './catalogQueries';
import { useCatalogItemActions } from './useCatalogItemActions';
import styles from '../Library.module.css';

/** Search waits this long after the last keystroke before it asks the server. */
export const SEARCH_DEBOUNCE_MS = 300;

function useDebounced(value: string, delay: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = window.setTimeout(() => setSettled(value), delay);
    return () => window.clearTimeout(timer);
  }, [value, delay]);
  return settled;
}

function OfflineCaption({ onShowDownloaded }: { onShowDownloaded: () => void }) {
  return (
    <p className={styles.caption}>
      <Trans
        i18nKey="library.onlineOfflineHint"
        components={{ downloaded: <button type="button" className={styles.linkButton} onClick={onShowDownloaded} /> }}
      />
    </p>
  );
}

function useCatalogRows(items: CatalogViewItem[], isFavorite: (id: string) => boolean, fallbackTime?: (id: string) => string | undefined): LibraryListItem[] {
  const { t, i18n } = useTranslation();
  const { userSettings } = useRootStore();
  return items.map((item) => ({
    id: item.id,
    title: item.title,
    badge: catalogBadge(item.format),
    metaLabel: formatLastOpened(userSettings.getLibraryFileLastOpened(catalogTabPseudoPath(item.id)) ?? fallbackTime?.(item.id), t, i18n.language),
    artistName: item.artistName,
    downloaded: userSettings.isCatalogTabDownloaded(item.id),
    favorited: isFavorite(item.id),
    format: item.format,
  }));
}

interface CatalogListProps {
  search: string;
  onSearchChange: (text: string) => void;
  rows: readonly LibraryListItem[];
  actions: ReturnType<typeof useCatalogItemActions>;
  status: string | null;
  empty: ReactNode;
  disabled?: boolean;
}

/** The list each catalog view shows: its rows open, download and bookmark the catalog's tabs. */
function CatalogList({ search, onSearchChange, rows, actions, status, empty, disabled = false }: CatalogListProps) {
  const { t } = useTranslation();
  return (
    <LibraryItemList
      searchValue={search}
      onSearchChange={onSearchChange}
      searchPlaceholder={t('library.onlineSearchPlaceholder')}
      items={rows}
      onOpen={(row) => void actions.open(row.id)}
      showDownload
      onDownload={(row) => void actions.download(row.id)}
      showFavorite
      onFavorite={(row) => actions.favourite(row.id)}
      statusMessage={status}
      emptyContent={empty}
      busyItemId={actions.busyId}
      disabled={disabled}
    />
  );
}

export const CatalogSearchView = observer(function CatalogSearchView({ onShowDownloaded }: { onShowDownloaded: () => void }) {
  const { t } = useTranslation();
  const { userSettings } = useRootStore();
  const client = useQueryClient();
  const { isOnline } = useOnlineStatus();
  const [text, setText] = useState(() => client.getQueryData<string>(lastSearchKey) ?? '');
  useEffect(() => {
    client.setQueryData(lastSearchKey, text);
  }, [client, text]);
  const debounced = useDebounced(text.trim(), SEARCH_DEBOUNCE_MS);
  const query = useSearchQuery(debounced, isOnline && debounced !== '');
  const running = isOnline && debounced !== '';
  const items = running ? (query.data?.hits ?? []).map((tab) => toViewItem(tab, (id) => userSettings.isCatalogTabDownloaded(id))) : [];
  const actions = useCatalogItemActions(items);
  const rows = useCatalogRows(items, actions.isFavorite);
  const idle = isOnline && text.trim() === '';

  let status: string | null = null;
  if (!isOnline || idle) status = null;
  else if (query.isError) status = t('library.searchError');
  else if (query.isFetching && rows.length === 0) status = t('library.loading');
  else if (!query.isFetching && rows.length === 0) status = t('library.searchNoResults');
  let empty = null;
  if (!isOnline) empty = <OfflineCaption onShowDownloaded={onShowDownloaded} />;
  else if (idle) empty = <p className={styles.caption}>{t('library.searchIdleHint')}</p>;

  return (
    <CatalogList search={text} onSearchChange={setText} rows={idle ? [] : rows} actions={actions} status={status} empty={empty} disabled={!isOnline} />
  );
});

export const CatalogPopularView = observer(function CatalogPopularView({ onShowDownloaded }: { onShowDownloaded: () => void }) {
  const { t } = useTranslation();
  const { userSettings } = useRootStore();
  const { isOnline } = useOnlineStatus();
  const [filter, setFilter] = useState('');
  const query = usePopularQuery(isOnline);
  const tabs = isOnline ? (query.data?.tabs ?? []) : [];
  const items = tabs.map((tab) => toViewItem(tab, (id) => userSettings.isCatalogTabDownloaded(id))).filter((item) => matchesLibrarySearch(item, filter));
  const actions = useCatalogItemActions(items);
  const rows = useCatalogRows(items, actions.isFavorite);

  let status: string | null = null;
  if (!isOnline) status = null;
  else if (query.isError) status = t('library.popularError');
  else if (query.isFetching && tabs.length === 0) status = t('library.loading');
  else if (!query.isFetching && tabs.length === 0) status = t('library.popularEmpty');
  else if (rows.length === 0) status = t('library.searchNoResults');

  return (
    <CatalogList
      search={filter}
      onSearchChange={setFilter}
      rows={rows}
      actions={actions}
      status={status}
      empty={isOnline ? null : <OfflineCaption onShowDownloaded={onShowDownloaded} />}
      disabled={!isOnline}
    />
  );
});

export const CatalogDownloadedView = observer(function CatalogDownloadedView() {
  const { t } = useTranslation();
  const { userSettings } = useRootStore();
  const [filter, setFilter] = useState('');
  const downloads = userSettings.getCatalogDownloadsSorted();
  const items: CatalogViewItem[] = downloads
    .map((d) => ({ id: d.id, title: d.title, format: d.format || '?', artistName: d.artistName, downloaded: true }))
    .filter((item) => matchesLibrarySearch(item, filter));
  const downloadedAt = new Map(downloads.map((d) => [d.id, d.downloadedAt]));
  const actions = useCatalogItemActions(items);
  const rows = useCatalogRows(items, actions.isFavorite, (id) => downloadedAt.get(id));

  let status: string | null = null;
  let empty = null;
  if (downloads.length === 0) empty = <p className={styles.caption}>{t('library.downloadedEmpty')}</p>;
  else if (rows.length === 0) status = t('library.searchNoResults');

  return (
    <CatalogList search={filter} onSearchChange={setFilter} rows={rows} actions={actions} status={status} empty={empty} />
  );
});
