import { observer } from 'mobx-react-lite';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Modal } from '../../components';
import { useAppVersionInfo } from '../info/useAppVersionInfo';
import { useRootStore } from '../rootStoreContext';
import type { UpdateStore } from './UpdateStore';
import styles from './UpdateDialog.module.css';

const MIN_BAR_PERCENT = 4;

/** The dialog's content for the current phase. */
export const UpdateContent = observer(function UpdateContent({ store, hasUnsavedChanges }: { store: UpdateStore; hasUnsavedChanges: boolean }) {
  const { t } = useTranslation();
  const { version: runningVersion } = useAppVersionInfo();
  const label = store.availableVersionLabel || store.version || '';
  let title: string;
  let body: JSX.Element;
  switch (store.phase) {
    case 'checking':
      title = t('updateModal.checkingTitle');
      body = <p className={styles.text}>{t('updateModal.checkingBody')}</p>;
      break;
    case 'available':
      title = t('updateModal.availableTitle');
      body = (
        <>
          <p className={styles.text}>
            {store.build
              ? t('updateModal.availableBodyWithBuild', { version: store.version, build: store.build })
              : t('updateModal.availableBody', { version: store.version })}
          </p>
          {store.features.length > 0 && (
            <div className={styles.features}>
              <p className={styles.text}>{t('updateModal.whatsNew')}</p>
              <ul className={styles.featureList}>
                {store.features.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            </div>
          )}
          {hasUnsavedChanges && <p className={styles.note}>{t('updateModal.saveBeforeUpdate')}</p>}
          <div className={styles.actions}>
            <Button onClick={store.dismiss}>
              {t('updateModal.later')}
            </Button>
            <Button onClick={() => void store.installUpdate()} disabled={hasUnsavedChanges || !store.version}>
              {t('updateModal.install')}
            </Button>
          </div>
        </>
      );
      break;
    case 'updating':
      title = t('updateModal.updatingTitle');
      body = (
        <>
          <div className={styles.bar} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={store.progress}>
            <div className={styles.fill} style={{ width: `${Math.max(store.progress, MIN_BAR_PERCENT)}%` }} />
          </div>
          <p className={styles.text}>{t('updateModal.updatingTo', { version: label })}</p>
        </>
      );
      break;
    case 'installed':
      title = t('updateModal.installedTitle');
      body = (
        <>
          <p className={styles.text}>{t('updateModal.installedBody', { version: label })}</p>
          <div className={styles.actions}>
            <Button onClick={store.finishCompleted}>{t('updateModal.restartNow')}</Button>
          </div>
        </>
      );
      break;
    case 'rolledBack':
      title = t('updateModal.rolledBackTitle');
      body = (
        <>
          <p className={styles.text}>{t('updateModal.rolledBackBody', { version: label, running: runningVersion })}</p>
          {store.errorMessage && <p className={styles.note}>{store.errorMessage}</p>}
          <div className={styles.actions}>
            <Button onClick={store.finishCompleted}>{t('updateModal.close')}</Button>
          </div>
        </>
      );
      break;
    case 'completedRestarted':
      title = t('updateModal.completedTitle');
      body = (
        <>
          <p className={styles.text}>{t('updateModal.runningVersion', { version: label })}</p>
          <div className={styles.actions}>
            <Button onClick={store.finishCompleted}>{t('updateModal.getIntoIt')}</Button>
          </div>
        </>
      );
      break;
    case 'upToDate':
      title = t('updateModal.upToDateTitle');
      body = (
        <>
          <p className={styles.text}>{t('updateModal.runningVersion', { version: runningVersion })}</p>
          <div className={styles.actions}>
            <Button onClick={store.closeModal}>{t('updateModal.close')}</Button>
          </div>
        </>
      );
      break;
    case 'error':
      title = t('updateModal.errorTitle');
      body = (
        <>
          <p className={styles.text}>{t('updateModal.errorBody')}</p>
          {store.errorMessage && <p className={styles.note}>{store.errorMessage}</p>}
          <div className={styles.actions}>
            <Button onClick={store.closeModal}>{t('updateModal.close')}</Button>
          </div>
        </>
      );
      break;
    default:
      return null;
  }
  return (
    <>
      <h2 className={styles.title}>{title}</h2>
      {body}
    </>
  );
});

function useUnsavedChanges(): boolean {
  const root = useRootStore();
  return root.projectTabs.tabs.some((tab) => tab.isDirty);
}

/** The update flow as a small modal over the workspace. */
export const UpdateDialog = observer(function UpdateDialog() {
  const { update } = useRootStore();
  const unsaved = useUnsavedChanges();
  const busy = update.phase === 'updating' || update.phase === 'checking';
  return (
    <Modal
      open={update.isModalOpen}
      onOpenChange={(open) => {
        if (!open) update.requestClose();
      }}
      hideHeader
      preventOutsideClose={busy}
      title={update.phase}
      dialogStyle={{ width: 328, maxWidth: 'calc(100vw - 32px)' }}
    >
      <div className={styles.panel} data-update-phase={update.phase}>
        <UpdateContent store={update} hasUnsavedChanges={unsaved} />
      </div>
    </Modal>
  );
});

/** The update flow as the splash page's content; it tells the splash window its size. */
export const UpdateSplashView = observer(function UpdateSplashView() {
  const { update } = useRootStore();
  const unsaved = useUnsavedChanges();
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    document.getElementById('boot-splash')?.remove();
  }, []);
  const { phase, build } = update;
  const featureCount = update.features.length;
  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return undefined;
    const report = () => {
      const rect = element.getBoundingClientRect();
      // Not laid out yet (or nowhere to lay out): leave the phase's own size.
      if (rect.width === 0 || rect.height === 0) return;
      update.setSplashPanelSize({ width: Math.ceil(rect.width), height: Math.ceil(rect.height) });
    };
    report();
    const observer = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(report) : null;
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [update, phase, featureCount, build]);
  useEffect(() => () => update.setSplashPanelSize(null), [update]);
  return (
    <div ref={panel} className={styles.panel} data-update-phase={update.phase} data-drag-region="">
      <UpdateContent store={update} hasUnsavedChanges={unsaved} />
    </div>
  );
});
