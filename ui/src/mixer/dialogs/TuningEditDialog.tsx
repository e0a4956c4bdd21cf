import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../../components';
import { cx } from '../../components/classNames';
import { midiNoteName } from '../instrumentCatalog';
import { shiftOneNote } from '../instrumentSettings';
import { NumberStepper } from './NumberStepper';
import styles from './TrackDialogs.module.css';

interface TuningEditDialogProps {
  open: boolean;
  initialName: string;
  initialNotes: number[];
  onCancel(): void;
  onSaveChanges(name: string, notes: number[]): void;
}

/** Edits a tuning's name and strings before it is saved as a tuning of the user's. */
export function TuningEditDialog({ open, initialName, initialNotes, onCancel, onSaveChanges }: TuningEditDialogProps) {
  const { t } = useTranslation('common');
  const [name, setName] = useState(initialName);
  const [notes, setNotes] = useState(initialNotes);
  /* eslint-disable react-hooks/set-state-in-effect -- each opening starts from the tuning it was opened for */
  useEffect(() => {
    if (!open) return;
    setName(initialName);
    setNotes(initialNotes);
  }, [open, initialName, initialNotes]);
  /* eslint-enable react-hooks/set-state-in-effect */
  return (
    <Modal
      open={open}
      onOpenChange={(next) => {
        if (!next) onCancel();
      }}
      title={t('trackPanel.instrumentSettings.tuningEdit', 'edit')}
      hideHeader
      preventOutsideClose
      dialogStyle={{ width: 'fit-content' }}
    >
      <div className={styles.settings} data-dialog="tuning-edit">
        <label className={styles.field}>
          <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.name', 'Name')}</span>
          <input className={styles.input} value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className={styles.tuning}>
          {notes
            .map((note, i) => ({ note, i }))
            .reverse()
            .map(({ note, i }) => (
              <NumberStepper
                key={i}
                decreaseAriaLabel={t('trackPanel.instrumentSettings.lowerSemitone', 'Lower by semitone')}
                increaseAriaLabel={t('trackPanel.instrumentSettings.raiseSemitone', 'Raise by semitone')}
                onDecrease={() => setNotes((n) => shiftOneNote(n, i, -1))}
                onIncrease={() => setNotes((n) => shiftOneNote(n, i, 1))}
              >
                {midiNoteName(note)}
              </NumberStepper>
            ))}
        </div>
        <div className={styles.buttons}>
          <button type="button" className={cx(styles.button, styles.primary)} onClick={() => onSaveChanges(name, notes)}>
            {t('trackPanel.instrumentSettings.tuningEditSaveChanges', 'Save Changes')}
          </button>
          <button type="button" className={styles.button} onClick={onCancel}>
            {t('trackPanel.instrumentSettings.cancel', 'Cancel')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
