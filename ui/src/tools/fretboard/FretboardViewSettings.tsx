// The header button that sums up the fretboard and piano-roll view settings, and the dialog that
// changes them. Every choice applies at once.
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { isFloatingWindow } from '../../app/boot/windowKind';
import { useFloatingPanelAction } from '../../app/floating/useFloatingPanelMirror';
import { Checkbox, Modal, Select } from '../../components';
import type { FretboardViewSettingsSnapshot } from '../FretboardViewSettingsStore';
import { findScale, fretboardKeyOptions, fretboardScales, fretboardShowModes, scaleI18nKey } from '../fretboardViewRules';
import { noteNames } from './fretboardGeometry';
import styles from './FretboardViewSettings.module.css';

/** The one-line summary: show mode, the scale when shown, and the hand unless it does not apply. */
export function viewSettingsSummary(
  t: TFunction | ((key: string, fallback: string) => string),
  settings: Pick<FretboardViewSettingsSnapshot, 'showMode' | 'showScale' | 'keySemitone' | 'scaleId' | 'leftHanded'>,
  leftHandedDisabled: boolean,
): string {
  const translate = t as (key: string, fallback: string) => string;
  const mode = fretboardShowModes.find((m) => m.value === settings.showMode);
  const parts = [mode ? translate(mode.i18nKey, mode.label) : 'Beat'];
  if (settings.showScale) {
    const key = noteNames[((Math.round(settings.keySemitone) % 12) + 12) % 12];
    parts.push(`${key} ${translate(scaleI18nKey(settings.scaleId), findScale(settings.scaleId).label)}`);
  }
  if (!leftHandedDisabled) {
    parts.push(settings.leftHanded ? translate('fretboardViewSettings.leftHand', 'Left Hand') : translate('fretboardViewSettings.rightHand', 'Right Hand'));
  }
  return parts.join(' | ');
}

function GearIcon() {
  return (
    <svg className={styles.gear} width="16" height="16" viewBox="0 0 16 16" fill="none" aria-hidden="true" focusable="false">
      <circle cx="8" cy="8" r="2.2" stroke="currentColor" strokeWidth="1.3" />
      <path
        d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4"
        stroke="currentColor"
        strokeWidth="1.3"
        strokeLinecap="round"
      />
    </svg>
  );
}

export const FretboardViewSettingsButton = observer(function FretboardViewSettingsButton({ leftHandedDisabled = false }: { leftHandedDisabled?: boolean }) {
  const { t } = useTranslation('common');
  const { fretboardViewSettings, mainWindowModals } = useRootStore();
  const sendAction = useFloatingPanelAction(leftHandedDisabled ? 'pianoRollPanel' : 'fretboardPanel');
  const summary = viewSettingsSummary(t, fretboardViewSettings, leftHandedDisabled);
  const label = t('fretboardViewSettings.openSettings', 'View settings');
  return (
    <button
      type="button"
      className={styles.button}
      aria-label={label}
      title={summary}
      data-no-dnd-drag="true"
      onClick={() => {
        if (isFloatingWindow()) void sendAction('openFretboardViewSettingsModal', { leftHandedDisabled });
        else mainWindowModals.openFretboardViewSettings(leftHandedDisabled);
      }}
    >
      <GearIcon />
      <span className={styles.summary}>{summary}</span>
    </button>
  );
});

export interface FretboardViewSettingsModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  leftHandedDisabled?: boolean;
}

export const FretboardViewSettingsModal = observer(function FretboardViewSettingsModal({
  open,
  onOpenChange,
  leftHandedDisabled = false,
}: FretboardViewSettingsModalProps) {
  const { t } = useTranslation('common');
  const { fretboardViewSettings: view } = useRootStore();
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('fretboardViewSettings.title', 'View Settings')} hideCloseButton className={styles.dialog}>
      <div className={styles.body}>
        <div className={styles.row}>
          <span>{t('fretboardViewSettings.show', 'Show')}</span>
          <Select
            className={styles.select}
            options={fretboardShowModes.map((m) => ({ value: m.value, label: t(m.i18nKey, m.label) }))}
            value={view.showMode}
            onValueChange={view.setShowMode}
          />
        </div>
        <div className={styles.row}>
          <span>{t('fretboardViewSettings.key', 'Key')}</span>
          <Select
            className={styles.select}
            options={fretboardKeyOptions}
            value={String(view.keySemitone)}
            onValueChange={(v) => view.setKeySemitone(Number(v))}
          />
        </div>
        <div className={styles.row}>
          <span>{t('fretboardViewSettings.scaleLabel', 'Scale')}</span>
          <Select
            className={styles.select}
            options={fretboardScales.map((s) => ({ value: s.id, label: t(scaleI18nKey(s.id), s.label) }))}
            value={view.scaleId}
            onValueChange={view.setScaleId}
          />
        </div>
        <div className={styles.divider} />
        <Checkbox row size={20} label={t('fretboardViewSettings.showScale', 'Show scale')} checked={view.showScale} onCheckedChange={view.setShowScale} />
        <Checkbox row size={20} label={t('fretboardViewSettings.noteName', 'Note Name')} checked={view.showNoteName} onCheckedChange={view.setShowNoteName} />
        <div className={leftHandedDisabled ? styles.dimmed : undefined}>
          <Checkbox
            row
            size={20}
            label={t('fretboardViewSettings.leftHanded', 'Left Handed')}
            checked={view.leftHanded}
            disabled={leftHandedDisabled}
            onCheckedChange={view.setLeftHanded}
          />
        </div>
      </div>
    </Modal>
  );
});

/** The main window's host of the dialog, driven by the modals store. */
export const FretboardViewSettingsModalHost = observer(function FretboardViewSettingsModalHost() {
  const { mainWindowModals } = useRootStore();
  return (
    <FretboardViewSettingsModal
      open={mainWindowModals.fretboardViewSettingsOpen}
      leftHandedDisabled={mainWindowModals.fretboardViewSettingsLeftHandedDisabled}
      onOpenChange={(open) => {
        if (!open) mainWindowModals.closeFretboardViewSettings();
      }}
    />
  );
});
