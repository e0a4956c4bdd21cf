import { act, render } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { RootStore } from '../../app/RootStore';
import { RootStoreContext } from '../../app/rootStoreContext';
import { useRealLocales } from '../../app/i18n/testLocales';
import { addPluginToTarget, type PluginDialogDeps } from '../vstModal/pluginDialogActions';
import { ChainCommandGate } from './chainCommandGate';
import { createPluginChainActions } from './pluginChainActions';
import { PluginChainList } from './PluginChainList';

beforeAll(async () => {
  await useRealLocales('en');
});

const delay = { name: 'Look-ahead', path: '/p/LookAhead.vst3' };

// A track chain as the page shows it, with the engine's load replies scripted per call.
function mount(loadReplies: unknown[]) {
  const root = new RootStore({ windowKind: 'main' });
  root.trackFxPanel.attachProjectTabs({ activeTabId: 'tab-1' });
  root.trackFxPanel.setChannelId(0, 4);
  const invoke = vi.fn(async (command: string, args: { enabled?: boolean } = {}) => {
    if (command === 'load_channel_plugin') return loadReplies.shift();
    if (command === 'set_channel_plugin_enabled' && args.enabled) throw new Error('not loaded on this channel');
    return {};
  });
  const gate = new ChainCommandGate();
  const dialog: PluginDialogDeps = {
    trackFxPanel: root.trackFxPanel,
    userSettings: { addInstrumentPanelPlugin: async () => {}, removeInstrumentPanelPlugin: async () => {} },
    ensureTrackEngineChannel: async () => 4,
    inputSourceActive: () => false,
    toast: { error: () => {} },
    loadFailedText: (name) => name,
    close: () => {},
    invoke: invoke as never,
    gate,
  };
  render(
    <RootStoreContext.Provider value={root}>
      <PluginChainList mode="track" trackIndex={0} />
    </RootStoreContext.Provider>,
  );
  const badge = () => document.querySelector<HTMLElement>(`[data-plugin-path="${delay.path}"] [data-latency-samples]`);
  const actions = () => createPluginChainActions(root, 'track', 0, { invoke: invoke as never, gate });
  return { dialog, badge, actions };
}

describe('plug-in latency in the chain list', () => {
  it('shows the figure the load reported, and drops it when a later load reports none', async () => {
    const m = mount([{ index: 0, latencySamples: 128 }, { index: 1, latencySamples: 0 }]);
    await act(() => addPluginToTarget(m.dialog, 0, delay));
    expect(m.badge()?.textContent).toBe('128 smp');
    expect(m.badge()?.title).toBe('Latency: 128 samples, not compensated');
    // Switched off and on again: the channel never had it, so it is loaded anew.
    await act(() => m.actions().handleTogglePlugin(delay.path));
    await act(() => m.actions().handleTogglePlugin(delay.path));
    expect(document.querySelector(`[data-plugin-path="${delay.path}"]`)).not.toBeNull();
    expect(m.badge()).toBeNull();
  });
});
