// Offered for a recent file that did not open: try again, or drop it from the recent files.
import { useTranslation } from 'react-i18next';
import { Modal } from '../components';
import styles from './Library.module.css';

export interface FileUnavailableDialogProps {
  open: boolean;
  fileName?: string;
  retrying: boolean;
  onOpenChange: (open: boolean) => void;
  onTryAgain: () => void;
  onRemove: () => void;
}

export function FileUnavailableDialog({ open, fileName, retrying, onOpenChange, onTryAgain, onRemove }: FileUnavailableDialogProps) {
  const { t } = useTranslation();
  return (
    <Modal open={open} onOpenChange={onOpenChange} hideHeader hideCloseButton title={t('splash.tryAgain')} dialogStyle={{ width: 360 }} className={styles.unavailableDialog}>
      <div className={styles.unavailable} data-dialog="file-unavailable">
        <p className={styles.unavailableMessage}>{t('splash.unavailableMessage')}</p>
        {fileName ? (
          <p className={styles.unavailableName} title={fileName}>
            {fileName}
          </p>
        ) : null}
        <div className={styles.unavailableButtons}>
          <button type="button" className={styles.outlinedButton} disabled={retrying} onClick={onTryAgain}>
            {t('splash.tryAgain')}
          </button>
          <button type="button" className={styles.dangerButton} disabled={retrying} onClick={onRemove}>
            {t('splash.removeFromRecent')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
