// The start-up sequence of every window: settings and language first; in the main window
// then the audio engine (its first request starts it), the live input, the saved live-input
// plug-ins and, when the user asked for it, a plug-in rescan. Failures never stop the boot,
// but they go to the frontend log so that a failed engine or device start leaves a trace.
import { pluginArgs } from '../../mixer/chain/pluginRef';
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import { buildInputChannelOptions, type ChannelEntry } from '../../mixer/channelOptions';
import { globalPluginListId } from '../../mixer/VstStore';
import { startupScanWaitMs } from './startupLimits';
import { runStartupRescan } from './startupScan';
import type { StartupStores } from './startupStores';

export interface StartupOptions {
  isMain: boolean;
  applyLanguage(language: string): unknown;
  getEngineMode(): Promise<unknown>;
  startTransportTelemetryFollower(): Promise<unknown>;
  scanWaitMs?: number;
}

interface DriverDetails {
  inputs?: ChannelEntry[];
  current_input_index?: string;
  current_input_count?: string;
}

async function openAudioDriver(stores: StartupStores): Promise<void> {
  const info = await invokeCommand<{ drivers?: ChannelEntry[] }>('get_audio_drivers_info');
  const drivers = Array.isArray(info?.drivers) ? info.drivers : [];
  const device = stores.audioConfig.getLastAudioDeviceConfig();
  const saved = device ? drivers.find((d) => d.label === device.driverName) : undefined;
  const chosen = saved?.value ?? drivers[0]?.value ?? '';
  const input = stores.instrumentInput;
  input.setSelectedDriverIndex(chosen);
  if (chosen === '') {
    input.setInputChannelOptions([], '');
    return;
  }
  try {
    await invokeCommand('set_input_muted', { muted: input.inputMuted });
  } catch (e) {
    prodLog('failed to sync live input mute state to engine', e);
  }
  const config =
    saved && device
      ? {
          driverIndex: chosen,
          inputIndex: String(device.inputIndex),
          inputCount: String(device.inputCount),
          outputIndex: String(device.outputIndex),
          outputCount: String(device.outputCount),
          sampleRate: String(device.sampleRate),
          bufferSize: String(device.bufferSize),
          ...(device.outputDevice !== undefined ? { outputDevice: device.outputDevice } : {}),
          ...(device.inputDevice !== undefined ? { inputDevice: device.inputDevice } : {}),
        }
      : { driverIndex: chosen };
  try {
    const applied = await invokeCommand<{ notes?: unknown }>('apply_audio_driver_config', config);
    // A saved device that is gone: the engine plays on the default one, and the trace says why.
    if (Array.isArray(applied?.notes)) for (const note of applied.notes) prodLog('audio device fallback', note);
  } catch (e) {
    prodLog('failed to initialize the engine audio stream', e);
  }
  const details = await invokeCommand<DriverDetails>('get_audio_driver_details', { driverIndex: chosen });
  const options = buildInputChannelOptions(Array.isArray(details?.inputs) ? details.inputs : []).map((o) => ({
    ...o,
    shortLabel: o.label,
  }));
  const wanted = `${details?.current_input_count === '2' ? 's:' : 'm:'}${details?.current_input_index ?? ''}`;
  input.setInputChannelOptions(options, options.some((o) => o.value === wanted) ? wanted : (options[0]?.value ?? ''));
}

/**
 * Loads the live input's chain into the engine: at start-up, and onto a new engine that replaced
 * one that ended. `skip` leaves out the plug-in that ended the old engine.
 */
export async function restoreInstrumentPlugins(
  stores: Pick<StartupStores, 'userSettings'>,
  skip: (plugin: { path: string; classId?: string }) => boolean = () => false,
): Promise<void> {
  for (const plugin of stores.userSettings.settings.instrumentPanelPlugins) {
    if (skip(plugin)) {
      prodLog('instrument plugin not restored: it ended the audio engine', plugin.path);
      continue;
    }
    try {
      // The class the entry was added with; an entry stored without one loads the module's default class.
      await invokeCommand('add_instrument_plugin', pluginArgs(plugin));
      if (!plugin.enabled) await invokeCommand('set_instrument_plugin_enabled', { ...pluginArgs(plugin), enabled: false });
    } catch (e) {
      prodLog('failed to restore instrument plugin', plugin.path, e);
    }
  }
}

/** Runs the whole sequence; never fails, and marks the boot as ended in every case. */
export async function runStartup(stores: StartupStores, options: StartupOptions): Promise<void> {
  void options.getEngineMode().catch(() => undefined);
  void options.startTransportTelemetryFollower().catch((e) => prodLog('failed to start engine transport follower', e));
  try {
    await stores.init();
    await options.applyLanguage(stores.userSettings.settings.language);
    const scanned = stores.audioConfig.getScannedPlugins();
    if (scanned.length > 0) {
      stores.vst.setPlugins(
        globalPluginListId,
        scanned.map((plugin) => ({ ...plugin, category: 'all' })),
      );
    }
    if (options.isMain) {
      await openAudioDriver(stores);
      await restoreInstrumentPlugins(stores);
      if (stores.userSettings.settings.rescanOnStartup) await runStartupRescan(stores, options.scanWaitMs ?? startupScanWaitMs);
    }
  } catch (e) {
    prodLog('Failed to initialize root store', e);
  } finally {
    stores.bootstrap.markEngineReady();
  }
}
