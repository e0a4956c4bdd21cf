import { act, fireEvent, render } from '@testing-library/react';
import { runInAction } from 'mobx';
import { beforeAll, describe, expect, it } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { RootStore } from '../../app/RootStore';
import { RootStoreContext } from '../../app/rootStoreContext';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { globalPluginListId } from '../VstStore';
import { VstModal } from './VstModal';

// The sentinel's observers, so the test can bring the sentinel into view as a scroll would.
const observers: Array<{ callback: IntersectionObserverCallback; targets: Element[] }> = [];
class SentinelObserver {
  private readonly entry: { callback: IntersectionObserverCallback; targets: Element[] };
  constructor(callback: IntersectionObserverCallback) {
    this.entry = { callback, targets: [] };
    observers.push(this.entry);
  }
  observe(target: Element) {
    this.entry.targets.push(target);
  }
  disconnect() {
    observers.splice(observers.indexOf(this.entry), 1);
  }
}

beforeAll(async () => {
  stubPrimitiveDom();
  (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = SentinelObserver;
  await useRealLocales('en');
});
new RecordedBridge().install();

function mount(count: number) {
  const root = new RootStore({ windowKind: 'main' });
  root.vst.setPlugins(
    globalPluginListId,
    Array.from({ length: count }, (_, i) => ({ name: `Plug ${String(i).padStart(3, '0')}`, path: `/p/Plug${i}.vst3`, category: 'all', format: 'vst3', identifier: `P${i}` })),
  );
  render(
    <RootStoreContext.Provider value={root}>
      <VstModal trackId={globalPluginListId} open onOpenChange={() => {}} />
    </RootStoreContext.Provider>,
  );
  const rows = () => document.querySelectorAll('[data-plugin-row]').length;
  const scrollToSentinel = () =>
    act(() => {
      for (const o of [...observers]) o.callback(o.targets.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry), o as never);
    });
  const search = (text: string) => act(() => void fireEvent.change(document.querySelector('[data-field="plugin-search"]')!, { target: { value: text } }));
  return { root, rows, scrollToSentinel, search };
}

describe('the plug-in dialog list', () => {
  it('shows 450 entries in pages of 200 as the sentinel comes into view; a search starts again at 200', () => {
    const m = mount(450);
    expect(m.rows()).toBe(200);
    m.scrollToSentinel();
    expect(m.rows()).toBe(400);
    m.scrollToSentinel();
    expect(m.rows()).toBe(450);
    expect(document.querySelector('[data-plugin-sentinel]')).toBeNull();
    m.search('plug');
    expect(m.rows()).toBe(200);
    m.search(' plug');
    expect(m.rows()).toBe(0);
    expect(document.body.textContent).toContain('No plugins found');
  });

  it('a row on the live-input chain offers Delete, the others Add', () => {
    const m = mount(2);
    act(() => runInAction(() => void (m.root.userSettings.settings.instrumentPanelPlugins = [{ name: 'Plug 001', path: '/p/Plug1.vst3', enabled: true }])));
    const buttons = [...document.querySelectorAll('[data-plugin-row] button')].map((b) => b.textContent);
    expect(buttons).toEqual(['Add', 'Delete']);
  });
});
