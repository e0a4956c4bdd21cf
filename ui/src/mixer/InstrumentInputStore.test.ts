import { beforeEach, describe, expect, it } from 'vitest';
import { UndoRedoStore } from '../app/undo/UndoRedoStore';
import { UndoRedoRecorder } from '../app/undo/UndoRedoRecorder';
import { RecordedBridge } from '../native/testing/RecordedBridge';
import { InstrumentInputStore } from './InstrumentInputStore';
import { dbToGain } from './volumeMapping';

const bridge = new RecordedBridge().install();
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function makeStore() {
  const undoRedo = new UndoRedoStore();
  const store = new InstrumentInputStore();
  store.attachUndoRecorder(new UndoRedoRecorder(undoRedo, () => null));
  const persisted: Array<[number, number]> = [];
  store.attachInputSelectionPersister((i, n) => {
    persisted.push([i, n]);
  });
  return { store, undoRedo, persisted };
}

const options = [
  { value: 'm:0', label: 'In 1', shortLabel: 'In 1' },
  { value: 's:0', label: 'Stereo (In 1/2)', shortLabel: 'St 1/2' },
  { value: 'm:1', label: 'In 2', shortLabel: 'In 2' },
];

describe('live input store', () => {
  beforeEach(() => {
    bridge.reset();
    bridge.ok('set_input_muted', null).ok('set_instrument_input_gain', null).ok('apply_audio_driver_config', null);
  });

  it('flips the mute only once the engine took it, and undo sends the old state again', async () => {
    const { store, undoRedo } = makeStore();
    bridge.fail('set_input_muted', 'engine down');
    await store.toggleInputMute();
    expect([store.inputMuted, undoRedo.canUndo]).toEqual([true, false]);

    bridge.ok('set_input_muted', null);
    await store.toggleInputMute();
    expect(store.inputMuted).toBe(false);
    expect(bridge.callsOf('set_input_muted').at(-1)).toEqual({ muted: false });
    undoRedo.undo();
    expect(store.inputMuted).toBe(true);
    await settle();
    expect(bridge.callsOf('set_input_muted').at(-1)).toEqual({ muted: true });
  });

  it('applies a channel through the driver and persists it; without a driver only stores it', async () => {
    const { store, persisted } = makeStore();
    store.setInputChannelOptions(options, 'm:0');
    await store.setInputChannelValue('s:0');
    expect(store.inputChannelValue).toBe('s:0');
    expect(bridge.callsOf('apply_audio_driver_config')).toEqual([]);

    store.setSelectedDriverIndex('1');
    await store.setInputChannelValue('m:1');
    expect(bridge.callsOf('apply_audio_driver_config')).toEqual([{ driverIndex: '1', inputIndex: '1', inputCount: '1' }]);
    expect([store.inputChannelValue, persisted]).toEqual(['m:1', [[1, 1]]]);

    bridge.fail('apply_audio_driver_config', 'busy');
    await store.setInputChannelValue('s:0');
    expect(store.inputChannelValue).toBe('m:1');
  });

  it('a volume drag and its commit leave one undo entry; a refused gain is put back', async () => {
    const { store, undoRedo } = makeStore();
    await store.setInstrumentVolumeDb(-3, { recordUndo: false });
    await store.setInstrumentVolumeDb(-6, { recordUndo: false });
    await store.setInstrumentVolumeDb(-6);
    expect(store.instrumentVolumeDb).toBe(-6);
    expect(bridge.callsOf('set_instrument_input_gain').at(-1)).toEqual({ gain: dbToGain(-6) });
    undoRedo.undo();
    expect([store.instrumentVolumeDb, undoRedo.canUndo]).toEqual([0, false]);
    await settle();
    expect(bridge.callsOf('set_instrument_input_gain').at(-1)).toEqual({ gain: 1 });

    bridge.fail('set_instrument_input_gain', 'no engine');
    await store.setInstrumentVolumeDb(4);
    expect(store.instrumentVolumeDb).toBe(0);
  });

  it('keeps the current choice when new options still offer it, else takes the first', () => {
    const { store } = makeStore();
    store.setInputChannelOptions(options, 'm:1');
    store.setInputChannelOptions(options.slice(0, 2));
    expect(store.inputChannelValue).toBe('m:0');
    store.setInputChannelOptions(options, 's:0');
    store.setInputChannelOptions(options);
    expect(store.inputChannelValue).toBe('s:0');
    expect([store.getInputChannelShortLabel('s:0'), store.getInputChannelLabel('x')]).toEqual(['St 1/2', 'x']);
  });

  it('sends the user actions of a floating window to the main window and changes nothing here', async () => {
    const { store } = makeStore();
    const sent: Array<[string, unknown]> = [];
    store.setRemoteActionDispatcher((action, payload) => sent.push([action, payload]));
    await store.toggleInputMute();
    await store.setInputChannelValue('m:1');
    await store.setInstrumentVolumeDb(-2, { recordUndo: false });
    store.toggleInputSourceActive();
    expect(sent.map(([a]) => a)).toEqual(['toggleInputMute', 'setInputChannelValue', 'setInstrumentVolumeDb', 'toggleInputSourceActive']);
    expect([store.inputMuted, store.inputChannelValue, store.instrumentVolumeDb, store.inputSourceActive]).toEqual([true, '', 0, false]);
    expect(bridge.commands()).toEqual([]);
  });
});
