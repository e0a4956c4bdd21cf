import { runInAction } from 'mobx';
import { describe, expect, it } from 'vitest';
import { RootStore } from './RootStore';
import { AudioConfigStore, UserSettingsStore } from '../settings';
import { FakeSettingsFiles } from '../settings/testing/FakeSettingsFiles';
import { RecordedBridge } from '../native/testing/RecordedBridge';

const bridge = new RecordedBridge().install();

function rootWith(settings: Record<string, unknown>) {
  const files = new FakeSettingsFiles({ 'user-settings.json': { settings } });
  const root = new RootStore({
    windowKind: 'main',
    userSettings: new UserSettingsStore({ openFile: files.open, applyLanguage: () => {}, storage: () => null }),
    audioConfig: new AudioConfigStore({ openFile: files.open }),
  });
  return { root, files };
}

describe('root store init', () => {
  const recent = { '/scores/a.gp': '2026-12-01T10:00:00.000Z' };
  it.each([
    { name: 'reopens the last project', flags: { openLastProjectOnLaunch: true }, opened: recent, pending: true },
    { name: 'not after an interrupted reopening', flags: { openLastProjectOnLaunch: true, lastProjectLaunchInProgress: true }, opened: recent, pending: false },
    { name: 'not when switched off', flags: { openLastProjectOnLaunch: false }, opened: recent, pending: false },
    { name: 'not without a recent file', flags: { openLastProjectOnLaunch: true }, opened: {}, pending: false },
  ])('$name', async ({ flags, opened, pending }) => {
    const { root } = rootWith({ ...flags, libraryFileLastOpened: opened });
    await root.init();
    expect(root.bootstrap.lastProjectLaunchPending).toBe(pending);
    expect(root.bootstrap.isBootUi).toBe(true);
  });

  it('loads both files, applies the metronome and loop defaults and follows later changes', async () => {
    const { root, files } = rootWith({ metronomeOnByDefault: true, autoLoopSelectedBars: false });
    await root.init();
    expect(files.savesOf('user-settings.json')).toHaveLength(1);
    expect(files.savesOf('audio-config.json')).toEqual([{ settings: { v: 1, device: null, scannedPlugins: [] } }]);
    expect(root.playerBar.isMetronomeActive).toBe(true);
    expect(root.playerBar.isLooping).toBe(false);
    await root.userSettings.setAutoLoopSelectedBars(true);
    expect(root.playerBar.isLooping).toBe(true);
  });

  it('the live input keeps its channel choice in the audio configuration', async () => {
    const { root, files } = rootWith({});
    files.disk.set('audio-config.json', {
      settings: { v: 1, device: { driverName: 'Simulated', inputIndex: 0, inputCount: 2, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 }, scannedPlugins: [] },
    });
    await root.init();
    await root.instrumentInput.persistInputChannelSelection('3', '1');
    expect(files.stored('audio-config.json')).toMatchObject({ device: { inputIndex: 3, inputCount: 1 } });
  });
});

describe('opening a library file', () => {
  it('reads the bytes into a tab once per path and records the path as opened', async () => {
    bridge.reset();
    bridge.on('fs:read_file', (args) => {
      if (args.path === '/lib/missing.gp') throw new Error('path not found');
      return btoa('GP7!');
    });
    const { root } = rootWith({});
    await root.init();
    await root.openLibraryFile('/lib/song.gp', 'song');
    await root.openLibraryFile('/lib/song.gp', 'song');
    await root.openLibraryFile('/lib/missing.gp', 'missing');
    expect(root.projectTabs.tabs.map((t) => [t.label, t.sourcePath, ])).toEqual([['song', '/lib/song.gp']]);
    expect(Object.keys(root.userSettings.settings.libraryFileLastOpened)).toEqual(['/lib/song.gp']);
  });
});

describe('autosave follows the settings and the boot', () => {
  it('restarts its timer when the settings change and offers recovery only once booted', async () => {
    const { root } = rootWith({ autosaveIntervalMinutes: 10 });
    expect(root.autosave.timerIntervalMinutes).toBe(5);
    await root.init();
    expect(root.autosave.timerIntervalMinutes).toBe(10);
    await root.userSettings.setAutoSaveEnabled(false);
    expect(root.autosave.timerIntervalMinutes).toBeNull();
    runInAction(() => {
      root.autosave.hasPendingRecovery = true;
    });
    expect(root.autosave.recoveryModalOpen).toBe(false);
    root.bootstrap.markEngineReady();
    expect(root.autosave.recoveryModalOpen).toBe(true);
  });
});
