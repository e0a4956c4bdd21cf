// The panel under the track list for the open plug-in chain: a track's, or the live input's with
// its input choice, mute, volume and a tuner button.
import { observer } from 'mobx-react-lite';
import type { SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { Slider, TunerIcon, cx } from '../../components';
import { InstrumentInputSlot } from '../../player/panel/InstrumentInputSlot';
import { usePlayerPanelStores } from '../../player/panel/panelStores';
import { MAX_VOLUME_DB, MIN_VOLUME_DB, VOLUME_SLIDER_PIVOT, dbToGain, formatVolumeLabel } from '../volumeMapping';
import { SpeakerIcon } from './chainIcons';
import { PluginChainList } from './PluginChainList';
import styles from './PluginChain.module.css';

const stop = (e: SyntheticEvent) => e.stopPropagation();

export const AudioInstrumentPanel = observer(function AudioInstrumentPanel() {
  const { t } = useTranslation('common');
  const { trackFxPanel, trackList, instrumentInput: input } = useRootStore();
  const { tuner } = usePlayerPanelStores();
  const trackIndex = trackFxPanel.activeTrackIndex;
  const trackMode = trackIndex !== null;
  const track = trackMode ? trackList.tracks.find((tr) => tr.index === trackIndex) : undefined;
  const title = track?.name ?? t('audioInstrument.title', 'Audio Instrument');
  return (
    <div className={cx(styles.panel, trackMode && styles.panelTrack)} data-panel="audioInstrument" data-chain-mode={trackMode ? 'track' : 'instrument'}>
      <div className={styles.header}>
        <span className={styles.title} title={title}>
          {title}
        </span>
        {!trackMode && (
          <button
            type="button"
            className={styles.headerButton}
            aria-label={t('topMenu.openTuner', 'Tuner')}
            title={t('topMenu.openTuner', 'Tuner')}
            data-action="open-tuner"
            onClick={() => {
              if (!tuner.isOpen) tuner.toggle();
            }}
          >
            <TunerIcon isActive={tuner.isOpen} />
          </button>
        )}
      </div>
      <div className={cx(styles.body, trackMode && styles.bodyTrack)}>
        {!trackMode && (
          <section className={styles.section}>
            <div className={styles.sectionTitle}>{t('audioInstrument.inputSection', 'Input')}</div>
            <InstrumentInputSlot isHiddenSourceButton selectVariant="instrument" />
            <div className={styles.volumeRow} onClick={stop}>
              <SpeakerIcon />
              <Slider
                min={MIN_VOLUME_DB}
                max={MAX_VOLUME_DB}
                step={1}
                visualPivotValue={0}
                visualPivotPercent={VOLUME_SLIDER_PIVOT}
                value={input.instrumentVolumeDb}
                onValueChange={(v) => void input.setInstrumentVolumeDb(v, { recordUndo: false })}
                onValueCommit={(v) => void input.setInstrumentVolumeDb(v)}
                thumbAriaLabel={t('audioInstrument.guitarVolumeAria', 'Guitar input volume')}
                thumbTooltipContent={formatVolumeLabel(dbToGain(input.instrumentVolumeDb))}
                thumbTooltipSide="top"
              />
            </div>
          </section>
        )}
        <section className={cx(styles.section, trackMode && styles.sectionTrack)}>
          <div className={styles.sectionTitle}>{t('audioInstrument.pluginsSection', 'Plug-ins')}</div>
          <PluginChainList variant="panel" mode={trackMode ? 'track' : 'instrument'} trackIndex={trackIndex} expanded={trackMode} />
        </section>
      </div>
    </div>
  );
});
