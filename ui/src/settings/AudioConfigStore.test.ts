import { describe, expect, it } from 'vitest';
import { AudioConfigStore } from './AudioConfigStore';
import { FakeSettingsFiles } from './testing/FakeSettingsFiles';

const FILE = 'audio-config.json';
const device = { driverName: 'Sim', inputIndex: 0, inputCount: 2, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 };
const plugin = { format: 'VST3', identifier: 'amp', path: '/p/amp.vst3', name: 'Amp' };

function setup(stored?: unknown) {
  const files = new FakeSettingsFiles(stored === undefined ? {} : { [FILE]: { settings: stored } });
  return { files, store: new AudioConfigStore({ openFile: files.open }) };
}

async function loaded(stored?: unknown) {
  const s = setup(stored);
  await s.store.init();
  s.files.saves.length = 0;
  return s;
}

describe('the first load', () => {
  it.each<[string, unknown, unknown]>([
    ['no file', undefined, { v: 1, device: null, scannedPlugins: [] }],
    ['another version', { v: 2, device, scannedPlugins: [plugin] }, { v: 1, device: null, scannedPlugins: [] }],
    ['a value of another kind', 'audio', { v: 1, device: null, scannedPlugins: [] }],
    ['a padded device without rate or size',
      { v: 1, device: { driverName: '  Sim ', inputIndex: -3, inputCount: 6, outputIndex: 4, outputCount: 8 }, scannedPlugins: [] },
      { v: 1, device: { ...device, outputIndex: 4 }, scannedPlugins: [] }],
    ['duplicate plug-ins',
      { v: 1, device: null, scannedPlugins: [plugin, { ...plugin, path: '/P/AMP.vst3', name: 'Dup' }, { name: 'x' }] },
      { v: 1, device: null, scannedPlugins: [plugin] }],
  ])('writes %s back normalised, once', async (_label, stored, written) => {
    const { store, files } = setup(stored);
    await store.init();
    expect(files.savesOf(FILE)).toEqual([{ settings: written }]);
    expect(store.isInitialized).toBe(true);
  });

  it('shares one load and tries again after a failure', async () => {
    const { store, files } = setup();
    files.openError = new Error('denied');
    await expect(Promise.all([store.init(), store.init()])).rejects.toThrow('denied');
    expect(files.openCount).toBe(1);
    files.openError = null;
    await store.init();
    expect(files.openCount).toBe(2);
  });

  it('refuses to write before a file is open', async () => {
    const { store } = setup();
    await expect(store.persistConfig()).rejects.toThrow('Audio config store is not initialized');
    await expect(store.mergeAndPersist((c) => c)).rejects.toThrow('Audio config store is not initialized');
  });
});

describe('the device', () => {
  it('keeps a mono output at the channel chosen, also after a restart', async () => {
    const { store, files } = await loaded();
    await store.setLastAudioDeviceConfig({ ...device, outputIndex: 3, outputCount: 1 });
    expect(files.stored(FILE)).toMatchObject({ device: { outputIndex: 3, outputCount: 1 } });
    const restarted = new AudioConfigStore({ openFile: files.open });
    await restarted.init();
    expect(restarted.getLastAudioDeviceConfig()).toEqual({ ...device, outputIndex: 3, outputCount: 1 });
  });

  it.each<[string, unknown]>([
    ['null', null],
    ['a device without a driver', { ...device, driverName: ' ' }],
  ])('is cleared by %s', async (_label, next) => {
    const { store, files } = await loaded({ v: 1, device, scannedPlugins: [] });
    await store.setLastAudioDeviceConfig(next);
    expect(files.stored(FILE)).toMatchObject({ device: null });
    expect(store.getLastAudioDeviceConfig()).toBeNull();
  });

  it('is cleared on request', async () => {
    const { store, files } = await loaded({ v: 1, device, scannedPlugins: [plugin] });
    await store.clearLastAudioDeviceConfig();
    expect(files.stored(FILE)).toEqual({ v: 1, device: null, scannedPlugins: [plugin] });
  });

  it('hands out copies', async () => {
    const { store } = await loaded({ v: 1, device, scannedPlugins: [plugin] });
    store.getLastAudioDeviceConfig()!.driverName = 'changed';
    store.getScannedPlugins()[0].name = 'changed';
    expect(store.config.device?.driverName).toBe('Sim');
    expect(store.config.scannedPlugins[0].name).toBe('Amp');
  });
});

describe('the input selection', () => {
  it.each<[string, unknown, [number, number], unknown]>([
    ['channel 3, mono, no device', null, [3, 1], null],
    ['channel 3, mono', device, [3, 1], { ...device, inputIndex: 3, inputCount: 1 }],
    ['a pair from channel 4', device, [4, 2], { ...device, inputIndex: 4, inputCount: 2 }],
    ['out-of-range values', device, [-2, 9], { ...device, inputIndex: 0, inputCount: 2 }],
  ])('%s', async (_label, stored, [index, count], expected) => {
    const { store, files } = await loaded({ v: 1, device: stored, scannedPlugins: [] });
    await store.setLastInputChannelSelection(index, count);
    expect(files.savesOf(FILE)).toHaveLength(1);
    expect(files.stored(FILE)).toMatchObject({ device: expected });
  });

  it('works as a plain function', async () => {
    const { store, files } = await loaded({ v: 1, device, scannedPlugins: [] });
    const persist = store.setLastInputChannelSelection;
    await persist(1, 1);
    expect(files.stored(FILE)).toMatchObject({ device: { inputIndex: 1, inputCount: 1 } });
  });
});

describe('changes apply to what the file holds now', () => {
  it('keeps a device another writer stored after the load', async () => {
    const { store, files } = await loaded();
    files.handles.get(FILE)!.settings = { v: 1, device, scannedPlugins: [] };
    await store.setScannedPlugins([plugin, { ...plugin, name: 'Dup' }, 'junk']);
    expect(files.stored(FILE)).toEqual({ v: 1, device, scannedPlugins: [plugin] });
    expect(store.getLastAudioDeviceConfig()).toEqual(device);
    expect(store.getScannedPlugins()).toEqual([plugin]);
  });
});
