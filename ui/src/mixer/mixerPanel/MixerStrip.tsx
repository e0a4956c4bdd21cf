// One strip of the mixer: meter, fader, balance knob and the mute, solo and effect buttons, for the
// live input or one track; the track's or input's plug-in chain panel would open under it.
import { observer } from 'mobx-react-lite';
import { useEffect, useRef, useState, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { isFloatingWindow } from '../../app/boot/windowKind';
import { invokeCommand } from '../../native/commandResult';
import { FaderThumbIcon, FxIcon, InstrumentInputIcon, Slider, cx } from '../../components';
import { BalanceKnob } from '../BalanceKnob/BalanceKnob';
import { InputChannelSelect } from '../../player/panel/InputChannelSelect';
import type { TrackListItem } from '../TrackListStore';
import { MAX_VOLUME_DB, MIN_VOLUME_DB, VOLUME_SLIDER_PIVOT, dbToGain, dbToTrackVolume, formatVolumeLabel, trackVolumeToDb } from '../volumeMapping';
import { PluginChainList } from '../chain/PluginChainList';
import { MonoMeter } from './Meters';
import { trackStripLevel } from './meterMath';
import styles from './MixerPanel.module.css';

const stop = (e: SyntheticEvent) => e.stopPropagation();

interface MixerStripProps {
  name: string;
  backgroundClassName?: string;
  showInputControls?: boolean;
  track?: TrackListItem;
}

/** The track's name, renamed in place by a double-click. */
const StripNameLabel = observer(function StripNameLabel({ track }: { track: TrackListItem }) {
  const { trackList } = useRootStore();
  const [text, setText] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (text === null) return;
    input.current?.focus();
    input.current?.select();
    // Focus once when editing starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text === null]);
  const commit = () => {
    if (text === null) return;
    const name = text.trim();
    setText(null);
    if (name !== '' && name !== track.name) trackList.setTrackName(track.index, name);
  };
  if (text === null) {
    return (
      <span className={styles.stripName} onDoubleClick={() => setText(track.name)} title={track.name}>
        {track.name}
      </span>
    );
  }
  return (
    <input
      ref={input}
      className={styles.stripNameInput}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
        if (e.key === 'Escape') setText(null);
      }}
    />
  );
});

export const MixerStrip = observer(function MixerStrip({ name, backgroundClassName, showInputControls = false, track }: MixerStripProps) {
  const { t } = useTranslation('common');
  const { trackList, instrumentInput: input, mixerMeter, trackFxPanel, pluginChainUi } = useRootStore();
  const [inputBalance, setInputBalance] = useState(8);
  const anySolo = trackList.tracks.some((tr) => tr.isSolo);
  const level = track ? trackStripLevel(track, mixerMeter.trackDisplayLevel.get(track.index), anySolo) : mixerMeter.liveInputDisplayLevel;
  const volumeLabel = t('mixerPanel.volumeAria', { name: track?.name ?? name, defaultValue: '{{name}} volume' });
  const db = track ? trackVolumeToDb(track.volume) : input.instrumentVolumeDb;
  const tooltip = formatVolumeLabel(track ? track.volume / 16 : dbToGain(input.instrumentVolumeDb));
  const fxOpen = track ? trackFxPanel.isOpenForTrack(track.index) : false;

  const setFader = (v: number, commit: boolean) => {
    const options = commit ? {} : { recordUndo: false };
    if (track) trackList.setVolume(track.index, dbToTrackVolume(v), options);
    else void input.setInstrumentVolumeDb(v, options);
  };
  const resetFader = () => {
    if (track) trackList.setVolume(track.index, 16);
    else void input.setInstrumentVolumeDb(0);
  };
  const setBalance = (b: number) => {
    if (track) {
      trackList.setBalance(track.index, b);
      return;
    }
    setInputBalance(b);
    invokeCommand('set_instrument_input_pan', { pan: (b - 8) / 8 }).catch((e: unknown) => console.warn('set_instrument_input_pan failed', e));
  };
  const toggleSource = () => {
    if (isFloatingWindow()) {
      input.toggleInputSourceActive();
      return;
    }
    if (!input.inputSourceActive) pluginChainUi.openFromMixer();
    input.toggleInputSourceActive();
  };
  const toggleFx = () => {
    if (!track) return;
    if (!fxOpen) pluginChainUi.openFromMixer();
    trackFxPanel.toggleTrackFxPanel(track.index);
  };
  const muted = track ? track.isMute : input.inputMuted;
  const chainShown = pluginChainUi.host === 'mixer' && (track ? fxOpen : showInputControls && input.inputSourceActive);

  return (
    <div className={cx(styles.strip, backgroundClassName)} data-strip={track ? `track-${track.index}` : 'input'} data-strip-name={track?.name ?? name}>
      <div className={styles.stripBody}>
        <MonoMeter level={level} />
        <div className={styles.fader} data-no-dnd-drag="true" onClick={stop} onDoubleClick={resetFader}>
          <Slider
            orientation="vertical"
            min={MIN_VOLUME_DB}
            max={MAX_VOLUME_DB}
            step={1}
            visualPivotValue={0}
            visualPivotPercent={VOLUME_SLIDER_PIVOT}
            value={db}
            onValueChange={(v) => setFader(v, false)}
            onValueCommit={(v) => setFader(v, true)}
            thumbAriaLabel={volumeLabel}
            thumbChildren={<FaderThumbIcon />}
            thumbTooltipContent={tooltip}
            thumbTooltipSide="right"
          />
        </div>
      </div>
      <div className={styles.stripControls} data-no-dnd-drag="true" onClick={stop}>
        <BalanceKnob value={track ? track.balance : inputBalance} min={0} max={16} centerValue={8} onValueChange={setBalance} />
        <div className={styles.stripButtons}>
          <button
            type="button"
            className={cx(styles.stripButton, muted && styles.stripButtonMute)}
            aria-pressed={muted}
            aria-label={`${t('trackPanel.row.muteAria', 'Mute')} ${track?.name ?? name}`}
            data-action="mute"
            onClick={() => {
              if (track) trackList.toggleMute(track.index);
              else void input.toggleInputMute();
            }}
          >
            M
          </button>
          <button
            type="button"
            className={cx(styles.stripButton, track?.isSolo && styles.stripButtonSolo)}
            aria-pressed={track?.isSolo ?? false}
            aria-label={`${t('trackPanel.row.soloAria', 'Solo')} ${track?.name ?? name}`}
            data-action="solo"
            onClick={() => {
              if (track) trackList.toggleSolo(track.index);
            }}
          >
            S
          </button>
          {showInputControls ? (
            <button
              type="button"
              className={cx(styles.stripButton, input.inputSourceActive && styles.stripButtonOpen)}
              aria-pressed={input.inputSourceActive}
              aria-label={t('audioInstrument.instrumentSourceAria', 'Instrument input source')}
              data-action="input-source"
              onClick={toggleSource}
            >
              <InstrumentInputIcon />
            </button>
          ) : (
            <button
              type="button"
              className={cx(styles.stripButton, fxOpen && styles.stripButtonOpen, !fxOpen && track && trackFxPanel.trackHasEnabledPlugins(track.index) && styles.stripButtonHasPlugins)}
              aria-pressed={fxOpen}
              aria-label={t('trackPanel.row.fxAria', 'Effects')}
              data-action="fx"
              onClick={toggleFx}
            >
              <FxIcon />
            </button>
          )}
        </div>
      </div>
      <div className={styles.stripLabel} data-no-dnd-drag="true" onClick={stop}>
        {track ? <StripNameLabel track={track} /> : <InputChannelSelect variant="mixer" />}
      </div>
      {chainShown && (
        <div data-no-dnd-drag="true" onClick={stop}>
          <PluginChainList variant="mixer" mode={track ? 'track' : 'instrument'} trackIndex={track?.index ?? null} />
        </div>
      )}
    </div>
  );
});
