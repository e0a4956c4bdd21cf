import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from './Modal';
import { NumberStepper } from '../../tools/stepper/NumberStepper';
import { BAR_SIZE_NUMERATOR_MAX, clampBarSizeNumerator, nearestBarSizeDenominator, stepBarSizeDenominator } from './editDialogRules';
import styles from './EditDialog.module.css';

export interface BarSizeValue {
  numerator: number;
  denominator: number;
}

export interface BarSizeModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialBarSize: BarSizeValue;
  onApply: (value: BarSizeValue) => void;
  onClear: () => void;
}

// The time signature of a bar and the bars after it up to the next change. Controlled like the
// other editing dialogs.
export function BarSizeModal({ open, onOpenChange, initialBarSize, onApply, onClear }: BarSizeModalProps) {
  const { t } = useTranslation('common');
  const [numerator, setNumerator] = useState(() => clampBarSizeNumerator(initialBarSize.numerator));
  const [denominator, setDenominator] = useState(() => nearestBarSizeDenominator(initialBarSize.denominator));
  const [seen, setSeen] = useState({ open, n: initialBarSize.numerator, d: initialBarSize.denominator });
  if (seen.open !== open || (open && (seen.n !== initialBarSize.numerator || seen.d !== initialBarSize.denominator))) {
    setSeen({ open, n: initialBarSize.numerator, d: initialBarSize.denominator });
    if (open) {
      setNumerator(clampBarSizeNumerator(initialBarSize.numerator));
      setDenominator(nearestBarSizeDenominator(initialBarSize.denominator));
    }
  }
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('barSizeModal.title', 'Time signature')} className={styles.dialog}>
      <div className={styles.body} data-dialog="bar-size">
        <div className={styles.fields}>
          <NumberStepper
            editable
            value={numerator}
            min={1}
            max={BAR_SIZE_NUMERATOR_MAX}
            onValueChange={(v) => setNumerator(clampBarSizeNumerator(v))}
            onDecrease={() => setNumerator((v) => clampBarSizeNumerator(v - 1))}
            onIncrease={() => setNumerator((v) => clampBarSizeNumerator(v + 1))}
            inputAriaLabel={t('barSizeModal.numeratorAria', 'Beats per bar')}
            decreaseAriaLabel={t('barSizeModal.decreaseNumerator', 'Decrease beats per bar')}
            increaseAriaLabel={t('barSizeModal.increaseNumerator', 'Increase beats per bar')}
          />
          <div className={styles.slash}>/</div>
          <NumberStepper
            editable
            value={denominator}
            min={1}
            max={32}
            onValueChange={(v) => setDenominator(nearestBarSizeDenominator(v))}
            onDecrease={() => setDenominator((v) => stepBarSizeDenominator(v, -1))}
            onIncrease={() => setDenominator((v) => stepBarSizeDenominator(v, 1))}
            inputAriaLabel={t('barSizeModal.denominatorAria', 'Note value')}
            decreaseAriaLabel={t('barSizeModal.decreaseDenominator', 'Decrease note value')}
            increaseAriaLabel={t('barSizeModal.increaseDenominator', 'Increase note value')}
          />
        </div>
        <div className={styles.actions}>
          <button
            type="button"
            className={styles.primary}
            onClick={() => {
              onApply({ numerator: clampBarSizeNumerator(numerator), denominator: nearestBarSizeDenominator(denominator) });
              onOpenChange(false);
            }}
          >
            {t('barSizeModal.applyButton', 'Apply')}
          </button>
          <button
            type="button"
            className={styles.secondary}
            onClick={() => {
              onClear();
              onOpenChange(false);
            }}
          >
            {t('barSizeModal.clearButton', 'Clear')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
