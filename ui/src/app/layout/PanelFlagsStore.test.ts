import { describe, expect, it } from 'vitest';
import { recorderOver } from '../undo/testing/partialRoot';
import { DragDropStore } from './DragDropStore';
import { InstrumentPanelStore } from '../../tools/InstrumentPanelStore';
import { PanelFlagsStore } from './PanelFlagsStore';

function setup() {
  const panels = { fretboard: new InstrumentPanelStore(), pianoRoll: new InstrumentPanelStore(), percussion: new InstrumentPanelStore(), dragDrop: new DragDropStore() };
  const { recorder, undoRedo } = recorderOver(() => ({ panelFlags: store, ...panels }));
  const store: PanelFlagsStore = new PanelFlagsStore(recorder);
  return { store, undoRedo };
}

describe('panel flags', () => {
  it('records track-list UI flags and panel visibility as panel steps, quiet changes as none', () => {
    const { store, undoRedo } = setup();
    store.setIsMixer(true);
    store.toggleBarsView();
    store.setTrackListCollapsed(true, { recordUndo: false });
    store.setIsTrackList(false);
    expect(undoRedo.undoStack.map((e) => e.meta.kind)).toEqual(['panel', 'panel']);
    undoRedo.undo();
    undoRedo.undo();
    expect([store.isMixer, store.isBarsViewActive, store.isTrackListCollapsed]).toEqual([false, false, true]);
  });

  it('a floating window sends the toggles to the main window, showing only the panels it opens itself', () => {
    const { store } = setup();
    const sent: Array<[string, unknown]> = [];
    store.setRemoteActionDispatcher((action, payload) => sent.push([action, payload]));
    store.toggleBarsView();
    store.toggleEditTools();
    store.setIsMixer(true);
    expect(sent).toEqual([
      ['toggleBarsView', {}],
      ['toggleEditTools', {}],
      ['setIsMixer', { value: true }],
    ]);
    expect([store.isBarsViewActive, store.isEditToolsActive, store.isMixer]).toEqual([false, true, true]);
  });
});
