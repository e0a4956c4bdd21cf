import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { Button, LibraryIcon, MixerIcon, Slider } from '../../components';
import { InstrumentInputSlot } from './InstrumentInputSlot';
import { PlayerBar } from './PlayerBar';
import { usePlayerPanelStores } from './panelStores';
import { MAX_VOLUME_DB, MIN_VOLUME_DB, VOLUME_SLIDER_PIVOT, dbToGain, formatVolumeLabel, gainToDb } from '../../mixer/volumeMapping';
import styles from './PlayerPanel.module.css';

interface PlayerPanelProps {
  dropZoneId: string;
}

export const PlayerPanel = observer(function PlayerPanel({ dropZoneId }: PlayerPanelProps) {
  const { t } = useTranslation('common');
  const { playerBar, panelFlags } = usePlayerPanelStores();
  const isVertical = dropZoneId === 'left' || dropZoneId === 'right';
  const volumeLabel = t('playerBar.masterVolume', 'Master volume');
  return (
    <div className={isVertical ? styles.panelVertical : styles.panel} data-dock-zone={dropZoneId}>
      <InstrumentInputSlot className={isVertical ? styles.fullWidth : undefined} />
      <div className={isVertical ? styles.playerBarSlotVertical : styles.playerBarSlot} data-no-dnd-drag="true">
        <PlayerBar isVertical={isVertical} />
      </div>
      <div className={isVertical ? styles.rightClusterVertical : styles.rightCluster}>
        <div className={styles.masterVolumeSlot} data-no-dnd-drag="true" onDoubleClick={() => playerBar.setMasterVolume(1)}>
          <Slider
            className={styles.masterVolumeSlider}
            min={MIN_VOLUME_DB}
            max={MAX_VOLUME_DB}
            step={1}
            visualPivotValue={0}
            visualPivotPercent={VOLUME_SLIDER_PIVOT}
            value={Math.round(gainToDb(playerBar.masterVolume))}
            onValueChange={(db) => playerBar.setMasterVolume(dbToGain(db), { recordUndo: false })}
            onValueCommit={(db) => playerBar.setMasterVolume(dbToGain(db))}
            thumbAriaLabel={volumeLabel}
            thumbTooltipContent={formatVolumeLabel(playerBar.masterVolume)}
            thumbTooltipSide="bottom"
          />
        </div>
        <div className={styles.rightActions} data-no-dnd-drag="true">
          <Button
            variant="icon"
            aria-label={t('playerBar.mixer', 'Mixer')}
            title={t('playerBar.mixer', 'Mixer')}
            data-action="mixer"
            isActive={panelFlags.isMixer}
            handleClick={() => panelFlags.setIsMixer(!panelFlags.isMixer)}
          >
            <MixerIcon isActive={panelFlags.isMixer} />
          </Button>
          <Button
            variant="icon"
            aria-label={t('playerBar.library', 'Library')}
            title={t('playerBar.library', 'Library')}
            data-action="library"
            isActive={panelFlags.isLibrary}
            handleClick={() => panelFlags.setIsLibrary(!panelFlags.isLibrary)}
          >
            <LibraryIcon isActive={panelFlags.isLibrary} />
          </Button>
        </div>
      </div>
    </div>
  );
});
