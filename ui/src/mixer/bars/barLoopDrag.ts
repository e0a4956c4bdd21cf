// Press, drag and release over bars (matrix cells and ruler buttons): a press seeks while stopped,
// a release on the bar pressed seeks (again), a drag across bars sets the playback range. The
// bar under the pointer comes from the document's point query, not from per-cell listeners.

/** What the drag needs of the player. */
export interface BarDragPlayer {
  readonly isPlaying: boolean;
  seekToBar(bar: number): void;
  beginLoopDrag(startBar: number, sourceTrackIndex: number | null): void;
  updateLoopDragHover(bar: number | null): void;
  finishLoopDrag(): { action: 'seek'; bar: number } | { action: 'range'; rangeStartBar: number; rangeEndBar: number } | null;
  setLoopSelectionAnchor(bar: number): void;
  setPlaybackRangeFromBarRange(a: number, b: number): void;
}

export interface BarDragTracks {
  selectTrack(index: number): void;
}

type PointQuery = (x: number, y: number) => Element[];

const documentPoints: PointQuery = (x, y) => (typeof document.elementsFromPoint === 'function' ? document.elementsFromPoint(x, y) : []);

/** The bar under a point: the topmost element inside the container whose "data-bar" ancestor is inside it too. */
export function barAtPoint(x: number, y: number, container: Element | null, query: PointQuery = documentPoints): number | null {
  if (!container) return null;
  for (const element of query(x, y)) {
    if (!container.contains(element)) continue;
    const bar = element.closest('[data-bar]');
    if (bar && container.contains(bar)) {
      const n = Number.parseInt(bar.getAttribute('data-bar') ?? '', 10);
      if (Number.isInteger(n)) return n;
    }
  }
  return null;
}

interface PressEvent {
  button: number;
  preventDefault(): void;
}

export interface BarLoopDrag {
  handleTopBarPointerDown(bar: number, event: PressEvent): void;
  handleMatrixCellLoopPointerDown(trackIndex: number, bar: number, event: PressEvent): void;
}

export function createBarLoopDrag(
  container: () => Element | null,
  player: BarDragPlayer,
  tracks: BarDragTracks,
  target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window,
  query: PointQuery = documentPoints,
): BarLoopDrag {
  const start = (bar: number, source: number | null) => {
    player.beginLoopDrag(bar, source);
    const move = (e: Event) => {
      const { clientX, clientY } = e as PointerEvent;
      const hovered = barAtPoint(clientX, clientY, container(), query);
      if (hovered !== null) player.updateLoopDragHover(hovered);
    };
    const end = () => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', end);
      target.removeEventListener('pointercancel', end);
      const result = player.finishLoopDrag();
      if (result?.action === 'seek') {
        player.setLoopSelectionAnchor(result.bar);
        if (source !== null) tracks.selectTrack(source);
        player.seekToBar(result.bar);
      } else if (result?.action === 'range') {
        player.setPlaybackRangeFromBarRange(result.rangeStartBar, result.rangeEndBar);
        if (source !== null) tracks.selectTrack(source);
      }
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', end);
    target.addEventListener('pointercancel', end);
  };
  return {
    handleTopBarPointerDown(bar, event) {
      if (event.button !== 0) return;
      event.preventDefault();
      if (!player.isPlaying) player.seekToBar(bar);
      start(bar, null);
    },
    handleMatrixCellLoopPointerDown(trackIndex, bar, event) {
      if (event.button !== 0) return;
      event.preventDefault();
      if (!player.isPlaying) {
        tracks.selectTrack(trackIndex);
        player.seekToBar(bar);
      }
      start(bar, trackIndex);
    },
  };
}
