import { describe, expect, it } from 'vitest';
import { attachedPlayer, quarterBars } from '../../player/testing/playerFixture';
import { barAtPoint, createBarLoopDrag } from './barLoopDrag';

/** A row of bar cells and a pointer the test moves over them by bar number. */
function fixture(playing = false) {
  const { api, store } = attachedPlayer('\\tempo 120 . ' + quarterBars(14));
  if (playing) store.setPlaying(true);
  const container = document.createElement('div');
  const cells = new Map<number, HTMLElement>();
  for (let bar = 1; bar <= 14; bar++) {
    const cell = document.createElement('button');
    cell.dataset.bar = String(bar);
    const inner = document.createElement('span');
    cell.append(inner);
    container.append(cell);
    cells.set(bar, inner);
  }
  const outside = document.createElement('div');
  const selected: number[] = [];
  const target = new EventTarget();
  // x is the bar under the pointer; 0 is outside every bar.
  const query = (x: number) => (x === 0 ? [outside] : [cells.get(x) as Element, container]);
  const drag = createBarLoopDrag(() => container, store, { selectTrack: (i) => selected.push(i) }, target as unknown as Window, query);
  const press = { button: 0, preventDefault: () => {} };
  const move = (bar: number) => target.dispatchEvent(Object.assign(new Event('pointermove'), { clientX: bar, clientY: 0 }));
  const release = () => target.dispatchEvent(new Event('pointerup'));
  return { api, store, drag, press, move, release, selected };
}

const rangeBars = (store: ReturnType<typeof attachedPlayer>['store']) =>
  Array.from({ length: store.totalBars }, (_, i) => i + 1).filter((b) => store.isBarInPlaybackRange(b));

describe('dragging over bars', () => {
  it('across bars 10 to 12 sets the playback range of those bars and selects the source track', () => {
    const f = fixture();
    f.drag.handleMatrixCellLoopPointerDown(2, 10, f.press);
    f.move(11);
    f.move(12);
    f.release();
    expect(rangeBars(f.store)).toEqual([10, 11, 12]);
    expect(f.store.isLooping).toBe(true);
    expect(f.selected).toEqual([2, 2]);
  });

  it('backwards from 7 to 3 gives 3..7; a release outside every bar keeps the last bar hovered', () => {
    const f = fixture();
    f.drag.handleTopBarPointerDown(7, f.press);
    f.move(5);
    f.move(3);
    f.move(0);
    f.release();
    expect(rangeBars(f.store)).toEqual([3, 4, 5, 6, 7]);
    expect(f.selected).toEqual([]);
  });

  it('while playing a press changes nothing until its release on the same bar seeks there', () => {
    const f = fixture(true);
    const before = f.store.currentBar;
    f.drag.handleMatrixCellLoopPointerDown(1, 4, f.press);
    expect([f.store.currentBar, f.selected]).toEqual([before, []]);
    f.release();
    expect(f.selected).toEqual([1]);
    expect(f.store.currentBar).toBe(4);
    expect(rangeBars(f.store)).toEqual([]);
  });

  it('ignores presses of other buttons than the primary one', () => {
    const f = fixture();
    f.drag.handleMatrixCellLoopPointerDown(1, 4, { button: 2, preventDefault: () => {} });
    expect([f.store.loopDragActive, f.selected]).toEqual([false, []]);
  });
});

describe('the bar at a point', () => {
  it('is the closest data-bar ancestor inside the container, else none', () => {
    const container = document.createElement('div');
    const cell = document.createElement('button');
    cell.dataset.bar = '5';
    const inner = document.createElement('i');
    cell.append(inner);
    container.append(cell);
    const stray = document.createElement('button');
    stray.dataset.bar = '9';
    expect(barAtPoint(0, 0, container, () => [stray, inner])).toBe(5);
    expect(barAtPoint(0, 0, container, () => [stray])).toBeNull();
    expect(barAtPoint(0, 0, null, () => [inner])).toBeNull();
  });
});
