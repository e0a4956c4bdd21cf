import { beforeEach, describe, expect, it } from 'vitest';
import { RootStore } from '../RootStore';
import { RecordedBridge } from '../../native/testing/RecordedBridge';

const bridge = new RecordedBridge().install();
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('live input actions from a floating window', () => {
  beforeEach(() => {
    bridge.reset();
    bridge.ok('set_input_muted', null).ok('set_instrument_input_gain', null).ok('apply_audio_driver_config', null);
  });

  it('are applied in the main window, the mute and channel without an undo entry', async () => {
    const root = new RootStore({ windowKind: 'main' });
    const mixer = root.getFloatingPanelController('mixerPanel');
    mixer?.handleAction('toggleInputMute', {});
    mixer?.handleAction('setInputChannelValue', { value: 'm:1' });
    await settle();
    expect([root.instrumentInput.inputMuted, root.instrumentInput.inputChannelValue, root.undoRedo.canUndo]).toEqual([false, 'm:1', false]);
    mixer?.handleAction('toggleInputSourceActive', {});
    expect([root.instrumentInput.inputSourceActive, root.pluginChainUi.host]).toEqual([true, 'mixer']);
    root.pluginChainUi.setHost('mixer');
    root.getFloatingPanelController('trackListPanel')?.handleAction('toggleInputSourceActive', {});
    expect([root.instrumentInput.inputSourceActive, root.pluginChainUi.host]).toEqual([false, 'mixer']);
    root.getFloatingPanelController('playerPanel')?.handleAction('toggleInputSourceActive', {});
    expect(root.pluginChainUi.host).toBe('trackList');
    root.getFloatingPanelController('playerPanel')?.handleAction('setInstrumentVolumeDb', { value: -12, recordUndo: true });
    await settle();
    expect(root.instrumentInput.instrumentVolumeDb).toBe(-12);
  });
});
