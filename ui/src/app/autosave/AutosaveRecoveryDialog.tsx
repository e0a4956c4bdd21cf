import { observer } from 'mobx-react-lite';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../../components';
import { cx } from '../../components/classNames';
import { useRootStore } from '../rootStoreContext';
import { draftAgeOf } from './autosaveData';
import buttonStyles from '../modals/DialogButtons.module.css';
import styles from './AutosaveRecoveryDialog.module.css';

const dialogStyle = { width: 'min(400px, calc(100vw - 32px))' };

/** Offers the drafts of a run that did not end normally: all of them back as tabs, or none. */
export const AutosaveRecoveryDialog = observer(function AutosaveRecoveryDialog() {
  const { autosave } = useRootStore();
  const { t } = useTranslation('common');
  const drafts = autosave.pendingRecoveryDrafts;
  // Ages are told as of when the list was offered; the dialog does not count on while it stays.
  const ages = useMemo(() => {
    const now = Date.now();
    return new Map(drafts.map((draft) => [draft.tabId, draftAgeOf(draft.savedAt, now)]));
  }, [drafts]);
  const ageText = (tabId: string) => {
    const age = ages.get(tabId);
    if (!age) return '';
    return 'count' in age ? t(age.key, { count: age.count }) : t(age.key);
  };
  return (
    <Modal
      open={autosave.isRecoveryModalOpen}
      onOpenChange={(open) => {
        if (!open) void autosave.discardPendingRecovery();
      }}
      title={t('autosaveRecovery.title')}
      hideHeader
      dialogStyle={dialogStyle}
    >
      <div className={styles.panel} data-dialog="autosave-recovery">
        <h2 className={styles.title}>{t('autosaveRecovery.title')}</h2>
        <p className={styles.message}>{t('autosaveRecovery.message')}</p>
        <ul className={styles.list}>
          {drafts.map((draft) => (
            <li key={draft.tabId} className={styles.item} data-draft={draft.tabId}>
              <span className={styles.label}>{draft.label}</span>
              <span className={styles.details}>
                {ageText(draft.tabId)}
                {draft.sourcePath ? ` · ${draft.sourcePath}` : ''}
              </span>
            </li>
          ))}
        </ul>
        <div className={buttonStyles.buttons}>
          <button type="button" className={cx(buttonStyles.button, buttonStyles.primary)} onClick={() => void autosave.restorePendingRecovery()}>
            {t('autosaveRecovery.restoreAll')}
          </button>
          <button type="button" className={buttonStyles.button} onClick={() => void autosave.discardPendingRecovery()}>
            {t('autosaveRecovery.discard')}
          </button>
        </div>
      </div>
    </Modal>
  );
});
