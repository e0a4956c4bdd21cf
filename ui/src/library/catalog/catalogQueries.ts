// The catalog's server queries with their cache keys, and the favourites with their optimistic
// changes.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { keepPreviousData, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { prodLog } from '../../native/frontendLog';
import { useRootStore } from '../../app/rootStoreContext';
import {
  addFavouriteTab,
  fetchFavouriteTabs,
  fetchPopularTabs,
  removeFavouriteTab,
  searchCatalogTabs,
  FAVOURITES_LIMIT,
  POPULAR_LIMIT,
  SEARCH_LIMIT,
  type CatalogEndpoint,
  type CatalogTabSummary,
  type FavouriteTabsPage,
} from './catalogApi';
import { loadCatalogConfig, tokenFingerprint, type CatalogConfig } from './catalogConfig';
import { artistNameOf } from './catalogNames';

export interface CatalogViewItem {
  id: string;
  title: string;
  format: string;
  artistName: string;
  downloaded: boolean;
}

const unconfigured: CatalogConfig = { baseUrl: '', token: null, problem: 'not loaded yet' };
let logged = false;

/** The catalog settings of this window, once the desktop has answered. */
export function useCatalogConfig(): CatalogConfig {
  const [config, setConfig] = useState(unconfigured);
  useEffect(() => {
    let live = true;
    void loadCatalogConfig().then((c) => {
      if (!live) return;
      if (c.problem && !logged) {
        logged = true;
        prodLog('online catalog unavailable', c.problem);
      }
      setConfig(c);
    });
    return () => {
      live = false;
    };
  }, []);
  return config;
}

/** Without a configured server a request fails at once, so the views show their error lines. */
async function configured(): Promise<CatalogEndpoint> {
  const config = await loadCatalogConfig();
  if (!config.baseUrl) throw new Error(`The online catalog is not available: ${config.problem ?? 'no address'}`);
  return config;
}

export const catalogUserKey = (userId?: string | null): string => (userId ?? '').trim() || 'anon';

export const searchKey = (q: string) => ['tabs-catalog', 'search', catalogUserKey(), q, SEARCH_LIMIT] as const;
export const popularKey = () => ['tabs-catalog', 'popular', catalogUserKey(), POPULAR_LIMIT] as const;
export const favouritesKey = (token: string | null) => ['tabs-favorites', tokenFingerprint(token), FAVOURITES_LIMIT] as const;
export const lastSearchKey = ['tabs-catalog', 'search', 'last-q'] as const;

export function toViewItem(tab: CatalogTabSummary, isDownloaded: (id: string) => boolean): CatalogViewItem {
  const id = String(tab.id);
  const format = typeof tab.format === 'string' && tab.format.trim() !== '' ? tab.format : '?';
  return { id, title: typeof tab.title === 'string' ? tab.title : '', format, artistName: artistNameOf(tab.artist), downloaded: isDownloaded(id) };
}

export function useSearchQuery(q: string, enabled: boolean) {
  return useQuery({
    queryKey: searchKey(q),
    queryFn: async () => searchCatalogTabs(await configured(), q),
    enabled,
    staleTime: Infinity,
    gcTime: Infinity,
    refetchOnMount: false,
    refetchOnReconnect: false,
    placeholderData: keepPreviousData,
  });
}

export function usePopularQuery(enabled: boolean) {
  return useQuery({
    queryKey: popularKey(),
    queryFn: async () => fetchPopularTabs(await configured()),
    enabled,
    staleTime: Infinity,
    gcTime: Infinity,
    refetchOnMount: false,
    refetchOnReconnect: false,
  });
}

const emptyFavourites: FavouriteTabsPage = { tabs: [], totalDocs: 0, hasNextPage: false };

export interface FavouriteRecord {
  id: string;
  title: string;
  format: string;
  artistName: string;
}

/** The cache after a favourite change, before the server has answered. */
export function optimisticFavourites(data: FavouriteTabsPage | undefined, record: FavouriteRecord, removing: boolean, now: Date = new Date()): FavouriteTabsPage {
  const base = data ?? emptyFavourites;
  const others = base.tabs.filter((t) => String(t.id) !== record.id);
  if (removing) return { ...base, tabs: others, totalDocs: Math.max(0, base.totalDocs - 1) };
  const added: CatalogTabSummary = {
    id: record.id,
    title: record.title,
    slug: '',
    artist: record.artistName ? { id: '', slug: '', name: record.artistName } : null,
    album: null,
    format: record.format,
    favoritedAt: now.toISOString(),
  };
  return { ...base, tabs: [added, ...others], totalDocs: base.totalDocs + 1 };
}

/** One favourite change: optimistic at once, rolled back when the server refuses it. */
export async function toggleCatalogFavourite(
  client: QueryClient,
  endpoint: CatalogEndpoint,
  record: FavouriteRecord,
  isFavouriteNow: boolean,
  onFailure: (e: unknown) => void,
): Promise<void> {
  const key = favouritesKey(endpoint.token);
  await client.cancelQueries({ queryKey: key });
  const previous = client.getQueryData<FavouriteTabsPage>(key);
  client.setQueryData<FavouriteTabsPage>(key, optimisticFavourites(previous, record, isFavouriteNow));
  try {
    await (isFavouriteNow ? removeFavouriteTab : addFavouriteTab)(endpoint, record.id);
  } catch (e) {
    onFailure(e);
    if (previous !== undefined) client.setQueryData(key, previous);
    else void client.invalidateQueries({ queryKey: key });
  }
}

export function useCatalogFavourites() {
  const root = useRootStore();
  const { t } = useTranslation();
  const client = useQueryClient();
  const config = useCatalogConfig();
  const token = config.baseUrl ? config.token : null;
  const query = useQuery({
    queryKey: favouritesKey(token),
    queryFn: () => fetchFavouriteTabs(config),
    enabled: token !== null,
  });
  const ids = useMemo(() => new Set((query.data?.tabs ?? []).map((tab) => String(tab.id))), [query.data]);
  const isFavorite = useCallback((id: string | number) => ids.has(String(id)), [ids]);
  const hits = (query.data?.tabs ?? []).map((tab) => ({ ...toViewItem(tab, (id) => root.userSettings.isCatalogTabDownloaded(id)), favorited: true }));
  const toggleFavorite = useCallback(
    async (record: FavouriteRecord) => {
      if (token === null) {
        prodLog('catalog favorite toggle skipped: not signed in', record.id);
        return;
      }
      await toggleCatalogFavourite(client, config, record, ids.has(String(record.id)), (e) => {
        prodLog('catalog favorite toggle failed', record.id, e);
        root.toast.error(t('toast.error.operationFailed'));
      });
    },
    [client, config, ids, root, t, token],
  );
  return { query, hits, isFavorite, toggleFavorite, available: token !== null };
}
