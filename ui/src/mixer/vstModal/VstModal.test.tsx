import { act, fireEvent, render } from '@testing-library/react';
import { runInAction } from 'mobx';
import { beforeAll, describe, expect, it, vi } from 'vitest';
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
const bridge = new RecordedBridge().install();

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

// What the real scanner reports for the SDK's and the plug-in framework's bundles
// (../shared/testdata/plugins): several classes in one module, vendors, subcategories.
const scanned = [
  { name: 'AGain VST3', path: '/p/again.vst3', identifier: '84E8DE5F92554F5396FAE4133C935A18', subCategories: 'Fx' },
  { name: 'AGain SideChain VST3', path: '/p/again.vst3', identifier: '41347FD6FED64094AFBB12B7DBA1D441', subCategories: 'Fx' },
  { name: 'ADelay', path: '/p/adelay.vst3', identifier: '0CDBB66985D548A9BFD8371909D24BB3', subCategories: 'Fx|Delay' },
  { name: 'Note Expression Synth', path: '/p/note-expression-synth.vst3', identifier: '6EE65CD1B83A4AF480AA7929AEA6B8A0', subCategories: 'Instrument|Synth' },
  { name: 'Note Expression Synth With UI', path: '/p/note-expression-synth.vst3', identifier: '41466D9BB0654576B641098F686371B3', subCategories: 'Instrument|Synth' },
  { name: 'VST3 Host Checker', path: '/p/host-checker.vst3', identifier: '23FC190E02DD4499A8D2230E50617DA3', subCategories: 'Fx|Instrument' },
].map((p) => ({ ...p, format: 'vst3', vendor: 'Steinberg Media Technologies', category: 'all' }));

function mountScanned() {
  bridge.reset();
  const root = new RootStore({ windowKind: 'main' });
  root.vst.setPlugins(globalPluginListId, scanned);
  render(
    <RootStoreContext.Provider value={root}>
      <VstModal trackId={globalPluginListId} open onOpenChange={() => {}} />
    </RootStoreContext.Provider>,
  );
  const names = () => [...document.querySelectorAll('[data-plugin-row] [data-field="plugin-name"]')].map((n) => n.textContent);
  const select = (category: string) => act(() => void fireEvent.click(document.querySelector(`[data-category="${category}"]`)!));
  const add = (name: string) => {
    const row = [...document.querySelectorAll('[data-plugin-row]')].find((r) => r.querySelector('[data-field="plugin-name"]')?.textContent === name);
    act(() => void fireEvent.click(row!.querySelector('[data-action="plugin-add"]')!));
  };
  return { root, names, select, add };
}

describe('the plug-in dialog over scanned classes', () => {
  it('shows every class of a module as its own row, with its vendor and subcategories', () => {
    const m = mountScanned();
    expect(m.names()).toEqual(['ADelay', 'AGain SideChain VST3', 'AGain VST3', 'Note Expression Synth', 'Note Expression Synth With UI', 'VST3 Host Checker']);
    const sideChain = document.querySelector('[data-plugin-class="41347FD6FED64094AFBB12B7DBA1D441"]');
    expect(sideChain?.textContent).toContain('Steinberg Media Technologies — Fx');
  });

  it.each([
    // An effect first that may also be an instrument is an effect: it goes after the channel's instrument.
    ['effects', ['ADelay', 'AGain SideChain VST3', 'AGain VST3', 'VST3 Host Checker']],
    ['delay', ['ADelay']],
    ['instrument', ['Note Expression Synth', 'Note Expression Synth With UI']],
    ['reverb', []],
  ])('the category %s holds the classes its subcategories name', (category, names) => {
    const m = mountScanned();
    m.select(category);
    expect(m.names()).toEqual(names);
  });

  it('Add names the class it wants, and the other class of the module is loaded by its own id', async () => {
    const m = mountScanned();
    bridge.ok('add_instrument_plugin', {}).ok('open_instrument_plugin_ui', { width: 1, height: 1 });
    m.add('AGain SideChain VST3');
    await vi.waitFor(() => expect(bridge.callsOf('add_instrument_plugin')).toHaveLength(1));
    expect(bridge.callsOf('add_instrument_plugin')[0]).toMatchObject({ path: '/p/again.vst3', classId: '41347FD6FED64094AFBB12B7DBA1D441' });
    m.add('AGain VST3');
    await vi.waitFor(() => expect(bridge.callsOf('add_instrument_plugin')).toHaveLength(2));
    expect(bridge.callsOf('add_instrument_plugin')[1]).toMatchObject({ path: '/p/again.vst3', classId: '84E8DE5F92554F5396FAE4133C935A18' });
  });

  it('two classes of one module are two entries of a track chain: each row is on the chain by its own class', async () => {
    const m = mountScanned();
    bridge.ok('ensure_audio_stream_started', {}).ok('load_channel_plugin', {}).ok('open_channel_plugin_ui', { width: 1, height: 1 }).ok('remove_channel_plugin', {});
    act(() => {
      m.root.trackFxPanel.setChannelId(0, 5);
      m.root.vst.setPluginScannerOpen(true, 0);
    });
    const actionOf = (name: string) =>
      [...document.querySelectorAll('[data-plugin-row]')].find((r) => r.querySelector('[data-field="plugin-name"]')?.textContent === name)?.querySelector('button')?.dataset.action;
    const chain = () => m.root.trackFxPanel.getPlugins(0).map((p) => [p.name, p.classId]);
    m.add('AGain SideChain VST3');
    await vi.waitFor(() => expect(actionOf('AGain SideChain VST3')).toBe('plugin-delete'));
    expect(actionOf('AGain VST3')).toBe('plugin-add');
    m.add('AGain VST3');
    await vi.waitFor(() => expect(actionOf('AGain VST3')).toBe('plugin-delete'));
    expect(bridge.callsOf('load_channel_plugin')).toEqual([
      { channelId: 5, path: '/p/again.vst3', classId: '41347FD6FED64094AFBB12B7DBA1D441' },
      { channelId: 5, path: '/p/again.vst3', classId: '84E8DE5F92554F5396FAE4133C935A18' },
    ]);
    expect(chain()).toEqual([
      ['AGain SideChain VST3', '41347FD6FED64094AFBB12B7DBA1D441'],
      ['AGain VST3', '84E8DE5F92554F5396FAE4133C935A18'],
    ]);

    // Delete takes the one class off the engine's channel and the chain; the other stays.
    act(() => void fireEvent.click(document.querySelector('[data-plugin-class="41347FD6FED64094AFBB12B7DBA1D441"] [data-action="plugin-delete"]')!));
    await vi.waitFor(() => expect(actionOf('AGain SideChain VST3')).toBe('plugin-add'));
    expect(bridge.callsOf('remove_channel_plugin')).toEqual([{ channelId: 5, path: '/p/again.vst3', classId: '41347FD6FED64094AFBB12B7DBA1D441' }]);
    expect(chain()).toEqual([['AGain VST3', '84E8DE5F92554F5396FAE4133C935A18']]);
    expect(actionOf('AGain VST3')).toBe('plugin-delete');
  });

  it('an entry stored before classes were kept shows each row of its module on the chain', () => {
    const m = mountScanned();
    act(() => {
      m.root.vst.setPluginScannerOpen(true, 0);
      m.root.trackFxPanel.addPlugin(0, { name: 'AGain VST3', path: '/p/again.vst3' });
    });
    const onChain = [...document.querySelectorAll('[data-plugin-row]')].map((r) => [r.querySelector('[data-field="plugin-name"]')?.textContent, r.getAttribute('data-on-chain')]);
    expect(onChain).toEqual([
      ['ADelay', 'false'],
      ['AGain SideChain VST3', 'true'],
      ['AGain VST3', 'true'],
      ['Note Expression Synth', 'false'],
      ['Note Expression Synth With UI', 'false'],
      ['VST3 Host Checker', 'false'],
    ]);
  });

  it('a failed Add shows the engine\'s reason and leaves the dialog open', async () => {
    const m = mountScanned();
    const reason = 'Failed to prepare/load plugin on UI thread: /p/adelay.vst3: the module file is cut short';
    bridge.fail('add_instrument_plugin', reason);
    m.add('ADelay');
    await vi.waitFor(() => expect(m.root.toast.items.map((t) => t.message)).toContain(`Could not load plug-in ADelay: ${reason}`));
    expect(document.querySelector('[data-dialog="vst"]')).not.toBeNull();
  });
});
