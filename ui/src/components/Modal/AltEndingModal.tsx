import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from './Modal';
import { Checkbox } from '../Checkbox/Checkbox';
import { cx } from '../classNames';
import { endingMaskToSet, endingSetToMask } from './editDialogRules';
import styles from './EditDialog.module.css';

export interface AltEndingModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialMask: number;
  onApply: (mask: number) => void;
  onClear: () => void;
}

const ENDINGS = [1, 2, 3, 4, 5, 6, 7, 8];

// Which of the alternate endings 1 to 8 the bar belongs to.
export function AltEndingModal({ open, onOpenChange, initialMask, onApply, onClear }: AltEndingModalProps) {
  const { t } = useTranslation('common');
  const [chosen, setChosen] = useState(() => endingMaskToSet(initialMask));
  const [seen, setSeen] = useState({ open, initialMask });
  if (seen.open !== open || (open && seen.initialMask !== initialMask)) {
    setSeen({ open, initialMask });
    if (open) setChosen(endingMaskToSet(initialMask));
  }
  const toggle = (n: number, on: boolean) =>
    setChosen((set) => {
      const next = new Set(set);
      if (on) next.add(n);
      else next.delete(n);
      return next;
    });
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('altEndingModal.title', 'Alternate ending')} className={styles.dialog}>
      <div className={cx(styles.body, styles.centred)} data-dialog="alt-ending">
        <div className={styles.endings}>
          {ENDINGS.map((n) => (
            <label key={n} className={styles.ending}>
              <Checkbox
                checked={chosen.has(n)}
                onCheckedChange={(on) => toggle(n, on)}
                aria-label={t('altEndingModal.endingAria', 'Ending {{ending}}', { ending: n })}
              />
              <span className={styles.endingNumber}>{n}</span>
            </label>
          ))}
        </div>
        <div className={styles.actions}>
          <button type="button" className={styles.primary} onClick={() => { onApply(endingSetToMask(chosen)); onOpenChange(false); }}>
            {t('altEndingModal.applyButton', 'Apply')}
          </button>
          <button type="button" className={styles.secondary} onClick={() => { onClear(); onOpenChange(false); }}>
            {t('altEndingModal.clearButton', 'Clear')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
