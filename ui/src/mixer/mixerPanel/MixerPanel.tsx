// The dockable mixer: the master strip, the live input's strip and one strip per track, each with
// its meter; every control calls a store operation.
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { isFloatingWindow } from '../../app/boot/windowKind';
import { FaderThumbIcon, FxIcon, Slider } from '../../components';
import { MAX_VOLUME_DB, MIN_VOLUME_DB, VOLUME_SLIDER_PIVOT, dbToGain, formatVolumeLabel, gainToDb } from '../volumeMapping';
import { StereoMeter } from './Meters';
import { masterMeterLevels } from './meterMath';
import { MixerStrip } from './MixerStrip';
import styles from './MixerPanel.module.css';

const MixerMasterStrip = observer(function MixerMasterStrip() {
  const { t } = useTranslation('common');
  const { playerBar, trackList, mixerMeter } = useRootStore();
  const { left, right } = masterMeterLevels(trackList.tracks, (i) => mixerMeter.trackDisplayLevel.get(i), playerBar.masterVolume);
  return (
    <div className={styles.masterStrip} data-strip="master">
      <div className={styles.stripBody}>
        <StereoMeter left={left} right={right} />
        <div className={styles.fader} data-no-dnd-drag="true" onClick={(e) => e.stopPropagation()} onDoubleClick={() => playerBar.setMasterVolume(1)}>
          <Slider
            orientation="vertical"
            min={MIN_VOLUME_DB}
            max={MAX_VOLUME_DB}
            step={1}
            visualPivotValue={0}
            visualPivotPercent={VOLUME_SLIDER_PIVOT}
            value={Math.round(gainToDb(playerBar.masterVolume))}
            onValueChange={(v) => playerBar.setMasterVolume(dbToGain(v), { recordUndo: false })}
            onValueCommit={(v) => playerBar.setMasterVolume(dbToGain(v))}
            thumbAriaLabel={t('playerBar.masterVolume', 'Master volume')}
            thumbChildren={<FaderThumbIcon />}
            thumbTooltipContent={formatVolumeLabel(playerBar.masterVolume)}
            thumbTooltipSide="right"
          />
        </div>
      </div>
      <div className={styles.stripButtons} data-no-dnd-drag="true">
        <button type="button" className={styles.stripButton} aria-label={t('trackPanel.row.muteAria', 'Mute')}>
          M
        </button>
        <button type="button" className={styles.stripButton} aria-label={t('trackPanel.row.fxAria', 'Effects')}>
          <FxIcon />
        </button>
      </div>
      <div className={styles.stripLabel}>{t('mixerPanel.master', 'Master')}</div>
    </div>
  );
});

export const MixerPanel = observer(function MixerPanel(_props: { dropZoneId: string }) {
  const { t } = useTranslation('common');
  const { panelFlags, trackList } = useRootStore();
  if (!panelFlags.isMixer && !isFloatingWindow()) return null;
  return (
    <div className={styles.panel} data-panel="mixerPanel">
      <MixerMasterStrip />
      <div className={styles.content}>
        <div className={styles.header} data-dnd-drag-handle="true">
          {t('mixerPanel.title', 'Mixer')}
        </div>
        <div className={styles.body}>
          <MixerStrip name={t('mixerPanel.input', 'INPUT')} backgroundClassName={styles.inputStrip} showInputControls />
          {trackList.tracks.map((track) => (
            <MixerStrip key={track.index} name={track.name} backgroundClassName={styles.trackStrip} track={track} />
          ))}
        </div>
      </div>
    </div>
  );
});
