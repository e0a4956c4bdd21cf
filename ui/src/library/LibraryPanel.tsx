// The dock panel of the library: My Library (folders and their files), Online (the tab catalog)
// and Favourite (favourite files and catalog tabs).
import { observer } from 'mobx-react-lite';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { AddIcon, PanelFrame, PanelHeaderButton, cx } from '../components';
import { useRootStore } from '../app/rootStoreContext';
import { useOnlineStatus } from '../app/toasts/useOnlineStatus';
import { extensionOf, formatLastOpened } from '../score/paths';
import { FolderStrip } from './FolderStrip';
import { LibraryItemList, matchesLibrarySearch, type LibraryListItem } from './LibraryItemList';
import { BookmarkIcon, FolderIcon, GlobeIcon, SmallDownloadIcon, SmallSearchIcon, TrendIcon } from './libraryIcons';
import { addFolder, openLocalFile, toggleFileFavourite } from './libraryFolderActions';
import { CatalogDownloadedView, CatalogPopularView, CatalogSearchView } from './catalog/CatalogViews';
import { LibraryFavouritesView } from './LibraryFavouritesView';
import styles from './Library.module.css';

type Section = 'myLibrary' | 'online' | 'favourite';
export type OnlineSubTab = 'search' | 'popular' | 'downloaded';

const badgeOf = (name: string) => extensionOf(name).slice(0, 4);

function TabStrip<T extends string>({ label, tabs, value, onChange, className }: { label: string; tabs: Array<{ id: T; icon: ReactNode; label: string; className?: string }>; value: T; onChange: (id: T) => void; className?: string }) {
  return (
    <div role="tablist" aria-label={label} className={cx(styles.tabStrip, className)}>
      {tabs.map((tab) => (
        <button key={tab.id} type="button" role="tab" aria-selected={value === tab.id} className={cx(styles.tab, value === tab.id && styles.tabSelected, tab.className)} onClick={() => onChange(tab.id)} data-tab={tab.id}>
          {tab.icon}
          <span>{tab.label}</span>
        </button>
      ))}
    </div>
  );
}

const MyLibraryView = observer(function MyLibraryView() {
  const { t, i18n } = useTranslation();
  const root = useRootStore();
  const { library, userSettings } = root;
  const [search, setSearch] = useState('');
  const active = library.activePath;
  if (active === null) {
    return (
      <div className={styles.list}>
        <FolderStrip />
        <button type="button" className={styles.addCard} aria-label={t('library.addFolderAria')} onClick={() => void addFolder(root)}>
          <AddIcon />
          <span>{t('library.addFolder')}</span>
        </button>
      </div>
    );
  }
  const failed = library.isDirectoryError(active);
  const loading = library.isDirectoryLoading(active);
  const items: LibraryListItem[] =
    failed || loading
      ? []
      : library.activeFiles
          .filter((f) => matchesLibrarySearch({ title: f.name }, search))
          .map((f) => ({
            id: f.path,
            title: f.name,
            badge: badgeOf(f.name),
            metaLabel: formatLastOpened(userSettings.getLibraryFileLastOpened(f.path), t, i18n.language),
            favorited: userSettings.isLibraryFileFavorite(f.path),
            kind: 'local' as const,
          }));
  let status: string | null = null;
  if (failed) status = t('library.readError');
  else if (loading) status = t('library.loading');
  else if (items.length === 0) status = t('library.noFiles');
  return (
    <div className={styles.list}>
      <FolderStrip />
      <LibraryItemList
        searchValue={search}
        onSearchChange={setSearch}
        searchPlaceholder={t('library.searchPlaceholder')}
        items={items}
        onOpen={(item) => void openLocalFile(root, item.id, 'library open file failed')}
        showFavorite
        onFavorite={(item) => void toggleFileFavourite(root, item.id)}
        statusMessage={status}
      />
    </div>
  );
});

function usePulse(token: number): boolean {
  const [pulsing, setPulsing] = useState(false);
  useEffect(() => {
    if (token === 0) return undefined;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setPulsing(false);
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      setPulsing(true);
      timer = window.setTimeout(() => setPulsing(false), 1000);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [token]);
  return pulsing;
}

export interface LibraryPanelProps {
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  docked?: boolean;
}

export const LibraryPanel = observer(function LibraryPanel(_props: LibraryPanelProps) {
  const { t } = useTranslation();
  const root = useRootStore();
  const { isOnline } = useOnlineStatus();
  const [section, setSection] = useState<Section>('myLibrary');
  const [subTab, setSubTab] = useState<OnlineSubTab>('search');
  const pulsing = usePulse(root.library.downloadedSubTabPulseToken);
  const toDownloaded = () => setSubTab('downloaded');

  const header = section === 'myLibrary' ? (
    <PanelHeaderButton aria-label={t('library.addFolderAria')} onClick={() => void addFolder(root)}>
      <AddIcon />
    </PanelHeaderButton>
  ) : (
    <span className={styles.headerSpacer} />
  );

  return (
    <PanelFrame title={t('library.title')} headerStart={<span className={styles.headerSpacer} />} headerAction={header} className={styles.panel} bodyClassName={styles.body}>
      <div className={styles.panelBody} role="region" aria-label={t('library.title')} data-panel="library">
        <TabStrip<Section>
          label={t('library.sectionsAria')}
          value={section}
          onChange={setSection}
          tabs={[
            { id: 'myLibrary', icon: <FolderIcon />, label: t('library.myLibrary') },
            { id: 'online', icon: <GlobeIcon className={isOnline ? undefined : styles.dimmed} />, label: isOnline ? t('library.online') : t('library.onlineOffline') },
            { id: 'favourite', icon: <BookmarkIcon />, label: t('library.favourite') },
          ]}
        />
        {section === 'myLibrary' && <MyLibraryView />}
        {section === 'favourite' && <LibraryFavouritesView />}
        {section === 'online' && (
          <div className={styles.list}>
            <TabStrip<OnlineSubTab>
              label={t('library.onlineTabsAria')}
              value={subTab}
              onChange={setSubTab}
              className={styles.subTabStrip}
              tabs={[
                { id: 'search', icon: <SmallSearchIcon />, label: t('library.onlineSearch') },
                { id: 'popular', icon: <TrendIcon />, label: t('library.onlinePopular') },
                { id: 'downloaded', icon: <SmallDownloadIcon />, label: t('library.onlineDownloaded'), className: pulsing ? styles.pulse : undefined },
              ]}
            />
            {subTab === 'search' && <CatalogSearchView onShowDownloaded={toDownloaded} />}
            {subTab === 'popular' && <CatalogPopularView onShowDownloaded={toDownloaded} />}
            {subTab === 'downloaded' && <CatalogDownloadedView />}
          </div>
        )}
      </div>
    </PanelFrame>
  );
});

