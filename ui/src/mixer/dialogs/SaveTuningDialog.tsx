import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../../components';
import { cx } from '../../components/classNames';
import { isDuplicateTuningName, notesWithOctaves, type TuningChoice } from '../instrumentSettings';
import styles from './TrackDialogs.module.css';

interface SaveTuningDialogProps {
  open: boolean;
  initialName: string;
  notes: readonly number[];
  choices: readonly TuningChoice[];
  currentLabel: string;
  saveTarget: string | null;
  onCancel(): void;
  /** Resolves false when the settings refused the change; the dialog then stays open. */
  onSave(name: string): Promise<boolean>;
}

/** Names the current notes as a tuning of the user's; a name the choices already hold is refused. */
export function SaveTuningDialog({ open, initialName, notes, choices, currentLabel, saveTarget, onCancel, onSave }: SaveTuningDialogProps) {
  const { t } = useTranslation('common');
  const [name, setName] = useState(initialName);
  const [busy, setBusy] = useState(false);
  /* eslint-disable react-hooks/set-state-in-effect -- each opening starts from the proposed name */
  useEffect(() => {
    if (open) setName(initialName);
  }, [open, initialName]);
  /* eslint-enable react-hooks/set-state-in-effect */
  const trimmed = name.trim();
  const duplicate = isDuplicateTuningName(name, choices, currentLabel, saveTarget);
  return (
    <Modal
      open={open}
      onOpenChange={(next) => {
        if (!next && !busy) onCancel();
      }}
      title={t('trackPanel.instrumentSettings.saveTuning', 'Save tuning')}
      hideHeader
      preventOutsideClose
    >
      <div className={styles.settings} data-dialog="save-tuning">
        <label className={styles.field}>
          <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.name', 'Name')}</span>
          <input className={styles.input} value={name} aria-invalid={duplicate} onChange={(e) => setName(e.target.value)} />
        </label>
        {duplicate && (
          <p role="alert" className={styles.alert}>
            {t('trackPanel.saveTuning.duplicateName', 'A tuning with this name already exists in the library.')}
          </p>
        )}
        <label className={styles.field}>
          <span className={styles.fieldLabel}>{t('trackPanel.instrumentSettings.notes', 'Notes')}</span>
          <input className={styles.input} value={notesWithOctaves(notes)} readOnly />
        </label>
        <div className={styles.buttons}>
          <button
            type="button"
            className={cx(styles.button, styles.primary)}
            disabled={busy || trimmed === '' || duplicate}
            onClick={() => {
              setBusy(true);
              void onSave(trimmed).finally(() => setBusy(false));
            }}
          >
            {t('trackPanel.instrumentSettings.save', 'Save')}
          </button>
          <button type="button" className={styles.button} onClick={onCancel}>
            {t('trackPanel.instrumentSettings.cancel', 'Cancel')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
