// The list every library view shows: a search row, an empty caption, a status line and the rows.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cx } from '../components';
import { BookmarkFilledIcon, BookmarkIcon, DownloadedIcon, DownloadTrayIcon, SearchIcon } from './libraryIcons';
import { OverflowTooltipLabel } from './OverflowTooltipLabel';
import styles from './Library.module.css';

export interface LibraryListItem {
  id: string;
  title: string;
  badge: string;
  metaLabel?: string;
  artistName?: string;
  downloaded?: boolean;
  favorited?: boolean;
  kind?: 'local' | 'catalog';
  format?: string;
}

export interface LibraryItemListProps {
  searchValue: string;
  onSearchChange: (value: string) => void;
  searchPlaceholder: string;
  showSearch?: boolean;
  onSearchFocus?: () => void;
  items: readonly LibraryListItem[];
  onOpen: (item: LibraryListItem) => void;
  showDownload?: boolean;
  onDownload?: (item: LibraryListItem) => void;
  showFavorite?: boolean;
  onFavorite?: (item: LibraryListItem) => void;
  statusMessage?: string | null;
  emptyContent?: ReactNode;
  busyItemId?: string | null;
  disabled?: boolean;
}

/** The filter every library list applies: the text within the title or the artist, any case. */
export function matchesLibrarySearch(item: Pick<LibraryListItem, 'title' | 'artistName'>, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === '') return true;
  return item.title.toLowerCase().includes(needle) || (item.artistName ?? '').toLowerCase().includes(needle);
}

export function LibraryItemList({
  searchValue,
  onSearchChange,
  searchPlaceholder,
  showSearch = true,
  onSearchFocus,
  items,
  onOpen,
  showDownload = false,
  onDownload,
  showFavorite = false,
  onFavorite,
  statusMessage = null,
  emptyContent = null,
  busyItemId = null,
  disabled = false,
}: LibraryItemListProps) {
  const { t } = useTranslation();
  const busy = busyItemId !== null && busyItemId !== undefined;
  const locked = busy || disabled;
  return (
    <div className={styles.list}>
      {showSearch && (
        <label className={styles.searchRow}>
          <SearchIcon className={styles.searchIcon} />
          <input
            type="search"
            className={styles.searchInput}
            placeholder={searchPlaceholder}
            aria-label={searchPlaceholder}
            value={searchValue}
            disabled={locked}
            onFocus={onSearchFocus}
            onChange={(e) => onSearchChange(e.target.value)}
          />
        </label>
      )}
      {emptyContent}
      <div className={styles.status} role="status" aria-live="polite">
        {statusMessage}
      </div>
      {items.length > 0 && (
        <ul className={cx(styles.rows, 'at-scroll-surface')} data-no-dnd-drag="true">
          {items.map((item) => (
            <li key={item.id} className={styles.row} data-library-item={item.id}>
              <button
                type="button"
                className={styles.rowMain}
                disabled={locked}
                aria-busy={item.id === busyItemId || undefined}
                onClick={() => onOpen(item)}
              >
                <span className={styles.badge}>{item.badge}</span>
                <span className={styles.rowText}>
                  <OverflowTooltipLabel text={item.title} className={styles.rowTitle} />
                  {item.artistName ? <span className={styles.rowArtist}>{item.artistName}</span> : null}
                </span>
              </button>
              {item.metaLabel !== undefined && <span className={styles.rowMeta}>{item.metaLabel}</span>}
              {showDownload &&
                item.kind !== 'local' &&
                (item.downloaded ? (
                  <span className={styles.downloadedMark} role="img" aria-label={t('library.downloadedAria')} title={t('library.downloadedAria')}>
                    <DownloadedIcon />
                  </span>
                ) : (
                  <button
                    type="button"
                    className={styles.iconButton}
                    aria-label={t('library.downloadTabAria')}
                    disabled={locked}
                    onClick={(e) => {
                      e.stopPropagation();
                      onDownload?.(item);
                    }}
                  >
                    <DownloadTrayIcon />
                  </button>
                ))}
              {showFavorite && (
                <button
                  type="button"
                  className={cx(styles.iconButton, item.favorited && styles.favourited)}
                  aria-label={t(item.favorited ? 'library.removeFromFavouritesAria' : 'library.addToFavouritesAria')}
                  aria-pressed={!!item.favorited}
                  disabled={disabled}
                  onClick={(e) => {
                    e.stopPropagation();
                    onFavorite?.(item);
                  }}
                >
                  {item.favorited ? <BookmarkFilledIcon /> : <BookmarkIcon />}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
