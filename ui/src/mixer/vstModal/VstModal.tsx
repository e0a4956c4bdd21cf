// The plug-in dialog: the known plug-ins by category and search text, a hand-added path, a scan
// followed by its events, and Add or Delete on the chain that opened the dialog. It stays mounted
// while closed, so a running scan is still followed.
import { observer } from 'mobx-react-lite';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { listen, type UnlistenFn } from '/native/core.js';
import { dialog } from '/native/plugins.js';
import { useRootStore } from '../../app/rootStoreContext';
import { Button, Loader, Modal, cx } from '../../components';
import { prodLog } from '../../native/frontendLog';
import { isWindowsUserAgent, normalizePathSeparators, pathsEqual } from '../../score/paths';
import { filterPluginRows, pluginListCategories, pluginRowSources, PLUGIN_PAGE_SIZE, subCategoryLabel } from './displayedPlugins';
import { entryCoversRow, type PluginRef } from '../chain/pluginRef';
import { addPluginToTarget, removePluginFromTarget, type PluginDialogDeps } from './pluginDialogActions';
import { PluginScan } from './pluginScan';
import { moduleNameOfPath, scanEventNames } from './scanEvents';
import styles from './VstModal.module.css';

export interface VstModalProps {
  trackId: string;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

/** Asks for one plug-in: a file on Windows, a bundle folder ending in .vst3 elsewhere. */
async function pickPluginPath(title: string): Promise<string | null> {
  const windows = isWindowsUserAgent();
  const chosen = windows
    ? await dialog.open({ multiple: false, directory: false, title, filters: [{ name: 'VST3 Plugin', extensions: ['vst3'] }] })
    : await dialog.open({ multiple: false, directory: true, title });
  if (typeof chosen !== 'string' || chosen.trim() === '') return null;
  return normalizePathSeparators(chosen);
}

export const VstModal = observer(function VstModal({ trackId, open, onOpenChange }: VstModalProps) {
  const { t } = useTranslation('common');
  const root = useRootStore();
  const { vst, userSettings, audioConfig, toast, trackFxPanel, instrumentInput } = root;
  const [ownOpen, setOwnOpen] = useState(false);
  const isOpen = open ?? ownOpen;
  const setOpen = (next: boolean) => {
    if (onOpenChange) onOpenChange(next);
    else setOwnOpen(next);
  };
  const [category, setCategory] = useState<string>('all');
  const [search, setSearch] = useState('');
  const [visible, setVisible] = useState(PLUGIN_PAGE_SIZE);
  const [scan] = useState(
    () =>
      new PluginScan({
        vst,
        audioConfig,
        toast,
        listId: trackId,
        scanDirectories: () => userSettings.settings.pluginScanDirectories,
        texts: { completed: () => t('toast.success.vstScanCompleted'), failed: () => t('toast.error.vstScanFailed') },
      }),
  );

  useEffect(() => {
    let live = true;
    const stops: UnlistenFn[] = [];
    for (const name of scanEventNames) {
      listen(name, (e) => {
        if (live) scan.handleEvent(name, e.payload);
      })
        .then((stop) => {
          if (live) stops.push(stop);
          else void stop();
        })
        .catch((e: unknown) => prodLog('[VstModal] failed to listen for scan events', name, e));
    }
    return () => {
      live = false;
      for (const stop of stops) void stop();
    };
  }, [scan]);

  const list = vst.getPlugins(trackId);
  const sources = useMemo(() => pluginRowSources(list), [list]);
  const rows = useMemo(() => filterPluginRows(sources, category, search), [sources, category, search]);
  const shown = rows.slice(0, visible);
  // The sentinel is watched from the moment it is in the page (the dialog's content mounts after
  // the dialog itself), and watched anew after each page so that one still in view grows the list again.
  const [sentinel, setSentinel] = useState<HTMLDivElement | null>(null);
  const hasMore = rows.length > visible;
  useEffect(() => {
    if (!sentinel || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setVisible((count) => count + PLUGIN_PAGE_SIZE);
      },
      { root: sentinel.closest('[data-plugin-list]'), rootMargin: '200px' },
    );
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [sentinel, visible]);

  const target = vst.pluginAddTargetTrackIndex;
  const deps: PluginDialogDeps = {
    trackFxPanel,
    userSettings,
    ensureTrackEngineChannel: (index) => root.engineRouting.ensureTrackEngineChannel(index),
    inputSourceActive: () => instrumentInput.inputSourceActive,
    toast,
    loadFailedText: (name, reason) =>
      reason === ''
        ? t('vstModal.loadFailed', { name, defaultValue: 'Could not load plug-in {{name}}' })
        : t('vstModal.loadFailedBecause', { name, reason, defaultValue: 'Could not load plug-in {{name}}: {{reason}}' }),
    close: () => setOpen(false),
  };
  // The chain entry a row stands for: one of its module and its class. Two classes of one module are
  // two rows, each added and deleted on its own.
  const entryOnChain = (row: PluginRef): PluginRef | undefined =>
    (target === null ? userSettings.settings.instrumentPanelPlugins : trackFxPanel.getPlugins(target)).find((p) => entryCoversRow(p, row));

  const listArea = useRef<HTMLDivElement | null>(null);
  // A new filter starts at the first page, scrolled to the top: a list left scrolled to its end
  // would bring the sentinel into view at once.
  const firstPage = () => {
    setVisible(PLUGIN_PAGE_SIZE);
    if (listArea.current) listArea.current.scrollTop = 0;
  };
  const selectCategory = (key: string) => {
    setCategory(key);
    firstPage();
  };
  const changeSearch = (text: string) => {
    setSearch(text);
    firstPage();
  };
  const addPath = async () => {
    let path: string | null;
    try {
      path = await pickPluginPath(t('vstModal.addTitle', 'Add VST Plugin'));
    } catch (e) {
      prodLog('[VstModal] plug-in file dialog failed', e);
      return;
    }
    if (path === null) return;
    if (!isWindowsUserAgent() && !/\.vst3$/i.test(path)) {
      toast.error(t('vstModal.notVst3', { path, defaultValue: 'Not a VST3 plug-in: {{path}}' }));
      return;
    }
    if (vst.getPlugins(trackId).some((p) => pathsEqual(p.path, path))) return;
    vst.addPlugin(trackId, { name: moduleNameOfPath(path), path, category });
  };

  return (
    <Modal open={isOpen} onOpenChange={setOpen} title={t('vstModal.addTitle', 'Add VST Plugin')} contentClassName={styles.content}>
      <div className={styles.dialog} data-dialog="vst">
        <div className={styles.searchBar}>
          <input
            className={styles.search}
            type="text"
            value={search}
            placeholder={t('vstModal.searchPlaceholder', 'Search plugins...')}
            onChange={(e) => changeSearch(e.target.value)}
            data-field="plugin-search"
          />
          <Button onClick={() => changeSearch('')}>{t('vstModal.clearFilter', 'Clear filter')}</Button>
        </div>
        <div className={styles.main}>
          <nav className={styles.sidebar}>
            {pluginListCategories.map((key) => (
              <button
                key={key}
                type="button"
                className={cx(styles.category, key === category && styles.categoryActive)}
                aria-pressed={key === category}
                data-category={key}
                onClick={() => selectCategory(key)}
              >
                {t(`vstModal.categories.${key}`)}
              </button>
            ))}
          </nav>
          <div ref={listArea} className={styles.list} data-plugin-list="true">
            {scan.scanning ? (
              <div className={styles.busy} role="status" aria-live="polite" data-state="scanning">
                <Loader className={styles.loader} />
              </div>
            ) : rows.length === 0 ? (
              <div className={styles.empty}>{t('vstModal.noPlugins', 'No plugins found')}</div>
            ) : (
              <>
                {shown.map(({ key, entry }) => {
                  const row: PluginRef = { path: entry.path, classId: entry.identifier };
                  const onChain = entryOnChain(row);
                  const present = onChain !== undefined;
                  const kind = subCategoryLabel(entry);
                  return (
                    <div
                      key={key}
                      className={cx(styles.row, present && styles.rowOnChain)}
                      data-plugin-row={entry.path}
                      data-plugin-class={entry.identifier ?? ''}
                      data-on-chain={present}
                    >
                      <div className={styles.rowText}>
                        <div className={styles.rowName} data-field="plugin-name">
                          {entry.name}
                        </div>
                        {(entry.vendor || kind) && (
                          <div className={styles.rowPath} data-field="plugin-details">
                            {[entry.vendor, kind].filter(Boolean).join(' — ')}
                          </div>
                        )}
                        {entry.path !== '' && <div className={styles.rowPath}>{entry.path}</div>}
                      </div>
                      <Button
                        data-action={present ? 'plugin-delete' : 'plugin-add'}
                        onClick={() =>
                          void (present
                            ? removePluginFromTarget(deps, target, onChain)
                            : addPluginToTarget(deps, target, { name: entry.name, path: entry.path, classId: entry.identifier }))
                        }
                      >
                        {present ? t('vstModal.delete', 'Delete') : t('vstModal.add', 'Add')}
                      </Button>
                    </div>
                  );
                })}
                {hasMore && <div ref={setSentinel} className={styles.sentinel} data-plugin-sentinel="true" />}
              </>
            )}
          </div>
        </div>
        <div className={styles.footer}>
          <Button data-action="add-path" onClick={() => void addPath()}>
            {t('vstModal.addPath', 'Add path')}
          </Button>
          <Button data-action="scan" disabled={scan.scanning} onClick={() => void scan.start()}>
            {t('vstModal.scan', 'Scan')}
          </Button>
          <Button data-action="cancel-scan" disabled={!scan.scanning} onClick={() => void scan.cancel()}>
            {t('vstModal.cancelScan', 'Cancel scan')}
          </Button>
          <Button data-action="close" onClick={() => setOpen(false)}>
            {t('vstModal.cancel', 'Cancel')}
          </Button>
        </div>
      </div>
    </Modal>
  );
});
