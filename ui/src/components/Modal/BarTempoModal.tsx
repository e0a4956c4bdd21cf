import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from './Modal';
import { Select } from '../Select/Select';
import { NumberStepper } from '../../tools/stepper/NumberStepper';
import { BAR_TEMPO_MAX, BAR_TEMPO_MIN, clampBarTempo, GRADUAL_BEATS_MAX } from './editDialogRules';
import styles from './EditDialog.module.css';

export interface BarTempoConfig {
  bpm: number;
  mode: 'immediate' | 'gradual';
  gradualBeats: number;
}

export interface BarTempoModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialBpm: number;
  onApply: (config: BarTempoConfig) => void;
  onClear: (config: BarTempoConfig) => void;
}

export function barTempoConfig(bpm: number, choice: string): BarTempoConfig {
  const beats = Number(choice);
  if (choice === 'immediate' || !Number.isInteger(beats) || beats < 1 || beats > GRADUAL_BEATS_MAX) {
    return { bpm: clampBarTempo(bpm), mode: 'immediate', gradualBeats: 1 };
  }
  return { bpm: clampBarTempo(bpm), mode: 'gradual', gradualBeats: beats };
}

// The tempo change at a beat: at once, or as a ramp over the following beats. Controlled: the owner
// opens it, gives the tempo the bar starts with and carries out Apply or Clear.
export function BarTempoModal({ open, onOpenChange, initialBpm, onApply, onClear }: BarTempoModalProps) {
  const { t } = useTranslation('common');
  const [bpm, setBpm] = useState(() => clampBarTempo(initialBpm));
  const [choice, setChoice] = useState('immediate');
  // Every opening, and a new initial tempo while open, starts the fields afresh.
  const [seen, setSeen] = useState({ open, initialBpm });
  if (seen.open !== open || (open && seen.initialBpm !== initialBpm)) {
    setSeen({ open, initialBpm });
    if (open) {
      setBpm(clampBarTempo(initialBpm));
      setChoice('immediate');
    }
  }
  const options = [
    { value: 'immediate', label: t('barTempoModal.applyImmediate', 'Immediately') },
    ...Array.from({ length: GRADUAL_BEATS_MAX }, (_, i) => ({
      value: String(i + 1),
      label: t('barTempoModal.applyGradualBeats', '{{count}} beat', { count: i + 1 }),
    })),
  ];
  const finish = (report: (config: BarTempoConfig) => void) => {
    report(barTempoConfig(bpm, choice));
    onOpenChange(false);
  };
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('barTempoModal.title', 'Tempo')} className={styles.dialog}>
      <div className={styles.body} data-dialog="bar-tempo">
        <div className={styles.fields}>
          <NumberStepper
            editable
            value={bpm}
            min={BAR_TEMPO_MIN}
            max={BAR_TEMPO_MAX}
            onValueChange={(v) => setBpm(clampBarTempo(v))}
            onDecrease={() => setBpm((v) => clampBarTempo(v - 1))}
            onIncrease={() => setBpm((v) => clampBarTempo(v + 1))}
            inputAriaLabel={t('barTempoModal.tempoInputAria', 'Tempo')}
            decreaseAriaLabel={t('barTempoModal.decreaseTempo', 'Decrease tempo')}
            increaseAriaLabel={t('barTempoModal.increaseTempo', 'Increase tempo')}
          />
          <div className={styles.field}>
            <span className={styles.label}>{t('barTempoModal.applyLabel', 'Apply')}</span>
            <Select options={options} value={choice} onValueChange={setChoice} className={styles.select} />
          </div>
        </div>
        <div className={styles.actions}>
          <button type="button" className={styles.primary} onClick={() => finish(onApply)}>
            {t('barTempoModal.applyButton', 'Apply')}
          </button>
          <button type="button" className={styles.secondary} onClick={() => finish(onClear)}>
            {t('barTempoModal.clearButton', 'Clear')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
