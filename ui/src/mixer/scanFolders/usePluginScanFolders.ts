// The extra plug-in scan folders and the rescan-at-start flag, as the preferences edit them.
import { useState } from 'react';
import { dialog } from '/native/plugins.js';
import { prodLog } from '../../native/frontendLog';

export interface ScanFolderSettings {
  readonly settings: { readonly pluginScanDirectories: readonly string[]; readonly rescanOnStartup: boolean };
  setRescanOnStartup(value: boolean): Promise<void>;
  addPluginScanDirectory(path: string): Promise<void>;
  removePluginScanDirectory(path: string): Promise<void>;
}

export interface ScanFolderEnvironment {
  /** The folder dialog; resolves to the chosen path, or anything else when nothing was chosen. */
  pickFolder(title: string): Promise<unknown>;
  title(): string;
}

export interface ScanFolderActions {
  handleRescanOnStartupChange(value: boolean): Promise<void>;
  handleAddSearchPath(): Promise<void>;
  handleRemoveSearchPath(path: string): Promise<void>;
}

/** The three changes, each marking itself busy through `setBusy` while it runs. */
export function scanFolderActions(settings: ScanFolderSettings, env: ScanFolderEnvironment, setBusy: (busy: boolean) => void): ScanFolderActions {
  const busyWhile = async (change: () => Promise<void>, onError: (e: unknown) => void) => {
    setBusy(true);
    try {
      await change();
    } catch (e) {
      onError(e);
    } finally {
      setBusy(false);
    }
  };
  return {
    handleRescanOnStartupChange: (value) =>
      busyWhile(() => settings.setRescanOnStartup(value), (e) => prodLog('setRescanOnStartup failed', e)),
    handleAddSearchPath: async () => {
      let chosen: unknown;
      try {
        chosen = await env.pickFolder(env.title());
      } catch (e) {
        console.error('add plugin scan directory failed', e);
        return;
      }
      if (typeof chosen !== 'string' || chosen === '') return;
      await busyWhile(() => settings.addPluginScanDirectory(chosen), (e) => console.error('add plugin scan directory failed', e));
    },
    handleRemoveSearchPath: (path) =>
      busyWhile(() => settings.removePluginScanDirectory(path), (e) => console.error('remove plugin scan directory failed', e)),
  };
}

const folderDialog = (title: string) => dialog.open({ directory: true, multiple: false, title });

export function usePluginScanFolders(settings: ScanFolderSettings, title: () => string) {
  const [isUpdatingSettings, setBusy] = useState(false);
  const actions = scanFolderActions(settings, { pickFolder: folderDialog, title }, setBusy);
  return {
    pluginScanDirectories: settings.settings.pluginScanDirectories,
    rescanOnStartup: settings.settings.rescanOnStartup,
    isUpdatingSettings,
    ...actions,
  };
}
