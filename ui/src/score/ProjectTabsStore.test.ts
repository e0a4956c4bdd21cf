import { describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { ProjectTabsStore } from './ProjectTabsStore';
import { FakeScoreApi, UNREADABLE_BYTES, exampleGp7Bytes, realScoreBytes } from './testing/fakeScoreApi';
import type { ScoreViewApi } from './scoreView';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;

function boundStore(clock = () => 1000) {
  const store = new ProjectTabsStore({ clock });
  const api = new FakeScoreApi();
  store.bindTabApi(api as unknown as ScoreViewApi);
  return { store, api };
}

describe('tab ids', () => {
  it('tabs created in the same millisecond get different ids, and a closed id is not given again', () => {
    const { store } = boundStore(() => 42);
    const a = store.addEmptyTab('A');
    const b = store.addEmptyTab('B');
    store.closeTab(b);
    const c = store.addEmptyTab('C');
    expect(new Set([a, b, c]).size).toBe(3);
    expect(a).toBe('tab-42');
  });

  it('a recovered tab keeps its draft id when free, else gets a new one', () => {
    const { store } = boundStore(() => 7);
    const first = store.addRecoveryTab({ id: ' tab-1 ', label: 'Song', scoreJson: '{}' });
    const second = store.addRecoveryTab({ id: 'tab-1', label: 'Song', scoreJson: '{}' });
    expect(first).toBe('tab-1');
    expect(second).not.toBe('tab-1');
    expect(store.tabs.every((t) => t.isDirty && t.dirtySinceAutosave)).toBe(true);
  });
});

describe('closing tabs', () => {
  it.each([
    { close: 'B', active: 'B', expected: 'C' },
    { close: 'C', active: 'C', expected: 'B' },
    { close: 'A', active: 'C', expected: 'C' },
  ])('closing $close while $active is active activates $expected', ({ close, active, expected }) => {
    let t = 0;
    const { store } = boundStore(() => ++t);
    const ids: Record<string, string> = {};
    for (const name of ['A', 'B', 'C']) ids[name] = store.addEmptyTab(name);
    store.setActiveTab(ids[active]);
    const closed = vi.fn();
    store.setAutosaveHooks({ onTabClosed: closed });
    store.closeTab(ids[close]);
    expect(store.activeTabId).toBe(ids[expected]);
    expect(closed).toHaveBeenCalledWith(ids[close]);
  });

  it('closing the last tab leaves nothing active and nothing pending', () => {
    const { store } = boundStore();
    store.closeTab(store.addEmptyTab('Only'));
    expect([store.activeTabId, store.pendingViewStateRestoreTabId, store.pendingScoreBaselineTabId]).toEqual([null, null, null]);
  });
});

describe('opening bytes', () => {
  it('a path that is already open activates its tab and drops the bytes', () => {
    let t = 0;
    const { store } = boundStore(() => ++t);
    store.addBufferTab(exampleGp7Bytes(), 'a.gp', '/s/a.gp');
    store.addBufferTab(exampleGp7Bytes(), 'b.gp', '/s/b.gp');
    const again = store.addBufferTab(exampleGp7Bytes(), 'a.gp', ' /s/a.gp ');
    expect(again).toBe(false);
    expect(store.tabs.length).toBe(2);
    expect(store.activeTab?.label).toBe('a');
  });

  it('a fresh empty tab is replaced in place: same id and position, new label and path', () => {
    let t = 0;
    const { store, api } = boundStore(() => ++t);
    store.addBufferTab(exampleGp7Bytes(), 'first.gp', '/s/first.gp');
    const empty = store.addEmptyTab('Untitled');
    const before = vi.fn();
    store.setActiveTabLifecycleHooks(before);
    expect(store.addBufferTab(realScoreBytes('guitarpro5', 'gp5'), 'x.gp5', '/s/song.gp5')).toBe(true);
    expect(store.tabs.map((tab) => tab.id)[1]).toBe(empty);
    expect(store.activeTab).toMatchObject({ id: empty, label: 'song', sourcePath: '/s/song.gp5', isDirty: false });
    expect(before).toHaveBeenCalledWith(empty);
    expect(store.activeTab?.cachedScoreJson).toBeUndefined();
    expect(api.score!.tracks.length).toBeGreaterThan(0);
  });

  it('a dirty empty tab is not reused', () => {
    const { store } = boundStore(() => Math.random());
    store.addEmptyTab('Untitled');
    store.markActiveTabDirty();
    store.addBufferTab(exampleGp7Bytes(), 'a.gp', '/a.gp');
    expect(store.tabs.length).toBe(2);
  });
});

describe('a file no importer reads', () => {
  it.each([
    ['beside an open score', false],
    ['in place of a fresh empty tab', true],
  ])('%s: the tab fails, the previous score leaves the view, nothing is cached or saved', (_name, fromEmpty) => {
    let t = 0;
    const { store, api } = boundStore(() => ++t);
    store.addBufferTab(exampleGp7Bytes('Good Song'), 'good.gp', '/s/good.gp');
    if (fromEmpty) store.addEmptyTab('Untitled');
    store.addBufferTab(UNREADABLE_BYTES, 'broken.gp', '/s/broken.gp');
    const failed = store.activeTab!;
    expect(failed.loadError).toBeTruthy();
    expect(api.score!.tracks.length).toBe(0);
    expect(api.score!.title).not.toBe('Good Song');
    expect(store.hasActiveScoreTab).toBe(false);
    store.markActiveTabDirty();
    expect(failed.isDirty).toBe(false);
    // Leaving it must not cache what the view shows under the failed tab.
    store.setActiveTab(store.tabs[0].id);
    expect(failed.cachedScoreJson).toBeUndefined();
    expect(api.score!.title).toBe('Good Song');
    store.setActiveTab(failed.id);
    expect(api.score!.tracks.length).toBe(0);
    expect(store.isTabLoadFailed(failed.id)).toBe(true);
  });

  it('an unbound store still knows at once that the bytes failed, and the first load shows no score', () => {
    const store = new ProjectTabsStore();
    store.addBufferTab(UNREADABLE_BYTES, 'broken.gp');
    expect(store.activeTab?.loadError).toBeTruthy();
    const api = new FakeScoreApi();
    store.bindTabApi(api as unknown as ScoreViewApi);
    expect(api.score!.tracks.length).toBe(0);
  });
});

describe('switching tabs', () => {
  it('the left tab is cached as score JSON and comes back at its tick with its selected track', () => {
    let t = 0;
    const { store, api } = boundStore(() => ++t);
    const order: string[] = [];
    store.setActiveTabLifecycleHooks((id) => {
      order.push(`before:${id}`);
      const tab = store.tabs.find((x) => x.id === id)!;
      tab.viewState = { selectedTrackIndexes: [1], playbackTick: 1920 };
    });
    const a = store.addEmptyTab('Untitled');
    store.addBufferTab(exampleGp7Bytes(), 'two.gp', '/s/two.gp');
    expect(a).toBe(store.activeTabId); // the empty tab took the file
    const b = store.addEmptyTab('Other');
    expect(store.tabs.find((x) => x.id === a)!.cachedScoreJson).toBeTruthy();
    store.setActiveTab(a);
    expect(api.tickPosition).toBe(1920);
    expect(api.loads.at(-1)!.positions).toEqual([1]);
    expect(store.pendingViewStateRestoreTabId).toBe(a);
    expect(order).toEqual([`before:${a}`, `before:${a}`, `before:${b}`]);
  });

  it('a tab without a file takes its score title when left; a tab with a file keeps the file name', () => {
    let t = 0;
    const { store, api } = boundStore(() => ++t);
    const plain = store.addEmptyTab('Untitled');
    api.score!.title = '  New Title ';
    const filed = store.addRecoveryTab({ id: 'r', label: 'x', sourcePath: '/s/keep.gp', scoreJson: '' });
    store.addEmptyTab('Third');
    expect(store.tabs.find((x) => x.id === plain)!.label).toBe('New Title');
    store.setActiveTab(filed);
    store.setActiveTab(plain);
    expect(store.tabs.find((x) => x.id === filed)!.label).toBe('keep');
  });

  it('the load timing record is kept per tab until the view takes it', () => {
    const { store } = boundStore(() => 5);
    store.addBufferTab(exampleGp7Bytes(), 'a.gp', '/a.gp');
    const id = store.activeTabId!;
    expect(store.hasPendingLoadAnalytics(id)).toBe(true);
    expect(store.consumePendingLoadAnalytics(id)).toMatchObject({ fileName: 'a.gp' });
    expect(store.hasPendingLoadAnalytics(id)).toBe(false);
  });
});
