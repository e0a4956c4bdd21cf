import { useTranslation } from 'react-i18next';
import { Modal } from '../../components';
import { cx } from '../../components/classNames';
import styles from './TrackDialogs.module.css';

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  text: string;
  title?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  confirmBusy?: boolean;
  closeOnConfirm?: boolean;
  confirmVariant?: 'danger' | 'primary';
  dialogWidth?: string;
  onConfirm(): void;
}

/** The shared yes-or-no dialog; while busy neither button works and it cannot be closed from outside. */
export function ConfirmDialog({
  open,
  onOpenChange,
  text,
  title,
  confirmLabel,
  cancelLabel,
  confirmBusy = false,
  closeOnConfirm = true,
  confirmVariant = 'danger',
  dialogWidth = 'fit-content',
  onConfirm,
}: ConfirmDialogProps) {
  const { t } = useTranslation('common');
  const heading = title ?? t('trackContextMenu.deleteTitle', 'Delete');
  return (
    <Modal
      open={open}
      onOpenChange={(next) => {
        if (!confirmBusy) onOpenChange(next);
      }}
      title={heading}
      hideHeader
      preventOutsideClose={confirmBusy}
      dialogStyle={{ width: dialogWidth }}
    >
      <div className={styles.confirm} data-dialog="confirm">
        <h2 className={styles.confirmTitle}>{heading}</h2>
        <p className={styles.confirmText}>{text}</p>
        <div className={styles.buttons}>
          <button
            type="button"
            className={cx(styles.button, confirmVariant === 'danger' ? styles.danger : styles.primary)}
            disabled={confirmBusy}
            onClick={() => {
              if (confirmBusy) return;
              onConfirm();
              if (closeOnConfirm) onOpenChange(false);
            }}
          >
            {confirmLabel ?? t('trackContextMenu.deleteModalAction', 'Delete')}
          </button>
          <button type="button" className={styles.button} disabled={confirmBusy} onClick={() => onOpenChange(false)}>
            {cancelLabel ?? t('trackContextMenu.cancelModalAction', 'Cancel')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
