import { useState, type ReactNode } from 'react';
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import {
  Button,
  CountInIcon,
  LoopIcon,
  MetronomeIcon,
  PauseIcon,
  PlayIcon,
  PreviousBarIcon,
  StopIcon,
  TunerIcon,
  cx,
} from '../../components';
import { MetronomeSettingsDialog } from './MetronomeSettingsDialog';
import { PlaybackMetricsPanel } from './PlaybackMetricsPanel';
import { usePlayerPanelStores } from './panelStores';
import styles from './PlayerBar.module.css';

interface PlayerBarProps {
  isVertical: boolean;
}

export const PlayerBar = observer(function PlayerBar({ isVertical }: PlayerBarProps) {
  const { t } = useTranslation('common');
  const { playerBar, panelFlags, tuner } = usePlayerPanelStores();
  const [metronomeDialogOpen, setMetronomeDialogOpen] = useState(false);
  const canControl = playerBar.canControlPlayback;
  // While the editing tools are active the score editor keeps the keyboard.
  const keepFocus = panelFlags.isEditToolsActive;

  const iconButton = (
    label: string,
    icon: ReactNode,
    action: () => void,
    options: { active?: boolean; disabled?: boolean; className?: string; pressed?: boolean; name: string },
  ) => (
    <Button
      variant="icon"
      aria-label={label}
      title={label}
      data-action={options.name}
      isActive={options.active ?? false}
      aria-pressed={options.pressed}
      disabled={options.disabled}
      className={options.className}
      suppressFocusOnPointerDown={keepFocus}
      handleClick={action}
    >
      {icon}
    </Button>
  );

  const playLabel = playerBar.isPlaying ? t('playerBar.pause', 'Pause') : t('playerBar.play', 'Play');
  return (
    <div className={cx(styles.playerBar, isVertical && styles.playerBarVertical)}>
      <div className={cx(styles.iconGroup, isVertical && styles.iconGroupVertical)}>
        {iconButton(t('playerBar.previousBar', 'Previous bar'), <PreviousBarIcon />, playerBar.previousBar, {
          disabled: !canControl,
          name: 'previous-bar',
        })}
        {iconButton(playLabel, playerBar.isPlaying ? <PauseIcon isActive /> : <PlayIcon />, playerBar.togglePlayPause, {
          active: playerBar.isPlaying,
          disabled: !canControl,
          name: 'play-pause',
        })}
        {iconButton(t('playerBar.stop', 'Stop'), <StopIcon />, playerBar.stop, { disabled: !canControl, name: 'stop' })}
        <span className={cx(styles.separator, isVertical && styles.separatorHorizontal)} aria-hidden="true" />
        {iconButton(t('playerBar.loop', 'Loop'), <LoopIcon isActive={playerBar.isLooping} />, playerBar.toggleLoop, {
          active: playerBar.isLooping,
          disabled: !canControl,
          className: styles.loopButton,
          name: 'loop',
        })}
      </div>
      <PlaybackMetricsPanel playerBar={playerBar} isVertical={isVertical} />
      <div className={cx(styles.iconGroup, isVertical && styles.iconGroupVertical)}>
        {iconButton(t('topMenu.openTuner', 'Tuner'), <TunerIcon isActive={tuner.isOpen} />, tuner.toggle, {
          active: tuner.isOpen,
          pressed: tuner.isOpen,
          name: 'tuner',
        })}
        <span
          className={styles.contextMenuTarget}
          onContextMenu={(event) => {
            event.preventDefault();
            if (playerBar.canControlPlayback) setMetronomeDialogOpen(true);
          }}
        >
          {iconButton(t('playerBar.metronome', 'Metronome'), <MetronomeIcon isActive={playerBar.isMetronomeActive} />, playerBar.toggleMetronome, {
            active: playerBar.isMetronomeActive,
            disabled: !canControl,
            name: 'metronome',
          })}
        </span>
        {iconButton(t('playerBar.countIn', 'Count in'), <CountInIcon isActive={playerBar.isCountInActive} />, playerBar.toggleCountIn, {
          active: playerBar.isCountInActive,
          disabled: !canControl,
          name: 'count-in',
        })}
      </div>
      <MetronomeSettingsDialog open={metronomeDialogOpen} onOpenChange={setMetronomeDialogOpen} />
    </div>
  );
});
