import { describe, expect, it, vi } from 'vitest';
import { recorderOver } from '../app/undo/testing/partialRoot';
import { InstrumentInputStore } from './InstrumentInputStore';
import { PluginChainUiStore } from './PluginChainUiStore';
import { NO_ACTIVE_TAB_KEY, TrackFxPanelStore, remapIndexAfterMove } from './TrackFxPanelStore';

function storeWithTab(activeTabId: string | null = 'tab-1') {
  const tabs = { activeTabId };
  const store = new TrackFxPanelStore();
  const live = { instrumentInput: new InstrumentInputStore(), pluginChainUi: new PluginChainUiStore() };
  const { recorder, undoRedo } = recorderOver(() => ({ trackFxPanel: store, ...live }));
  store.attachProjectTabs(tabs);
  store.attachUndoRecorder(recorder);
  // As the root store wires them: the input's undo steps carry the chain panel's track and host.
  live.instrumentInput.attachUndoRecorder(recorder);
  live.instrumentInput.attachChainPanel({
    get: () => ({ trackFxActiveTrackIndex: store.activeTrackIndex, pluginChainHost: live.pluginChainUi.host }),
    set: (s) => {
      store.setActiveTrackIndex(s.trackFxActiveTrackIndex);
      live.pluginChainUi.setHost(s.pluginChainHost === 'mixer' ? 'mixer' : 'trackList');
    },
  });
  return { store, tabs, undoRedo };
}

const amp = { name: 'Amp', path: '/vst/amp.vst3' };
const verb = { name: 'Verb', path: '/vst/verb.vst3' };
const names = (store: TrackFxPanelStore, i: number) => store.getPlugins(i).map((p) => p.name);

describe('index after a move', () => {
  it.each([
    { from: 0, to: 2, expected: [2, 0, 1] },
    { from: 2, to: 0, expected: [1, 2, 0] },
    { from: 1, to: 1, expected: [0, 1, 2] },
    { from: 1, to: 3, expected: [0, 3, 1, 2, 4] },
  ])('moving $from to $to maps 0.. to $expected', ({ from, to, expected }) => {
    expect(expected.map((_, i) => remapIndexAfterMove(i, from, to))).toEqual(expected);
  });
});

describe('chains and channel ids follow their tracks', () => {
  function threeTracks() {
    const setup = storeWithTab('tab-a');
    ['A', 'B', 'C'].forEach((n, i) => {
      setup.store.addPlugin(i, { name: n, path: `/vst/${n}.vst3` });
      setup.store.setChannelId(i, 10 + i);
    });
    setup.tabs.activeTabId = 'tab-b';
    setup.store.addPlugin(0, { name: 'Other', path: '/vst/o.vst3' });
    setup.store.setChannelId(0, 99);
    setup.tabs.activeTabId = 'tab-a';
    setup.store.setActiveTrackIndex(0);
    return setup;
  }

  it.each([
    { op: 'move 2 to 0', run: (s: TrackFxPanelStore) => s.remapAfterMove(2, 0), chains: [['C'], ['A'], ['B']], ids: [12, 10, 11], active: 1 },
    { op: 'move 0 to 2', run: (s: TrackFxPanelStore) => s.remapAfterMove(0, 2), chains: [['B'], ['C'], ['A']], ids: [11, 12, 10], active: 2 },
    { op: 'delete 1', run: (s: TrackFxPanelStore) => s.remapAfterDelete(1), chains: [['A'], ['C'], []], ids: [10, 12, undefined], active: 0 },
    { op: 'delete 0', run: (s: TrackFxPanelStore) => s.remapAfterDelete(0), chains: [['B'], ['C'], []], ids: [11, 12, undefined], active: null },
    { op: 'duplicate 0', run: (s: TrackFxPanelStore) => s.remapAfterDuplicate(0), chains: [['A'], [], ['B'], ['C']], ids: [10, undefined, 11, 12], active: 0 },
  ])('$op', ({ run, chains, ids, active }) => {
    const { store, tabs } = threeTracks();
    run(store);
    expect(chains.map((_, i) => names(store, i))).toEqual(chains);
    expect(ids.map((_, i) => store.getChannelId(i))).toEqual(ids);
    expect(store.activeTrackIndex).toBe(active);
    tabs.activeTabId = 'tab-b';
    expect(names(store, 0)).toEqual(['Other']);
    expect(store.getChannelId(0)).toBe(99);
  });

  it('leaves keys alone whose index part is not a number', () => {
    const { store } = storeWithTab('tab-a');
    store.applySnapshot({ activeTrackIndex: null, trackPluginsByTrackIndex: { 'tab-a:x': [{ ...amp, enabled: true }], 'tab-a:0': [{ ...verb, enabled: true }] } });
    store.remapAfterMove(0, 1);
    expect(Object.keys(store.getSnapshot().trackPluginsByTrackIndex).sort()).toEqual(['tab-a:1', 'tab-a:x']);
  });
});

describe('chain edits', () => {
  it('keys without an active tab by the placeholder, invisible once a tab is active', () => {
    const { store, tabs } = storeWithTab(null);
    store.addPlugin(3, amp);
    expect(Object.keys(store.getSnapshot().trackPluginsByTrackIndex)).toEqual([`${NO_ACTIVE_TAB_KEY}:3`]);
    tabs.activeTabId = 'tab-1';
    expect(store.trackHasPlugins(3)).toBe(false);
  });

  it('refuses a second entry of the same plug-in, whatever its separators', () => {
    const { store, undoRedo } = storeWithTab();
    const added = vi.fn();
    store.setOnPluginAdded(added);
    store.addPlugin(0, { name: 'Amp', path: 'C:/vst/amp.vst3' });
    store.addPlugin(0, { name: 'Amp again', path: 'C:\\vst\\amp.vst3' });
    expect(names(store, 0)).toEqual(['Amp']);
    expect(added.mock.calls).toEqual([['Amp']]);
    expect(undoRedo.undoStack).toHaveLength(1);
  });

  it('removes the key with the last plug-in and toggles without touching the old list', () => {
    const { store } = storeWithTab();
    store.addPlugin(0, amp);
    store.addPlugin(0, verb);
    const before = store.getPlugins(0);
    store.togglePlugin(0, verb.path);
    expect(before[1].enabled).toBe(true);
    expect(store.trackHasEnabledPlugins(0)).toBe(true);
    store.togglePlugin(0, amp.path);
    expect(store.trackHasEnabledPlugins(0)).toBe(false);
    store.removePlugin(0, amp.path);
    store.removePlugin(0, verb.path);
    expect(store.trackHasPlugins(0)).toBe(false);
    expect(store.trackPluginsByKey.size).toBe(0);
  });

  it('undoes and redoes each edit as one mixer step', () => {
    const { store, undoRedo } = storeWithTab();
    store.addPlugin(1, amp);
    store.togglePlugin(1, amp.path);
    store.removePlugin(1, amp.path);
    expect(undoRedo.undoStack.map((e) => e.meta.kind)).toEqual(['mixer', 'mixer', 'mixer']);
    undoRedo.undo();
    expect(store.getPlugins(1)).toEqual([{ ...amp, enabled: false }]);
    undoRedo.undo();
    expect(store.getPlugins(1)).toEqual([{ ...amp, enabled: true }]);
    undoRedo.redo();
    expect(store.getPlugins(1)).toEqual([{ ...amp, enabled: false }]);
  });

  it('clears a track without an undo step and closes the panel on it', () => {
    const { store, undoRedo } = storeWithTab();
    store.addPlugin(2, amp);
    store.setChannelId(2, 7);
    store.setActiveTrackIndex(2);
    store.clearTrack(2);
    expect([store.trackHasPlugins(2), store.getChannelId(2), store.activeTrackIndex]).toEqual([false, undefined, null]);
    expect(undoRedo.undoStack).toHaveLength(1);
  });
});

describe('chain panel', () => {
  it('opening, switching and closing are undo steps; a quiet close is none', () => {
    const { store, undoRedo } = storeWithTab();
    store.toggleTrackFxPanel(1);
    store.toggleTrackFxPanel(2);
    store.toggleTrackFxPanel(2);
    store.toggleTrackFxPanel(0);
    store.close({ recordUndo: false });
    expect(undoRedo.undoStack).toHaveLength(4);
    undoRedo.undo();
    expect(store.activeTrackIndex).toBe(null);
    undoRedo.undo();
    expect(store.activeTrackIndex).toBe(2);
    undoRedo.undo();
    expect([store.activeTrackIndex, store.isOpenForTrack(1), store.isOpen]).toEqual([1, true, true]);
  });
});

describe('channel ids and snapshots', () => {
  it('hands over every tab\'s ids at once and keeps them out of snapshots', () => {
    const { store, tabs } = storeWithTab('tab-a');
    store.setChannelId(0, 4);
    tabs.activeTabId = 'tab-b';
    store.setChannelId(1, 5);
    expect(store.getSnapshot().trackPluginsByTrackIndex).toEqual({});
    expect(store.takeAllChannelIds().sort()).toEqual([4, 5]);
    expect(store.hasAnyChannel()).toBe(false);
  });

  it('a snapshot is a copy: later edits do not reach it', () => {
    const { store } = storeWithTab();
    store.addPlugin(0, amp);
    const snapshot = store.getSnapshot();
    store.togglePlugin(0, amp.path);
    expect(snapshot.trackPluginsByTrackIndex['tab-1:0'][0].enabled).toBe(true);
    store.applySnapshot(snapshot);
    snapshot.trackPluginsByTrackIndex['tab-1:0'][0].enabled = false;
    expect(store.getPlugins(0)[0].enabled).toBe(true);
  });
});
