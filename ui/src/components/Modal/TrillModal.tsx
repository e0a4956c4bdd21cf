import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from './Modal';
import { cx } from '../classNames';
import { NumberStepper } from '../../tools/stepper/NumberStepper';
import { EighthNoteIcon, SixteenthNoteIcon, ThirtySecondNoteIcon } from '../icons/editToolIcons';
import { clampTrillFret, type TrillConfig, type TrillSpeed } from './editDialogRules';
import styles from './EditDialog.module.css';

export interface TrillModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialConfig: TrillConfig;
  onApply: (config: TrillConfig) => void;
  onClear: () => void;
}

const PERIODS = [
  { speed: 32, Icon: ThirtySecondNoteIcon, key: 'editTools.thirtySecondNote', fallback: '1/32 note' },
  { speed: 16, Icon: SixteenthNoteIcon, key: 'editTools.sixteenthNote', fallback: '1/16 note' },
  { speed: 8, Icon: EighthNoteIcon, key: 'editTools.eighthNote', fallback: '1/8 note' },
] as const;

// The trill of a note: the fret it alternates with and the note value of each stroke.
export function TrillModal({ open, onOpenChange, initialConfig, onApply, onClear }: TrillModalProps) {
  const { t } = useTranslation('common');
  const [fret, setFret] = useState(() => clampTrillFret(initialConfig.trillFret));
  const [speed, setSpeed] = useState<number>(initialConfig.trillSpeed);
  const [seen, setSeen] = useState({ open, f: initialConfig.trillFret, s: initialConfig.trillSpeed });
  if (seen.open !== open || (open && (seen.f !== initialConfig.trillFret || seen.s !== initialConfig.trillSpeed))) {
    setSeen({ open, f: initialConfig.trillFret, s: initialConfig.trillSpeed });
    if (open) {
      setFret(clampTrillFret(initialConfig.trillFret));
      setSpeed(initialConfig.trillSpeed);
    }
  }
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('trillModal.title', 'Trill Note')} className={styles.dialog}>
      <div className={styles.body} data-dialog="trill">
        <div className={styles.fields}>
          <div className={styles.field}>
            <span className={styles.label}>{t('trillModal.fretLabel', 'Fret')}</span>
            <NumberStepper
              editable
              value={fret}
              min={0}
              max={24}
              onValueChange={(v) => setFret(clampTrillFret(v))}
              onDecrease={() => setFret((f) => clampTrillFret(f - 1))}
              onIncrease={() => setFret((f) => clampTrillFret(f + 1))}
              inputAriaLabel={t('trillModal.fretInputAria', 'Trill fret')}
              decreaseAriaLabel={t('trillModal.decreaseFret', 'Decrease trill fret')}
              increaseAriaLabel={t('trillModal.increaseFret', 'Increase trill fret')}
            />
          </div>
          <div className={styles.field}>
            <span className={styles.label}>{t('trillModal.periodLabel', 'Period')}</span>
            <div className={styles.periods}>
              {PERIODS.map(({ speed: value, Icon, key, fallback }) => (
                <button
                  key={value}
                  type="button"
                  className={cx(styles.period, speed === value && styles.chosen)}
                  aria-label={t(key, fallback)}
                  title={t(key, fallback)}
                  aria-pressed={speed === value}
                  onClick={() => setSpeed(value)}
                >
                  <Icon width={16} height={16} viewBox="0 0 24 24" />
                </button>
              ))}
            </div>
          </div>
        </div>
        <div className={styles.actions}>
          <button
            type="button"
            className={styles.primary}
            onClick={() => {
              onApply({ trillFret: clampTrillFret(fret), trillSpeed: speed as TrillSpeed });
              onOpenChange(false);
            }}
          >
            {t('trillModal.applyButton', 'Apply')}
          </button>
          <button type="button" className={styles.secondary} onClick={() => { onClear(); onOpenChange(false); }}>
            {t('trillModal.clearButton', 'Clear')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
