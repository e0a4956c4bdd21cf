import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { Checkbox, Modal, Select, Slider, cx } from '../../components';
import { countInOptions, metronomeSoundOptions } from './metronomeOptions';
import { usePlayerPanelStores } from './panelStores';
import { MAX_METRONOME_VOLUME_DB, MIN_VOLUME_DB, VOLUME_SLIDER_PIVOT, dbToGain, formatVolumeLabel, gainToDb } from '../../mixer/volumeMapping';
import styles from './MetronomeSettingsDialog.module.css';

interface MetronomeSettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

interface VolumeRowProps {
  label: string;
  level: number;
  disabled?: boolean;
  onLevel: (level: number, options?: { recordUndo?: boolean }) => void;
}

function MetronomeVolumeRow({ label, level, disabled = false, onLevel }: VolumeRowProps) {
  return (
    <div className={cx(styles.row, disabled && styles.rowDisabled)} onDoubleClick={disabled ? undefined : () => onLevel(1)}>
      <span className={styles.rowLabel}>{label}</span>
      <Slider
        className={styles.volumeSlider}
        min={MIN_VOLUME_DB}
        max={MAX_METRONOME_VOLUME_DB}
        step={1}
        visualPivotValue={0}
        visualPivotPercent={VOLUME_SLIDER_PIVOT}
        disabled={disabled}
        value={Math.round(gainToDb(level, MAX_METRONOME_VOLUME_DB))}
        onValueChange={(db) => onLevel(dbToGain(db, MAX_METRONOME_VOLUME_DB), { recordUndo: false })}
        onValueCommit={(db) => onLevel(dbToGain(db, MAX_METRONOME_VOLUME_DB))}
        thumbAriaLabel={label}
        thumbTooltipContent={formatVolumeLabel(level, MAX_METRONOME_VOLUME_DB)}
        thumbTooltipSide="top"
      />
    </div>
  );
}

/** Metronome, count-in and click settings; every control reads the store, so changes made elsewhere show at once. */
export const MetronomeSettingsDialog = observer(function MetronomeSettingsDialog({ open, onOpenChange }: MetronomeSettingsDialogProps) {
  const { t } = useTranslation('common');
  const { playerBar } = usePlayerPanelStores();
  const countInOff = !playerBar.isCountInActive;
  const accentOff = !playerBar.metronomeAccentFirstBeat;
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('metronomeSettings.title', 'Metronome')} dialogStyle={{ width: 320 }}>
      <div className={styles.group}>
        <Checkbox
          row
          size={15}
          label={t('metronomeSettings.enable', 'Enable')}
          checked={playerBar.isMetronomeActive}
          onCheckedChange={playerBar.setMetronomeEnabled}
        />
        <Checkbox
          row
          size={15}
          label={t('metronomeSettings.enableCountIn', 'Enable Count In')}
          checked={playerBar.isCountInActive}
          onCheckedChange={playerBar.setCountInEnabled}
        />
      </div>
      <div className={styles.divider} />
      <div className={styles.group}>
        <div className={cx(styles.row, countInOff && styles.rowDisabled)}>
          <span className={styles.rowLabel}>{t('metronomeSettings.countInLabel', 'Count in')}</span>
          <Select
            disabled={countInOff}
            options={countInOptions.map((o) => ({ value: o.value, label: t(o.labelKey, o.defaultLabel) }))}
            value={playerBar.metronomeCountInValue}
            onValueChange={(value) => {
              const chosen = countInOptions.find((o) => o.value === value);
              if (chosen) playerBar.setMetronomeCountInBars(chosen.bars);
            }}
          />
        </div>
        <div className={styles.row}>
          <span className={styles.rowLabel}>{t('metronomeSettings.soundLabel', 'Sound')}</span>
          <Select
            options={metronomeSoundOptions.map((o) => ({ value: o.value, label: t(o.labelKey, o.defaultLabel) }))}
            value={playerBar.metronomeSound}
            onValueChange={(value) => {
              const chosen = metronomeSoundOptions.find((o) => o.value === value);
              if (chosen) playerBar.setMetronomeSound(chosen.value);
            }}
          />
        </div>
      </div>
      <div className={styles.divider} />
      <div className={styles.group}>
        <Checkbox
          row
          size={15}
          label={t('metronomeSettings.accentFirstBeat', 'Accent (1) Beat')}
          checked={playerBar.metronomeAccentFirstBeat}
          onCheckedChange={playerBar.setMetronomeAccentFirstBeat}
        />
        <MetronomeVolumeRow
          label={t('metronomeSettings.accentVolume', 'Volume')}
          level={playerBar.metronomeAccentVolumeLevel}
          disabled={accentOff}
          onLevel={playerBar.setMetronomeAccentVolumeLevel}
        />
        <MetronomeVolumeRow
          label={t('metronomeSettings.generalVolume', 'General Vol')}
          level={playerBar.metronomeVolumeLevel}
          onLevel={playerBar.setMetronomeVolumeLevel}
        />
      </div>
    </Modal>
  );
});
