import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { cx } from '../../components';
import { SpeedSelect } from './SpeedSelect';
import { TempoField } from './TempoField';
import type { PlayerBarView } from './panelStores';
import styles from './PlaybackMetricsPanel.module.css';

interface PlaybackMetricsPanelProps {
  playerBar: PlayerBarView;
  isVertical: boolean;
}

export const PlaybackMetricsPanel = observer(function PlaybackMetricsPanel({ playerBar, isVertical }: PlaybackMetricsPanelProps) {
  const { t } = useTranslation('common');
  const separator = <span className={cx(styles.separator, isVertical && styles.separatorHorizontal)} aria-hidden="true" />;
  return (
    <div className={cx(styles.metricsPanel, isVertical && styles.metricsPanelVertical)}>
      <span className={styles.timeSignature} data-metric="time-signature">
        {playerBar.timeSignature}
      </span>
      {separator}
      <div className={styles.metric}>
        <span className={styles.metricValue} data-metric="bar">
          {playerBar.currentBar}.
        </span>
        <span className={styles.metricLabel}>{t('playerBar.bar', 'Bar')}</span>
      </div>
      <div className={styles.metric}>
        <span className={styles.metricValue} data-metric="beat">
          {playerBar.currentBeat}
        </span>
        <span className={styles.metricLabel}>{t('playerBar.beat', 'Beat')}</span>
      </div>
      {separator}
      <div className={styles.metric}>
        <TempoField playerBar={playerBar} />
        <span className={styles.metricLabel}>{t('playerBar.tempo', 'Tempo')}</span>
      </div>
      <div className={styles.metric} data-metric="speed">
        <SpeedSelect speed={playerBar.speed} onSpeedChange={playerBar.setSpeed} />
        <span className={styles.metricLabel}>{t('playerBar.speed', 'Speed')}</span>
      </div>
    </div>
  );
});
