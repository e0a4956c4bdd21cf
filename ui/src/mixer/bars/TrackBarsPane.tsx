import { observer } from 'mobx-react-lite';
import { useRef } from 'react';
import { useRootStore } from '../../app/rootStoreContext';
import { cx } from '../../components';
import { useBarLoopDrag, useBarsScroller, useEscapeClearsPlaybackRange, useScrollActiveBarIntoView } from './barsHooks';
import { TrackBarsMatrix } from './TrackBarsMatrix';
import styles from './TrackBars.module.css';

/** The bars matrix in a frame that scrolls sideways, with the loop drag over its cells. */
export const TrackBarsPane = observer(function TrackBarsPane() {
  const { playerBar, trackList, panelFlags } = useRootStore();
  const container = useRef<HTMLDivElement>(null);
  const drag = useBarLoopDrag(container, playerBar, trackList);
  const scroller = useBarsScroller(container, playerBar.totalBars, panelFlags.isBarsViewActive, trackList.tracks.length);
  useEscapeClearsPlaybackRange(playerBar);
  useScrollActiveBarIntoView(scroller.viewportRef, playerBar.currentBar, playerBar.totalBars);
  return (
    <div className={cx(styles.pane, playerBar.loopDragActive && styles.paneDragging)} data-bars-view="true">
      <div ref={scroller.viewportRef} className={styles.viewport} onWheel={scroller.handleViewportWheel}>
        <div ref={container} className={styles.content}>
          <TrackBarsMatrix onCellLoopPointerDown={(track, bar, e) => drag.handleMatrixCellLoopPointerDown(track.index, bar, e)} />
        </div>
      </div>
      {scroller.showThumb && (
        <div ref={scroller.thumbTrackRef} className={styles.thumbTrack} style={{ width: scroller.sliderStripWidth }} onPointerDown={scroller.handleTrackClick}>
          <div
            className={styles.thumb}
            style={{ transform: `translateX(${scroller.thumbOffset}px)` }}
            onPointerDown={scroller.handleThumbPointerDown}
            onPointerMove={scroller.handleThumbPointerMove}
            onPointerUp={scroller.handleThumbPointerUp}
            onPointerCancel={scroller.handleThumbPointerUp}
          />
        </div>
      )}
    </div>
  );
});
