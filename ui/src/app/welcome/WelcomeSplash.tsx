// The main window before any score is open: the boot page while the application starts, then the
// welcome card with the recent files, Open File, Empty project and the drop zone.
import { useEffect, useState, type MouseEvent } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { isDesktop } from '/native/core.js';
import { AppWindow } from '/native/window.js';
import { cx } from '../../components';
import { useRootStore } from '../rootStoreContext';
import { useAppVersionInfo } from '../info/useAppVersionInfo';
import { AboutPanel } from '../about/AboutPanel';
import { Wordmark } from '../about/Wordmark';
import { trackError } from '../analytics/usageAnalytics';
import { prodLog } from '../../native/frontendLog';
import { openNewTab, openScoreFromBuffer, openScoreFromPath } from '../../score/openingFlows';
import { pickScoreFile } from '../../score/fileAccess';
import { extensionOf, formatLastOpened } from '../../score/paths';
import { FileUnavailableDialog } from '../../library/FileUnavailableDialog';
import { RecentFileRecovery, type RecentEntry } from '../../library/recentFileRecovery';
import styles from './WelcomeSplash.module.css';

const RECENT_COUNT = 3;

// Pressing and dragging on the card moves the window; buttons and rows keep their clicks.
function startWindowDrag(e: MouseEvent): void {
  if (e.button !== 0 || !isDesktop()) return;
  if ((e.target as HTMLElement).closest('button, input, a, [role="dialog"]')) return;
  AppWindow.current().startDragging().catch(() => undefined);
}

const BootPage = observer(function BootPage() {
  const { t } = useTranslation();
  const { version, build } = useAppVersionInfo();
  return (
    <div className={styles.bootPanel} data-view="boot" onMouseDown={startWindowDrag}>
      <AboutPanel
        className={styles.aboutFill}
        versionLabel={t('aboutModal.versionBuild', { version, build })}
        copyright={t('aboutModal.copyright', { year: new Date().getFullYear() })}
        statusLines={[t('splash.boot.audioEngine'), t('splash.boot.workspace')]}
      />
    </div>
  );
});

const WelcomeCard = observer(function WelcomeCard() {
  const { t, i18n } = useTranslation();
  const root = useRootStore();
  const { projectTabs, userSettings, fileDrop, bootstrap, toast } = root;
  const [recovery] = useState(() => {
    const open = async (entry: RecentEntry) => {
      try {
        await openScoreFromPath(entry.path, entry.name, projectTabs, userSettings, 'recent');
        return true;
      } catch (e) {
        prodLog('splash open recent failed', entry.path, e);
        trackError('file_open', 'library', e);
        return false;
      }
    };
    return new RecentFileRecovery({
      open,
      removeFromRecent: (path) => userSettings.removeLibraryFileOpened(path),
      logRemoveFailure: (path, e) => prodLog('splash remove recent failed', path, e),
      retryToasts: {
        success: () => toast.success(t('toast.success.fileImported')),
        failure: () => toast.error(t('toast.error.openFailed')),
      },
    });
  });
  const recent = bootstrap.isReady ? userSettings.getRecentOpenedFiles(RECENT_COUNT) : [];

  const openRecent = async (entry: RecentEntry) => {
    if (await recovery.openEntry(entry)) toast.success(t('toast.success.fileImported'));
    else toast.error(t('toast.error.openFailed'));
  };

  const openFile = async () => {
    try {
      const picked = await pickScoreFile();
      if (!picked) return;
      await openScoreFromBuffer(picked.buffer, picked.file.name, projectTabs, userSettings, picked.path);
      toast.success(t('toast.success.fileImported'));
    } catch (e) {
      prodLog('splash open file failed', e);
      toast.error(t('toast.error.openFailed'));
      trackError('file_open', 'library', e);
    }
  };

  const emptyProject = () => {
    openNewTab(projectTabs, t);
    toast.success(t('toast.success.projectCreated'));
  };

  const closeWindow = () => {
    AppWindow.current()
      .close()
      .catch((e: unknown) => prodLog('splash close failed', e));
  };

  const dragging = fileDrop.isDragging;
  return (
    <div className={styles.welcomePanel} data-view="welcome">
      <div className={styles.card} onMouseDown={startWindowDrag}>
        <button type="button" className={styles.close} aria-label={t('splash.close')} onClick={closeWindow}>
          <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
            <path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
          </svg>
        </button>
        <Wordmark variant="muted" className={styles.logo} />
        <div className={styles.recent} data-recent-files="">
          {recent.length === 0 ? (
            <p className={styles.noRecent}>{t('splash.noRecentFiles')}</p>
          ) : (
            recent.map((entry) => (
              <button key={entry.path} type="button" className={styles.recentRow} data-recent-path={entry.path} onClick={() => void openRecent(entry)}>
                <span className={styles.badge}>{extensionOf(entry.name).slice(0, 4)}</span>
                <span className={styles.recentName}>{entry.name}</span>
                <span className={styles.recentMeta}>{formatLastOpened(userSettings.getLibraryFileLastOpened(entry.path), t, i18n.language)}</span>
              </button>
            ))
          )}
        </div>
        <div className={styles.actions}>
          <button type="button" className={styles.primary} data-action="open-file" onClick={() => void openFile()}>
            {t('splash.openFile')}
          </button>
          <button type="button" className={styles.secondary} data-action="new-score" onClick={emptyProject}>
            {t('splash.emptyProject')}
          </button>
        </div>
        <div
          className={cx(styles.dropZone, dragging && (fileDrop.isGuitarProFile ? styles.dropZoneValid : styles.dropZoneInvalid))}
          data-drop-zone={dragging ? (fileDrop.isGuitarProFile ? 'valid' : 'invalid') : 'idle'}
        >
          <span className={cx(styles.dropHint, dragging && styles.dropHintActive)}>
            {t('splash.dropHintPrefix')}
            <span className={styles.dropHighlight}>{t('splash.dropHintHighlight')}</span>
            {t('splash.dropHintSuffix')}
          </span>
        </div>
      </div>
      <FileUnavailableDialog
        open={recovery.unavailable !== null}
        fileName={recovery.unavailable?.name}
        retrying={recovery.retrying}
        onOpenChange={(open) => {
          if (!open) recovery.close();
        }}
        onTryAgain={() => void recovery.tryAgain()}
        onRemove={() => void recovery.remove()}
      />
    </div>
  );
});

export const WelcomeSplash = observer(function WelcomeSplash() {
  const root = useRootStore();
  // Until the language file is in, the static splash of the page stays: drawn now, every line
  // would show its key for a moment.
  const { ready } = useTranslation();
  useEffect(() => {
    if (ready) document.getElementById('boot-splash')?.remove();
  }, [ready]);
  if (!ready) return null;
  return root.bootstrap.isBootUi ? <BootPage /> : <WelcomeCard />;
});
