import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { Modal } from '../../components';
import { cx } from '../../components/classNames';
import { useRootStore } from '../rootStoreContext';
import buttonStyles from '../modals/DialogButtons.module.css';
import styles from './UnsavedChangesDialog.module.css';

const dialogStyle = { width: 'min(328px, calc(100vw - 32px))' };

/** Save or discard before a tab closes or the application quits; the same question for both. */
export const UnsavedChangesDialog = observer(function UnsavedChangesDialog() {
  const { unsavedChanges } = useRootStore();
  const { t } = useTranslation('common');
  const busy = unsavedChanges.isSaving;
  return (
    <Modal
      open={unsavedChanges.isModalOpen}
      onOpenChange={(open) => {
        if (!open && !busy) unsavedChanges.dismissModal();
      }}
      title={t('unsavedChanges.title')}
      hideHeader
      preventOutsideClose={busy}
      dialogStyle={dialogStyle}
    >
      <div className={styles.panel} data-dialog="unsaved-changes">
        <h2 className={styles.title}>{t('unsavedChanges.title')}</h2>
        <p className={styles.message}>{t('unsavedChanges.message')}</p>
        <div className={buttonStyles.buttons}>
          <button
            type="button"
            className={cx(buttonStyles.button, buttonStyles.primary)}
            disabled={busy}
            onClick={() => void unsavedChanges.confirmSave()}
          >
            {t('unsavedChanges.save')}
          </button>
          <button type="button" className={buttonStyles.button} disabled={busy} onClick={unsavedChanges.confirmDiscard}>
            {t('unsavedChanges.discard')}
          </button>
        </div>
      </div>
    </Modal>
  );
});
