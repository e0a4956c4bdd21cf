import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TrackFxPanelStore, type TrackPluginEntry } from '../TrackFxPanelStore';
import { VstStore } from '../VstStore';
import { ChainCommandGate } from './chainCommandGate';
import { createPluginChainActions } from './pluginChainActions';
import { samePlugin, type PluginRef } from './pluginRef';
import { addPluginToTarget, removePluginFromTarget, type PluginDialogDeps } from '../vstModal/pluginDialogActions';

const refOf = (plugin: string | PluginRef): PluginRef => (typeof plugin === 'string' ? { path: plugin } : plugin);

type Script = Record<string, (args: Record<string, unknown>) => unknown>;

function fixture(script: Script = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push([command, args]);
    const answer = script[command];
    if (!answer) throw new Error(`no script for ${command}`);
    return answer(args);
  });
  const fx = new TrackFxPanelStore();
  fx.attachProjectTabs({ activeTabId: 'tab-1' });
  const inputChain: TrackPluginEntry[] = [];
  const userSettings = {
    settings: { instrumentPanelPlugins: inputChain },
    toggleInstrumentPanelPlugin: vi.fn(async (plugin: string | PluginRef) => {
      for (const p of inputChain) if (samePlugin(p, refOf(plugin))) p.enabled = !p.enabled;
    }),
    removeInstrumentPanelPlugin: vi.fn(async (plugin: string | PluginRef) => {
      inputChain.splice(0, inputChain.length, ...inputChain.filter((p) => !samePlugin(p, refOf(plugin))));
    }),
    addInstrumentPanelPlugin: vi.fn(async (p: { name: string; path: string; classId?: string }) => void inputChain.push({ ...p, enabled: true })),
  };
  const vst = new VstStore();
  const gate = new ChainCommandGate();
  const actions = (mode: 'track' | 'instrument', index: number | null) =>
    createPluginChainActions({ trackFxPanel: fx, userSettings, vst }, mode, index, { invoke: invoke as never, gate });
  const toasts: string[] = [];
  const dialog: PluginDialogDeps = {
    trackFxPanel: fx,
    userSettings,
    ensureTrackEngineChannel: async (index) => {
      const known = fx.getChannelId(index);
      if (known !== undefined) return known;
      if (!script.add_midi_tab_track_channel) return undefined;
      fx.setChannelId(index, 9);
      return 9;
    },
    inputSourceActive: () => false,
    toast: { error: (t) => toasts.push(t) },
    loadFailedText: (name) => `could not load ${name}`,
    close: vi.fn(),
    invoke: invoke as never,
    gate,
  };
  return { fx, inputChain, userSettings, vst, actions, calls, commands: () => calls.map((c) => c[0]), dialog, toasts };
}

const ok = () => ({});
const refuse = (message: string) => () => {
  throw new Error(message);
};
const echo = { name: 'Echo', path: '/p/Echo.vst3' };

let logged: unknown[][];
beforeEach(() => {
  logged = [];
  vi.spyOn(console, 'log').mockImplementation((...args: unknown[]) => void logged.push(args));
});
afterEach(() => vi.restoreAllMocks());

describe('chain actions on a track', () => {
  it('a track without channel: toggle and open write one log line each and change nothing; remove needs no command', async () => {
    const f = fixture();
    f.fx.addPlugin(0, echo);
    const a = f.actions('track', 0);
    await a.handleTogglePlugin(echo.path);
    await a.handleOpenPlugin(echo.path, echo.name);
    expect(logged.map((l) => l[0])).toEqual([
      'set_channel_plugin_enabled: no channel assigned for track',
      'open_channel_plugin_ui: no channel assigned for track',
    ]);
    expect(logged[0][1]).toEqual({ trackIndex: 0, pluginPath: echo.path });
    expect(f.fx.getPlugins(0)[0].enabled).toBe(true);
    await f.actions('track', 0).handleRemovePlugin(echo.path);
    expect(f.calls).toEqual([]);
    expect(f.fx.getPlugins(0)).toEqual([]);
  });

  it.each([
    { action: 'toggle', command: 'set_channel_plugin_enabled', log: 'set_channel_plugin_enabled failed', after: [{ ...echo, enabled: true }] },
    { action: 'remove', command: 'remove_channel_plugin', log: 'remove_channel_plugin failed', after: [{ ...echo, enabled: true }] },
  ])('a refused $action keeps the entry as it was and logs why', async ({ action, command, log, after }) => {
    const f = fixture({ [command]: refuse('engine said no') });
    f.fx.addPlugin(0, echo);
    f.fx.setChannelId(0, 4);
    const a = f.actions('track', 0);
    await (action === 'toggle' ? a.handleTogglePlugin(echo.path) : a.handleRemovePlugin(echo.path));
    expect(f.fx.getPlugins(0)).toEqual(after);
    expect(logged).toEqual([[log, 'engine said no']]);
  });

  it('changes the chain only after the command succeeded', async () => {
    const f = fixture({ set_channel_plugin_enabled: ok, remove_channel_plugin: ok });
    f.fx.addPlugin(0, echo);
    f.fx.setChannelId(0, 4);
    await f.actions('track', 0).handleTogglePlugin(echo.path);
    expect(f.calls).toEqual([['set_channel_plugin_enabled', { channelId: 4, path: echo.path, enabled: false }]]);
    expect(f.fx.getPlugins(0)[0].enabled).toBe(false);
    await f.actions('track', 0).handleRemovePlugin(echo.path);
    expect(f.fx.getPlugins(0)).toEqual([]);
  });

  it('switching on an entry the channel never loaded loads it', async () => {
    const f = fixture({ set_channel_plugin_enabled: refuse('Plugin is not loaded'), load_channel_plugin: ok });
    f.fx.addPlugin(0, echo);
    f.fx.togglePlugin(0, echo.path);
    f.fx.setChannelId(0, 4);
    await f.actions('track', 0).handleTogglePlugin(echo.path);
    expect(f.commands()).toEqual(['set_channel_plugin_enabled', 'load_channel_plugin']);
    expect(f.fx.getPlugins(0)[0].enabled).toBe(true);
    expect(logged).toEqual([]);
  });

  it('ignores a second press on an entry while its command runs', async () => {
    let release: () => void = () => {};
    const f = fixture({ set_channel_plugin_enabled: () => new Promise<void>((r) => (release = r)) });
    f.fx.addPlugin(0, echo);
    f.fx.setChannelId(0, 4);
    const first = f.actions('track', 0).handleTogglePlugin(echo.path);
    expect(f.actions('track', 0).isBusy(echo.path)).toBe(true);
    await f.actions('track', 0).handleTogglePlugin(echo.path);
    release();
    await first;
    expect(f.commands()).toEqual(['set_channel_plugin_enabled']);
    expect(f.fx.getPlugins(0)[0].enabled).toBe(false);
    expect(f.actions('track', 0).isBusy(echo.path)).toBe(false);
  });
});

describe('chain actions on the live input', () => {
  it('mode "track" without a track index acts on the live input', async () => {
    const f = fixture({ set_instrument_plugin_enabled: ok });
    f.inputChain.push({ ...echo, enabled: true });
    await f.actions('track', null).handleTogglePlugin(echo.path);
    expect(f.calls).toEqual([['set_instrument_plugin_enabled', { path: echo.path, enabled: false }]]);
    expect(f.inputChain[0].enabled).toBe(false);
  });

  it('a failed remove keeps the entry in the setting', async () => {
    const f = fixture({ remove_instrument_plugin: refuse('busy') });
    f.inputChain.push({ ...echo, enabled: true });
    await f.actions('instrument', null).handleRemovePlugin(echo.path);
    expect(f.inputChain).toEqual([{ ...echo, enabled: true }]);
    expect(f.userSettings.removeInstrumentPanelPlugin).not.toHaveBeenCalled();
    expect(logged).toEqual([['remove_instrument_plugin failed', 'busy']]);
  });

  it('add opens the dialog aimed at the chain', () => {
    const f = fixture();
    f.actions('track', 2).handleAddPlugin();
    expect([f.vst.pluginScannerOpen, f.vst.pluginAddTargetTrackIndex]).toEqual([true, 2]);
    f.vst.setPluginScannerOpen(false);
    f.actions('instrument', 2).handleAddPlugin();
    expect([f.vst.pluginScannerOpen, f.vst.pluginAddTargetTrackIndex]).toEqual([true, null]);
  });
});

describe('the dialog adds and deletes', () => {
  it.each([
    { name: 'no engine channel', script: {}, commands: [], toasts: [] },
    { name: 'the stream does not start', script: { add_midi_tab_track_channel: ok, ensure_audio_stream_started: refuse('no device') }, commands: ['ensure_audio_stream_started'], toasts: [] },
    {
      name: 'the load fails',
      script: { add_midi_tab_track_channel: ok, ensure_audio_stream_started: ok, load_channel_plugin: refuse('plugin_load_timeout') },
      commands: ['ensure_audio_stream_started', 'load_channel_plugin'],
      toasts: ['could not load Echo'],
    },
  ])('leaves the dialog open and the chain unchanged when $name', async ({ script, commands, toasts }) => {
    const f = fixture(script as Script);
    await addPluginToTarget(f.dialog, 0, echo);
    expect(f.commands()).toEqual(commands);
    expect(f.fx.getPlugins(0)).toEqual([]);
    expect(f.dialog.close).not.toHaveBeenCalled();
    expect(f.toasts).toEqual(toasts);
    if (toasts.length > 0) expect(logged.map((l) => l[0])).toEqual(['[VstModal] load_channel_plugin failed']);
  });

  it('keeps a loaded plug-in on the chain and closes when its editor cannot open', async () => {
    const f = fixture({ add_midi_tab_track_channel: ok, ensure_audio_stream_started: ok, load_channel_plugin: ok, open_channel_plugin_ui: refuse('no editor') });
    await addPluginToTarget(f.dialog, 0, echo);
    expect(f.calls.slice(1)).toEqual([
      ['load_channel_plugin', { channelId: 9, path: echo.path }],
      ['open_channel_plugin_ui', { channelId: 9, path: echo.path, name: 'Echo' }],
    ]);
    expect(f.fx.getPlugins(0)).toEqual([{ ...echo, enabled: true }]);
    expect(f.dialog.close).toHaveBeenCalledOnce();
  });

  it('ignores a second Add of a path whose load still runs', async () => {
    let release: () => void = () => {};
    const f = fixture({ add_midi_tab_track_channel: ok, ensure_audio_stream_started: ok, load_channel_plugin: () => new Promise<void>((r) => (release = r)), open_channel_plugin_ui: ok });
    const first = addPluginToTarget(f.dialog, 0, echo);
    await vi.waitFor(() => expect(f.commands()).toContain('load_channel_plugin'));
    expect(await addPluginToTarget(f.dialog, 0, echo)).toBe(false);
    release();
    await first;
    expect(f.commands().filter((c) => c === 'load_channel_plugin')).toHaveLength(1);
  });

  it('a failed live-input load is reported and leaves the setting alone', async () => {
    const f = fixture({ add_instrument_plugin: refuse('crashed') });
    await addPluginToTarget(f.dialog, null, echo);
    expect(f.inputChain).toEqual([]);
    expect(f.toasts).toEqual(['could not load Echo']);
    expect(f.dialog.close).not.toHaveBeenCalled();
  });

  it('Delete on a track without channel only drops the entry; with one it removes it from the engine first', async () => {
    const f = fixture({ remove_channel_plugin: ok });
    f.fx.addPlugin(0, echo);
    await removePluginFromTarget(f.dialog, 0, echo.path);
    expect(f.calls).toEqual([]);
    f.fx.addPlugin(0, echo);
    f.fx.setChannelId(0, 5);
    await removePluginFromTarget(f.dialog, 0, echo.path);
    expect(f.calls).toEqual([['remove_channel_plugin', { channelId: 5, path: echo.path }]]);
    expect(f.fx.getPlugins(0)).toEqual([]);
  });
});
