import { describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { AppearanceStore, type ZoomUndoRecorder } from './AppearanceStore';

function fakeApi() {
  return { settings: new alphaTab.Settings(), updateSettings: vi.fn(), render: vi.fn() };
}

// A recorder that keeps entries like the real one: undo and redo run the apply step with a flag set.
class RecordingUndo implements ZoomUndoRecorder {
  isApplying = false;
  entries: Array<{ undo: () => void; redo: () => void }> = [];
  recordZoomChange(previous: number, next: number, apply: (percent: number) => void) {
    const run = (percent: number) => () => {
      this.isApplying = true;
      apply(percent);
      this.isApplying = false;
    };
    this.entries.push({ undo: run(previous), redo: run(next) });
    apply(next);
  }
}

describe('zoom steps and bounds', () => {
  it.each([
    { start: 100, op: 'set', value: 110, expected: 110 },
    { start: 110, op: 'in', expected: 125 },
    { start: 110, op: 'out', expected: 100 },
    { start: 100, op: 'set', value: 10, expected: 50 },
    { start: 100, op: 'set', value: 1000, expected: 200 },
    { start: 100, op: 'set', value: 124.6, expected: 125 },
    { start: 100, op: 'set', value: Number.NaN, expected: 100 },
    { start: 200, op: 'in', expected: 200 },
    { start: 50, op: 'out', expected: 50 },
    { start: 150, op: 'reset', expected: 100 },
  ])('$op from $start gives $expected', ({ start, op, value, expected }) => {
    const store = new AppearanceStore();
    store.setZoomPercent(start);
    const api = fakeApi();
    store.attachApi(api);
    const undo = new RecordingUndo();
    store.attachUndoRecorder(undo);
    if (op === 'set') store.setZoomPercent(value!);
    if (op === 'in') store.zoomIn();
    if (op === 'out') store.zoomOut();
    if (op === 'reset') store.resetZoom();
    expect(store.zoomPercent).toBe(expected);
    const changed = expected !== start;
    expect(undo.entries.length).toBe(changed ? 1 : 0);
    expect(api.render).toHaveBeenCalledTimes(changed ? 1 : 0);
    expect(api.settings.display.scale).toBeCloseTo(expected / 100);
  });

  it('undo and redo apply the old and new zoom, re-render and record nothing new', () => {
    const store = new AppearanceStore();
    const api = fakeApi();
    store.attachApi(api);
    const undo = new RecordingUndo();
    store.attachUndoRecorder(undo);
    store.zoomIn();
    expect(store.zoomPercent).toBe(125);
    undo.entries[0].undo();
    expect(store.zoomPercent).toBe(100);
    expect(api.settings.display.scale).toBe(1);
    undo.entries[0].redo();
    expect(store.zoomPercent).toBe(125);
    expect(undo.entries.length).toBe(1);
    expect(api.render).toHaveBeenCalledTimes(3);
  });

  it('attaching an instance writes the scale without rendering; without one nothing renders', () => {
    const store = new AppearanceStore();
    store.setZoomPercent(150);
    const api = fakeApi();
    store.attachApi(api);
    expect(api.settings.display.scale).toBe(1.5);
    expect(api.updateSettings).not.toHaveBeenCalled();
    expect(api.render).not.toHaveBeenCalled();
    expect(store.canZoomIn && store.canZoomOut).toBe(true);
  });
});
