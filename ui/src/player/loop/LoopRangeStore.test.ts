import * as alphaTab from '@coderline/alphatab';
import { attachedPlayer } from '../testing/playerFixture';
import { PlayerBarStore } from '../PlayerBarStore';

const range = (startTick: number, endTick: number) => Object.assign(new alphaTab.synth.PlaybackRange(), { startTick, endTick });
const ticks = (store: PlayerBarStore) => [store.playbackRangeStartTick, store.playbackRangeEndTick];

describe('playback range and loop', () => {
  it.each([
    { name: 'middle of bar 3 to middle of bar 5', from: 7680 + 1000, to: 15360 + 2000, aligned: [7680, 19200] },
    { name: 'already whole bars 2 to 3', from: 3840, to: 11520, aligned: [3840, 11520] },
    { name: 'inside one bar', from: 4000, to: 4100, aligned: [3840, 7680] },
  ])('a range from alphaTab ($name) is aligned to whole bars in the store and alphaTab', ({ from, to, aligned }) => {
    const { api, store } = attachedPlayer();
    store.applyLoopDefault(true);
    api.playbackRangeChanged.emit({ playbackRange: range(from, to) });
    expect(ticks(store)).toEqual(aligned);
    expect([api.playbackRange?.startTick, api.playbackRange?.endTick]).toEqual(aligned);
    expect(store.isLooping).toBe(true);
  });

  it('a pickup bar\'s range ends at its played length', () => {
    const { api, store } = attachedPlayer('\\tempo 120 . \\ac :4 c4 | :4 c4 c4 c4 c4 | :4 c4 c4 c4 c4');
    api.playbackRangeChanged.emit({ playbackRange: range(0, 100) });
    expect(ticks(store)).toEqual([0, 960]);
  });

  it('turning the loop off clears the range; on again it loops without one', () => {
    const { api, store, undo } = attachedPlayer();
    store.setPlaybackRangeFromBarRange(4, 2);
    expect([...ticks(store), store.isLooping, api.isLooping]).toEqual([3840, 15360, true, true]);
    store.toggleLoop();
    expect([...ticks(store), store.isLooping, api.isLooping, api.playbackRange]).toEqual([null, null, false, false, null]);
    store.toggleLoop();
    expect([...ticks(store), store.isLooping, api.isLooping]).toEqual([null, null, true, true]);
    expect(undo.undoStack).toHaveLength(3);
    undo.undo();
    undo.undo();
    expect([...ticks(store), store.isLooping, api.playbackRange?.startTick]).toEqual([3840, 15360, true, 3840]);
  });

  it('removing the range from alphaTab ends the loop', () => {
    const { api, store } = attachedPlayer();
    store.setPlaybackRangeFromBarRange(1, 2);
    store.setLoopSelectionAnchor(2);
    api.playbackRangeChanged.emit({ playbackRange: null });
    expect([...ticks(store), store.isLooping, api.isLooping, store.loopSelectionAnchorBar]).toEqual([null, null, false, false, null]);
  });

  it.each([
    { name: 'a drag that never leaves its bar seeks there', start: 3, moves: [3, 3], result: { action: 'seek', bar: 3, sourceTrackIndex: 0 } },
    { name: 'a drag from bar 7 back to bar 4 ranges bars 4 to 7', start: 7, moves: [6, 5, 4], result: { action: 'range', rangeStartBar: 4, rangeEndBar: 7, sourceTrackIndex: 0 } },
    { name: 'a drag that returns to its bar still ranges', start: 7, moves: [8, 7], result: { action: 'range', rangeStartBar: 7, rangeEndBar: 7, sourceTrackIndex: 0 } },
  ])('$name', ({ start, moves, result }) => {
    const { store } = attachedPlayer('\\tempo 120 . ' + Array(9).fill(':1 c4').join(' | '));
    store.beginLoopDrag(start, 0);
    for (const bar of moves) store.updateLoopDragHover(bar);
    if (result.action === 'range') expect(store.isBarInLoopDragPreview(result.rangeEndBar as number)).toBe(true);
    expect(store.finishLoopDrag()).toEqual(result);
    expect([store.loopDragActive, store.finishLoopDrag()]).toEqual([false, null]);
  });

  it.each([
    { bar: 0, inRange: false },
    { bar: 1, inRange: false },
    { bar: 2, inRange: true },
    { bar: 3, inRange: true },
    { bar: 4, inRange: false },
    { bar: 7, inRange: false },
  ])('bar $bar in a range over bars 2 to 3: $inRange', ({ bar, inRange }) => {
    const { store } = attachedPlayer();
    store.setPlaybackRangeFromBarRange(2, 3);
    expect(store.isBarInPlaybackRange(bar)).toBe(inRange);
  });

  it('a floating bars view draws the mirrored range bars and drag fields', () => {
    const main = attachedPlayer().store;
    main.setPlaybackRangeFromBarRange(2, 3);
    main.beginLoopDrag(5, null);
    main.updateLoopDragHover(6);
    const floating = new PlayerBarStore();
    floating.applyBarsViewSnapshot(main.getBarsViewSnapshot());
    expect([1, 2, 3, 4].map((b) => floating.isBarInPlaybackRange(b))).toEqual([false, true, true, false]);
    expect([floating.totalBars, floating.isBarInLoopDragPreview(5), floating.isBarInLoopDragPreview(6)]).toEqual([6, true, true]);
  });

  it('the loop highlight covers whole bars, one rectangle per staff system', () => {
    const { api, store } = attachedPlayer();
    const container = document.createElement('div');
    const layer = document.createElement('div');
    layer.className = 'at-selection';
    container.append(layer);
    const bounds: Record<number, { x: number; y: number; w: number; h: number; system: number }> = {
      1: { x: 300, y: 10, w: 200, h: 80, system: 0 },
      2: { x: 500, y: 10, w: 250, h: 80, system: 0 },
      3: { x: 20, y: 120, w: 300, h: 90, system: 1 },
    };
    Object.assign(api, {
      container,
      renderer: {
        boundsLookup: {
          findMasterBarByIndex: (i: number) => (bounds[i] ? { visualBounds: bounds[i], staffSystemBounds: { index: bounds[i].system } } : null),
        },
      },
    });
    store.setPlaybackRangeFromBarRange(2, 4);
    expect([...layer.children].map((c) => (c as HTMLElement).style.transform)).toEqual([
      'translate(300px, 10px) scale(4.5, 0.8)',
      'translate(20px, 120px) scale(3, 0.9)',
    ]);
  });
});
