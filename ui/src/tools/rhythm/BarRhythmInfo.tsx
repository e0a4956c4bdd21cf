import { observer } from 'mobx-react-lite';
import { markRenderStart, RenderMeasureEnd } from '../renderMeasure';
import { useTranslation } from 'react-i18next';
import type * as alphaTab from '@coderline/alphatab';
import { cx } from '../../components/classNames';
import { barRhythmLine, type RhythmLineApi } from './barRhythmLine';
import styles from './BarRhythmInfo.module.css';

export interface BarRhythmInfoProps {
  api: RhythmLineApi | null;
  editor: { readonly cursor: { beat: alphaTab.model.Beat } | null; readonly modelSyncVersion: number } | null | undefined;
  playerBar: { readonly currentBar: number; readonly currentBeat?: number; readonly totalBars: number } | null | undefined;
  playbackSync: { readonly activeTrackIndex: number | null } | null | undefined;
}

// The status line of the bar being edited or played, in the score area's bottom-left corner.
export const BarRhythmInfo = observer(function BarRhythmInfo({ api, editor, playerBar, playbackSync }: BarRhythmInfoProps) {
  markRenderStart('velmor:bar-rhythm-info');
  const { t } = useTranslation('common');
  // Every committed edit and beat change of the player redraws the line.
  void editor?.modelSyncVersion;
  void playerBar?.currentBeat;
  const line = barRhythmLine(api, editor?.cursor, playerBar?.currentBar ?? 0, playerBar?.totalBars ?? 0, playbackSync?.activeTrackIndex ?? null);
  if (!line) return null;
  const status =
    line.status === 'complete'
      ? t('barRhythmInfo.complete', 'Bar Complete')
      : line.status === 'overflow'
        ? t('barRhythmInfo.overflow', 'Overflow')
        : t('barRhythmInfo.incomplete', 'Incomplete');
  return (
    <div className={styles.frame} title={t('barRhythmInfo.title', 'Bar rhythm')} data-bar-rhythm-info="" data-status={line.status}>
      <div className={styles.text}>
        <span data-bar-rhythm-bars="">{line.bars}</span>
        <span aria-hidden="true">|</span>
        <span className={styles.status}>
          <span aria-hidden="true" className={cx(styles.dot, line.status === 'complete' && styles.complete)} />
          <span data-bar-rhythm-status="">{status}</span>
        </span>
        <span aria-hidden="true">|</span>
        <span data-bar-rhythm-beats="">{line.beats}</span>
      </div>
      <RenderMeasureEnd name="velmor:bar-rhythm-info" />
    </div>
  );
});
