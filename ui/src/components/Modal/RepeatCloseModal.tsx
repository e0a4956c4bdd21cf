import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from './Modal';
import { NumberStepper } from '../../tools/stepper/NumberStepper';
import { clampRepeatCount } from './editDialogRules';
import styles from './EditDialog.module.css';

export interface RepeatCloseModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialRepeatCount: number;
  onApply: (count: number) => void;
  onClear: () => void;
}

// How many times the passage that ends at the bar is played.
export function RepeatCloseModal({ open, onOpenChange, initialRepeatCount, onApply, onClear }: RepeatCloseModalProps) {
  const { t } = useTranslation('common');
  const [count, setCount] = useState(() => clampRepeatCount(initialRepeatCount));
  const [seen, setSeen] = useState({ open, initialRepeatCount });
  if (seen.open !== open || (open && seen.initialRepeatCount !== initialRepeatCount)) {
    setSeen({ open, initialRepeatCount });
    if (open) setCount(clampRepeatCount(initialRepeatCount));
  }
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('repeatCloseModal.title', 'Repeat')} className={styles.dialog}>
      <div className={styles.body} data-dialog="repeat-close">
        <div className={styles.field}>
          <span className={styles.label}>{t('repeatCloseModal.countLabel', 'Play')}</span>
          <NumberStepper
            onDecrease={() => setCount((c) => clampRepeatCount(c - 1))}
            onIncrease={() => setCount((c) => clampRepeatCount(c + 1))}
            decreaseAriaLabel={t('repeatCloseModal.decreaseCount', 'Decrease repeat count')}
            increaseAriaLabel={t('repeatCloseModal.increaseCount', 'Increase repeat count')}
          >
            <span data-repeat-count={count}>{t('repeatCloseModal.timesDisplay', '{{count}} times', { count })}</span>
          </NumberStepper>
        </div>
        <div className={styles.actions}>
          <button type="button" className={styles.primary} onClick={() => { onApply(clampRepeatCount(count)); onOpenChange(false); }}>
            {t('repeatCloseModal.applyButton', 'Apply')}
          </button>
          <button type="button" className={styles.secondary} onClick={() => { onClear(); onOpenChange(false); }}>
            {t('repeatCloseModal.clearButton', 'Clear')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
