// What the start-up sequence reads and changes of a window's root store.
import type { BootstrapStore } from '../boot/BootstrapStore';
import type { InstrumentInputStore } from '../../mixer/InstrumentInputStore';
import type { VstStore } from '../../mixer/VstStore';

export interface SavedAudioDevice {
  driverName: string;
  inputIndex: number;
  inputCount: number;
  outputIndex: number;
  outputCount: number;
  sampleRate: number;
  bufferSize: number;
  /** The devices by name, for a driver with a choice of them; absent: the default device. */
  outputDevice?: string;
  inputDevice?: string;
}

export interface SavedScannedPlugin {
  format: string;
  identifier: string;
  path: string;
  name: string;
}

export interface StartupStores {
  init(): Promise<void>;
  userSettings: {
    settings: {
      language: string;
      rescanOnStartup: boolean;
      pluginScanDirectories: string[];
      instrumentPanelPlugins: Array<{ name: string; path: string; enabled: boolean; classId?: string }>;
    };
  };
  audioConfig: {
    getLastAudioDeviceConfig(): SavedAudioDevice | null;
    getScannedPlugins(): SavedScannedPlugin[];
    setScannedPlugins(list: SavedScannedPlugin[]): Promise<void>;
  };
  vst: VstStore;
  instrumentInput: InstrumentInputStore;
  bootstrap: BootstrapStore;
}
