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

  it('a track without channel changes only the list', async () => {
    const f = fixture();
    f.fx.addPlugin(1, echo);
    f.undoRedo.undo();
    await chainRestoresSettled();
    expect(bridge.calls).toEqual([]);
    expect(f.fx.getPlugins(1)).toEqual([]);
  });
});
