// The score as a matrix: one row per track, one button per bar, with empty bars, the active bar
// and the playback range or loop marked.
import { observer } from 'mobx-react-lite';
import type { CSSProperties, PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { isFloatingWindow } from '../../app/boot/windowKind';
import { cx } from '../../components';
import type { TrackListItem } from '../TrackListStore';
import styles from './TrackBars.module.css';

/** The playing bar while playing, else the editor cursor's bar, else the current bar, else 1. */
export function activeBarNumber(isPlaying: boolean, cursorMasterBarIndex: number | null, currentBar: number): number {
  if (isPlaying && currentBar > 0) return currentBar;
  if (cursorMasterBarIndex !== null) return cursorMasterBarIndex + 1;
  return currentBar > 0 ? currentBar : 1;
}

interface TrackBarsMatrixProps {
  onCellLoopPointerDown(track: TrackListItem, bar: number, event: PointerEvent<HTMLButtonElement>): void;
}

export const TrackBarsMatrix = observer(function TrackBarsMatrix({ onCellLoopPointerDown }: TrackBarsMatrixProps) {
  const { t } = useTranslation('common');
  const { trackList, playerBar, editor, panelFlags } = useRootStore();
  const count = playerBar.totalBars;
  const tracks = trackList.tracks;
  if (count === 0 || tracks.length === 0) return <div className={styles.empty}>{t('bars.empty', 'No score or bars to show.')}</div>;
  const cursorBar = editor.cursor ? editor.cursor.beat.voice.bar.masterBar.index : null;
  const active = activeBarNumber(playerBar.isPlaying, cursorBar, playerBar.currentBar);
  const selected = trackList.primarySelectedTrackIndex;
  const bars = Array.from({ length: count }, (_, i) => i + 1);
  return (
    <div className={styles.matrix} role="grid">
      {tracks.map((track) => (
        <div
          key={track.index}
          role="row"
          className={cx(styles.row, track.index === selected && styles.rowSelected)}
          data-track-index={track.index}
          style={{ '--bars-track-color': track.trackColor } as CSSProperties}
        >
          {bars.map((bar) => {
            const inRange = playerBar.isBarInPlaybackRange(bar) || playerBar.isBarInLoopDragPreview(bar);
            return (
              <button
                key={bar}
                type="button"
                role="gridcell"
                data-bar={bar}
                className={cx(
                  styles.cell,
                  trackList.isTrackBarEmpty(track.index, bar) && styles.cellEmpty,
                  inRange && (playerBar.isLooping ? styles.cellLoop : styles.cellRange),
                  track.index === selected && bar === active && styles.cellActive,
                )}
                aria-label={t('bars.cellAria', { name: track.name, barNumber: bar, defaultValue: 'Track {{name}}, bar {{barNumber}}' })}
                onPointerDown={(e) => onCellLoopPointerDown(track, bar, e)}
                onDoubleClick={() => {
                  trackList.selectTrack(track.index);
                  playerBar.seekToBar(bar);
                  if (!isFloatingWindow()) panelFlags.setBarsViewActive(false);
                }}
              />
            );
          })}
        </div>
      ))}
    </div>
  );
});
