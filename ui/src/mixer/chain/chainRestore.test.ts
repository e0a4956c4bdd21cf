import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { recorderOver } from '../../app/undo/testing/partialRoot';
import { TrackFxPanelStore } from '../TrackFxPanelStore';
import { chainRestoresSettled } from './chainRestore';

const bridge = new RecordedBridge().install();
const echo = { name: 'Echo', path: '/p/Echo.vst3' };
const synth = { name: 'Synth', path: '/p/Synth.vst3' };

function fixture() {
  const fx = new TrackFxPanelStore();
  fx.attachProjectTabs({ activeTabId: 'tab-1' });
  const { recorder, undoRedo } = recorderOver(() => ({ trackFxPanel: fx }));
  fx.attachUndoRecorder(recorder);
  fx.setChannelId(0, 3);
  return { fx, undoRedo };
}

const sent = () => bridge.calls.filter((c) => !c.command.startsWith('fs:')).map((c) => [c.command, c.args]);

beforeEach(() => {
  bridge.reset();
  for (const command of ['load_channel_plugin', 'remove_channel_plugin', 'set_channel_plugin_enabled']) bridge.ok(command, {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('undo and redo of a chain step', () => {
  it('remove, load and power commands bring the channel to the restored chain', async () => {
    const f = fixture();
    f.fx.addPlugin(0, echo);
    f.fx.addPlugin(0, synth);
    f.fx.togglePlugin(0, synth.path);

    f.undoRedo.undo(); // Synth on again
    f.undoRedo.undo(); // Synth gone
    await chainRestoresSettled();
    expect(sent()).toEqual([
      ['set_channel_plugin_enabled', { channelId: 3, path: synth.path, enabled: true }],
      ['remove_channel_plugin', { channelId: 3, path: synth.path }],
    ]);
    bridge.reset();
    for (const command of ['load_channel_plugin', 'set_channel_plugin_enabled']) bridge.ok(command, {});
    f.undoRedo.redo(); // Synth back, enabled
    await chainRestoresSettled();
    expect(sent()).toEqual([['load_channel_plugin', { channelId: 3, path: synth.path }]]);
    expect(f.fx.getPlugins(0).map((p) => p.name)).toEqual(['Echo', 'Synth']);
  });

  it('switching on a plug-in the channel never loaded loads it', async () => {
    const f = fixture();
    f.fx.addPlugin(0, echo);
    f.fx.togglePlugin(0, echo.path);
    bridge.fail('set_channel_plugin_enabled', 'Plugin is not loaded on this channel', 'VST_404');
    f.undoRedo.undo(); // back on
    await chainRestoresSettled();
    expect(bridge.commands().filter((c) => !c.startsWith('fs:'))).toEqual(['set_channel_plugin_enabled', 'load_channel_plugin']);
    expect(bridge.callsOf('load_channel_plugin')).toEqual([{ channelId: 3, path: echo.path }]);
  });

  it('two classes of one module are two entries: undo and a switch-on name the class, and a load takes its own settings', async () => {
    const f = fixture();
    const again = { name: 'AGain VST3', path: '/p/again.vst3', classId: '84E8DE5F92554F5396FAE4133C935A18' };
    const side = { name: 'AGain SideChain VST3', path: '/p/again.vst3', classId: '41347FD6FED64094AFBB12B7DBA1D441' };
    const sideState = { componentState: 'c2lkZQ==', controllerState: 'Y3RsLXNpZGU=' };
    f.fx.addPlugin(0, again);
    f.fx.addPlugin(0, side);
    f.fx.keepPluginState('tab-1:0', again, { componentState: 'YWdhaW4=', controllerState: '' });
    f.fx.keepPluginState('tab-1:0', side, sideState);
    expect(f.fx.getPlugins(0).map((p) => [p.name, p.state?.componentState])).toEqual([
      ['AGain VST3', 'YWdhaW4='],
      ['AGain SideChain VST3', 'c2lkZQ=='],
    ]);
    f.fx.togglePlugin(0, side);
    expect(f.fx.getPlugins(0).map((p) => p.enabled)).toEqual([true, false]);

    // Back on, on a channel that never loaded it: it is loaded with its class and its settings.
    bridge.fail('set_channel_plugin_enabled', 'Plugin is not loaded on this channel', 'VST_404');
    f.undoRedo.undo();
    await chainRestoresSettled();
    expect(bridge.callsOf('set_channel_plugin_enabled')).toEqual([{ channelId: 3, path: side.path, classId: side.classId, enabled: true }]);
    expect(bridge.callsOf('load_channel_plugin')).toEqual([{ channelId: 3, path: side.path, classId: side.classId, ...sideState }]);

    bridge.reset();
    bridge.ok('remove_channel_plugin', {});
    f.undoRedo.undo(); // the side-chain class's Add
    await chainRestoresSettled();
    expect(sent()).toEqual([['remove_channel_plugin', { channelId: 3, path: side.path, classId: side.classId }]]);
    expect(f.fx.getPlugins(0).map((p) => p.name)).toEqual(['AGain VST3']);
  });

  it('a track without channel changes only the list', async () => {
    const f = fixture();
    f.fx.addPlugin(1, echo);
    f.undoRedo.undo();
    await chainRestoresSettled();
    expect(bridge.calls).toEqual([]);
    expect(f.fx.getPlugins(1)).toEqual([]);
  });
});
