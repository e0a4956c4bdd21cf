import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BootstrapStore } from '../boot/BootstrapStore';
import { InstrumentInputStore } from '../../mixer/InstrumentInputStore';
import { VstStore } from '../../mixer/VstStore';
import { frontendLogSettled } from '../../native/frontendLog';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { restoreInstrumentPlugins, runStartup, type StartupOptions } from './runStartup';
import type { SavedAudioDevice, SavedScannedPlugin, StartupStores } from './startupStores';

const bridge = new RecordedBridge().install();
const nextTurn = () => new Promise((r) => setTimeout(r, 0));

const twoDrivers = { drivers: [{ value: '0', label: 'System' }, { value: '1', label: 'Simulated' }] };
const stereoInputs = {
  driver_index: '1',
  inputs: [{ value: '0', label: 'In 1' }, { value: '1', label: 'In 2' }],
  current_input_index: '0',
  current_input_count: '2',
};
const savedDevice: SavedAudioDevice = {
  driverName: 'Simulated', inputIndex: 1, inputCount: 1, outputIndex: 2, outputCount: 2, sampleRate: 48000, bufferSize: 128,
};

interface Fixture {
  stores: StartupStores;
  saved: SavedScannedPlugin[][];
  language: string[];
}

function fixture(over: {
  device?: SavedAudioDevice | null;
  plugins?: Array<{ name: string; path: string; enabled: boolean }>;
  rescan?: boolean;
  scanned?: SavedScannedPlugin[];
} = {}): Fixture {
  const saved: SavedScannedPlugin[][] = [];
  const stores: StartupStores = {
    init: async () => {},
    userSettings: {
      settings: {
        language: 'ru',
        rescanOnStartup: over.rescan ?? false,
        pluginScanDirectories: ['/opt/vst3'],
        instrumentPanelPlugins: over.plugins ?? [],
      },
    },
    audioConfig: {
      getLastAudioDeviceConfig: () => over.device ?? null,
      getScannedPlugins: () => over.scanned ?? [],
      setScannedPlugins: async (list) => {
        saved.push(list);
      },
    },
    vst: new VstStore(),
    instrumentInput: new InstrumentInputStore(),
    bootstrap: new BootstrapStore(),
  };
  return { stores, saved, language: [] };
}

function options(f: Fixture, isMain = true): StartupOptions {
  return {
    isMain,
    applyLanguage: (l) => {
      f.language.push(l);
    },
    getEngineMode: async () => ({ mode: 'auto' }),
    startTransportTelemetryFollower: async () => () => {},
  };
}

async function loggedMessages(): Promise<string[]> {
  await frontendLogSettled();
  return bridge.callsOf('fs:write_text_file').map((c) => JSON.parse(String(c.data)).message);
}

beforeEach(() => {
  bridge.reset();
  bridge.ok('fs:write_text_file', null);
  bridge.on('fs:write_text_file', () => null);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('start-up of the main window', () => {
  it.each([
    {
      name: 'no drivers: no device commands, no choices, saved plug-ins still re-added',
      drivers: { drivers: [] },
      device: savedDevice,
      commands: ['get_audio_drivers_info', 'add_instrument_plugin'],
      apply: [],
      driver: '',
      channel: '',
    },
    {
      name: 'saved driver found: all seven values as text',
      drivers: twoDrivers,
      device: savedDevice,
      commands: ['get_audio_drivers_info', 'set_input_muted', 'apply_audio_driver_config', 'get_audio_driver_details', 'add_instrument_plugin'],
      apply: [{ driverIndex: '1', inputIndex: '1', inputCount: '1', outputIndex: '2', outputCount: '2', sampleRate: '48000', bufferSize: '128' }],
      driver: '1',
      channel: 's:0',
    },
    {
      name: 'saved driver with named devices: the names go along as saved',
      drivers: twoDrivers,
      device: { ...savedDevice, outputDevice: 'USB Audio: Out (hw:2,0)', inputDevice: '' },
      commands: ['get_audio_drivers_info', 'set_input_muted', 'apply_audio_driver_config', 'get_audio_driver_details', 'add_instrument_plugin'],
      apply: [{
        driverIndex: '1', inputIndex: '1', inputCount: '1', outputIndex: '2', outputCount: '2', sampleRate: '48000', bufferSize: '128',
        outputDevice: 'USB Audio: Out (hw:2,0)', inputDevice: '',
      }],
      driver: '1',
      channel: 's:0',
    },
    {
      name: 'saved driver gone: the first driver alone',
      drivers: twoDrivers,
      device: { ...savedDevice, driverName: 'Removed card' },
      commands: ['get_audio_drivers_info', 'set_input_muted', 'apply_audio_driver_config', 'get_audio_driver_details', 'add_instrument_plugin'],
      apply: [{ driverIndex: '0' }],
      driver: '0',
      channel: 's:0',
    },
    {
      name: 'nothing saved: the first driver alone',
      drivers: twoDrivers,
      device: null,
      commands: ['get_audio_drivers_info', 'set_input_muted', 'apply_audio_driver_config', 'get_audio_driver_details', 'add_instrument_plugin'],
      apply: [{ driverIndex: '0' }],
      driver: '0',
      channel: 's:0',
    },
  ])('$name', async ({ drivers, device, commands, apply, driver, channel }) => {
    bridge.ok('get_audio_drivers_info', drivers).ok('set_input_muted', {}).ok('apply_audio_driver_config', {});
    bridge.ok('get_audio_driver_details', stereoInputs).ok('add_instrument_plugin', null);
    const f = fixture({ device, plugins: [{ name: 'Amp', path: '/vst/amp.vst3', enabled: true }] });
    await runStartup(f.stores, options(f));
    expect(bridge.commands().filter((c) => !c.startsWith('fs:'))).toEqual(commands);
    expect(bridge.callsOf('apply_audio_driver_config')).toEqual(apply);
    expect(f.stores.instrumentInput.selectedDriverIndex).toBe(driver);
    expect(f.stores.instrumentInput.inputChannelValue).toBe(channel);
    expect(f.language).toEqual(['ru']);
    expect(f.stores.bootstrap.isReady).toBe(true);
  });

  it('sends the live input as muted and offers its channels with short labels', async () => {
    bridge.ok('get_audio_drivers_info', twoDrivers).ok('set_input_muted', {}).ok('apply_audio_driver_config', {});
    bridge.ok('get_audio_driver_details', { ...stereoInputs, current_input_index: '1', current_input_count: '1' });
    const f = fixture();
    await runStartup(f.stores, options(f));
    expect(bridge.callsOf('set_input_muted')).toEqual([{ muted: true }]);
    expect(bridge.callsOf('get_audio_driver_details')).toEqual([{ driverIndex: '0' }]);
    expect(f.stores.instrumentInput.inputChannelOptions).toEqual([
      { value: 'm:0', label: 'In 1', shortLabel: 'In 1' },
      { value: 's:0', label: 'Stereo (In 1/2)', shortLabel: 'Stereo (In 1/2)' },
      { value: 'm:1', label: 'In 2', shortLabel: 'In 2' },
    ]);
    expect(f.stores.instrumentInput.inputChannelValue).toBe('m:1');
  });

  it('a failed mute or device step is logged and the sequence goes on', async () => {
    bridge.ok('get_audio_drivers_info', twoDrivers).fail('set_input_muted', 'engine refused mute');
    bridge.fail('apply_audio_driver_config', 'device cannot open').ok('get_audio_driver_details', stereoInputs);
    const f = fixture();
    await runStartup(f.stores, options(f));
    expect(await loggedMessages()).toEqual([
      'failed to sync live input mute state to engine',
      'failed to initialize the engine audio stream',
    ]);
    expect(f.stores.instrumentInput.inputChannelValue).toBe('s:0');
    expect(f.stores.bootstrap.isReady).toBe(true);
  });

  it.each([
    { name: 'driver list', failing: 'get_audio_drivers_info', reached: ['get_audio_drivers_info'] },
    {
      name: 'driver details',
      failing: 'get_audio_driver_details',
      reached: ['get_audio_drivers_info', 'set_input_muted', 'apply_audio_driver_config', 'get_audio_driver_details'],
    },
  ])('a failed $name skips the plug-in restore and the rescan, logs and still ends the boot', async ({ failing, reached }) => {
    bridge.ok('get_audio_drivers_info', twoDrivers).ok('set_input_muted', {}).ok('apply_audio_driver_config', {});
    bridge.ok('get_audio_driver_details', stereoInputs).fail(failing, 'engine could not be started');
    const f = fixture({ plugins: [{ name: 'Amp', path: '/vst/amp.vst3', enabled: true }], rescan: true });
    await runStartup(f.stores, options(f));
    expect(bridge.commands().filter((c) => !c.startsWith('fs:'))).toEqual(reached);
    const logged = await frontendLogSettled().then(() => bridge.callsOf('fs:write_text_file').map((c) => JSON.parse(String(c.data))));
    expect(logged.map((l) => l.message)).toEqual(['Failed to initialize root store']);
    expect(logged[0].payload[1].message).toBe('engine could not be started');
    expect(f.stores.bootstrap.isReady).toBe(true);
  });

  it('a saved device the engine no longer has is logged with the engine\'s note, and the boot goes on', async () => {
    const note = 'no output device is named "USB Audio": the default output device "default" plays instead';
    bridge.ok('get_audio_drivers_info', twoDrivers).ok('set_input_muted', {}).ok('apply_audio_driver_config', { notes: [note] });
    bridge.ok('get_audio_driver_details', stereoInputs);
    const f = fixture({ device: { ...savedDevice, outputDevice: 'USB Audio' } });
    await runStartup(f.stores, options(f));
    const logged = await frontendLogSettled().then(() => bridge.callsOf('fs:write_text_file').map((c) => JSON.parse(String(c.data))));
    expect(logged.map((l) => l.payload)).toEqual([['audio device fallback', note]]);
    expect(f.stores.instrumentInput.selectedDriverIndex).toBe('1');
  });

  it('a failing plug-in does not stop the others; a disabled one is added, then disabled', async () => {
    bridge.ok('get_audio_drivers_info', { drivers: [] });
    bridge.on('add_instrument_plugin', (args) => {
      if (args.path === '/vst/broken.vst3') return { status: 'error', error: { code: 'AUD_001', technical_message: 'load failed' } };
      return { status: 'ok', data: null };
    });
    bridge.ok('set_instrument_plugin_enabled', null);
    const f = fixture({
      plugins: [
        { name: 'Broken', path: '/vst/broken.vst3', enabled: false },
        { name: 'Amp', path: '/vst/amp.vst3', enabled: false },
        { name: 'Delay', path: '/vst/delay.vst3', enabled: true },
      ],
    });
    await runStartup(f.stores, options(f));
    expect(bridge.calls.filter((c) => c.command.includes('instrument_plugin'))).toEqual([
      { command: 'add_instrument_plugin', args: { path: '/vst/broken.vst3' } },
      { command: 'add_instrument_plugin', args: { path: '/vst/amp.vst3' } },
      { command: 'set_instrument_plugin_enabled', args: { path: '/vst/amp.vst3', enabled: false } },
      { command: 'add_instrument_plugin', args: { path: '/vst/delay.vst3' } },
    ]);
    expect(await loggedMessages()).toEqual(['failed to restore instrument plugin']);
  });

  it('fills the global plug-in list from the saved scan before any command', async () => {
    bridge.ok('get_audio_drivers_info', { drivers: [] });
    const f = fixture({ scanned: [{ format: 'VST3', identifier: 'id-b', path: '/p/b.vst3', name: 'Bass' }] });
    await runStartup(f.stores, options(f));
    expect(f.stores.vst.getPlugins('global')).toEqual([
      { format: 'VST3', identifier: 'id-b', name: 'Bass', path: '/p/b.vst3', category: 'all' },
    ]);
  });
});

describe('start-up rescan', () => {
  const found = (job: number, plugin: Record<string, string>) => ({ job_id: job, payload: plugin });

  function scanBridge(onStart: () => void, results: unknown[] = []) {
    bridge.ok('get_audio_drivers_info', { drivers: [] }).ok('vst_scan_results', results);
    bridge.on('start_vst_scan', () => {
      onStart();
      return { status: 'ok', data: { accepted: true, job_id: 4 } };
    });
  }

  it('merges found plug-ins and the results once each, ignores other jobs and saves the list', async () => {
    scanBridge(
      () => {
        // Events may reach the page before the reply that names the job.
        bridge.emit('plugin_found', found(4, { format: ' VST3 ', identifier: 'syn', path: '/p/Synth.vst3', name: '' }));
        bridge.emit('plugin_found', found(3, { format: 'VST3', identifier: 'old', path: '/p/old.vst3', name: 'Old' }));
        bridge.emit('plugin_found', found(4, { format: 'VST3', identifier: ' ', path: '/p/blank.vst3', name: 'Blank' }));
        bridge.emit('scan_finished', { job_id: 4, total: 2, unique: 2 });
      },
      [
        { format: 'VST3', identifier: 'syn', path: '/p/SYNTH.vst3', name: 'Synth again' },
        { format: 'VST3', identifier: 'amp', path: '/p/amp.VST3', name: '' },
        { format: 'VST3', identifier: 'idonly', path: '', name: '' },
      ],
    );
    const f = fixture({ rescan: true });
    await runStartup(f.stores, options(f));
    expect(bridge.callsOf('start_vst_scan')).toEqual([{ directories: ['/opt/vst3'], includeDefault: true }]);
    expect(f.saved).toEqual([
      [
        { format: 'VST3', identifier: 'amp', path: '/p/amp.VST3', name: 'amp' },
        { format: 'VST3', identifier: 'idonly', path: '', name: 'idonly' },
        { format: 'VST3', identifier: 'syn', path: '/p/Synth.vst3', name: 'Synth' },
      ],
    ]);
    expect(['plugin_found', 'scan_finished', 'scan_failed', 'scan_cancelled'].some((e) => bridge.isListening(e))).toBe(false);
  });

  it.each(['scan_failed', 'scan_cancelled'])('%s of the job ends the wait', async (end) => {
    scanBridge(() => {});
    const f = fixture({ rescan: true });
    const done = runStartup(f.stores, options(f));
    await vi.waitFor(() => expect(bridge.isListening(end)).toBe(true));
    await vi.waitFor(() => expect(bridge.callsOf('start_vst_scan')).toHaveLength(1));
    // The bridge answers at once: within a turn of the event loop the start has its reply, and an
    // end of the wrong job would have released the boot.
    await nextTurn();
    bridge.emit(end, { job_id: 9 });
    await nextTurn();
    expect(f.stores.bootstrap.isReady).toBe(false);
    bridge.emit(end, { job_id: 4 });
    await done;
    expect(f.stores.bootstrap.isReady).toBe(true);
    expect(f.saved).toHaveLength(1);
  });

  it('a scan that never ends releases the boot after 600 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    scanBridge(() => {});
    const f = fixture({ rescan: true });
    const done = runStartup(f.stores, options(f));
    await vi.waitFor(() => expect(bridge.callsOf('start_vst_scan')).toHaveLength(1));
    await vi.advanceTimersByTimeAsync(599_000);
    expect(f.stores.bootstrap.isReady).toBe(false);
    await vi.advanceTimersByTimeAsync(1_000);
    await done;
    expect(f.stores.bootstrap.isReady).toBe(true);
    expect(bridge.commands()).toContain('vst_scan_results');
  });

  it('a refused scan skips the results and the save', async () => {
    bridge.ok('get_audio_drivers_info', { drivers: [] }).ok('start_vst_scan', { accepted: false });
    const f = fixture({ rescan: true });
    await runStartup(f.stores, options(f));
    expect(bridge.commands()).not.toContain('vst_scan_results');
    expect(f.saved).toEqual([]);
    expect(f.stores.bootstrap.isReady).toBe(true);
  });
});

describe('start-up of other windows', () => {
  it('loads the settings and the language but sends no engine command', async () => {
    const f = fixture({ rescan: true, plugins: [{ name: 'Amp', path: '/vst/amp.vst3', enabled: true }] });
    await runStartup(f.stores, options(f, false));
    expect(bridge.commands().filter((c) => !c.startsWith('fs:'))).toEqual([]);
    expect(f.language).toEqual(['ru']);
    expect(f.stores.bootstrap.isReady).toBe(true);
  });

  it('a failing settings load is logged and the boot still ends', async () => {
    const f = fixture();
    f.stores.init = async () => {
      throw new Error('Command store:load not allowed by ACL');
    };
    await runStartup(f.stores, options(f, false));
    expect(await loggedMessages()).toEqual(['Failed to initialize root store']);
    expect(f.language).toEqual([]);
    expect(f.stores.bootstrap.isReady).toBe(true);
  });
});

describe('the live input chain on a new engine', () => {
  it('goes back in order, a switched-off entry switched off again, without the plug-in that ended the old engine', async () => {
    bridge.ok('add_instrument_plugin', null).ok('set_instrument_plugin_enabled', null);
    const f = fixture({
      plugins: [
        { name: 'Amp', path: '/vst/amp.vst3', enabled: true },
        { name: 'Crashy', path: '/vst/crashy.vst3', enabled: true },
        { name: 'Delay', path: '/vst/delay.vst3', enabled: false },
      ],
    });
    await restoreInstrumentPlugins(f.stores, (p) => p.path === '/vst/crashy.vst3');
    expect(bridge.calls.filter((c) => !c.command.startsWith('fs:')).map((c) => [c.command, c.args.path, c.args.enabled])).toEqual([
      ['add_instrument_plugin', '/vst/amp.vst3', undefined],
      ['add_instrument_plugin', '/vst/delay.vst3', undefined],
      ['set_instrument_plugin_enabled', '/vst/delay.vst3', false],
    ]);
  });
});
