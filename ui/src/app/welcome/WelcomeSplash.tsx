import { useEffect } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../rootStoreContext';
import { useAppVersionInfo } from '../info/useAppVersionInfo';
import { trackTabOpened } from '../analytics/usageAnalytics';
import styles from './WelcomeSplash.module.css';

/** The main window before any score is open: the boot view while starting, then the welcome view. */
export const WelcomeSplash = observer(function WelcomeSplash() {
  const root = useRootStore();
  // Until the language file is in, the static splash of the page stays: drawn now, every line
  // would show its key ("splash.version") for a moment.
  const { t, ready } = useTranslation();
  const { version } = useAppVersionInfo();
  useEffect(() => {
    // The static splash of the page gives way once React draws the same place.
    if (ready) document.getElementById('boot-splash')?.remove();
  }, [ready]);
  if (!ready) return null;
  const booting = root.bootstrap.isBootUi;
  const newScore = () => {
    root.projectTabs.addEmptyTab(t('splash.untitledScore'));
    trackTabOpened('file_open');
  };
  return (
    <div className={booting ? styles.bootPanel : styles.welcomePanel} data-view={booting ? 'boot' : 'welcome'}>
      <div className={styles.brand}>
        <svg className={styles.wordmark} width="77" height="31" viewBox="0 0 77 31" aria-label="Velmor" role="img">
          <text x="0" y="23" fill="currentColor" fontSize="22" fontWeight="700" textLength="77" lengthAdjust="spacingAndGlyphs">velmor</text>
        </svg>
        <div className={styles.version}>{t('splash.version', { version })}</div>
      </div>
      {booting ? (
        <div className={styles.status}>{t('splash.starting')}</div>
      ) : (
        <div className={styles.actions}>
          <div className={styles.tagline}>{t('splash.tagline')}</div>
          <button type="button" className={styles.primary} onClick={newScore} data-action="new-score">
            {t('splash.newScore')}
          </button>
        </div>
      )}
    </div>
  );
});
