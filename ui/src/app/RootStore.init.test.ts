import { describe, expect, it } from 'vitest';
import { RootStore } from './RootStore';
import { AudioConfigStore, UserSettingsStore } from '../settings';
import { FakeSettingsFiles } from '../settings/testing/FakeSettingsFiles';
import { RecordedBridge } from '../native/testing/RecordedBridge';
import type { WindowKind } from './boot/windowKind';

const bridge = new RecordedBridge().install();

function rootWith(settings: Record<string, unknown>, more: Record<string, Record<string, unknown>> = {}, windowKind: WindowKind = 'main') {
  const files = new FakeSettingsFiles({ 'user-settings.json': { settings }, ...more });
  const root = new RootStore({
    windowKind,
    userSettings: new UserSettingsStore({ openFile: files.open, applyLanguage: () => {}, storage: () => null }),
    audioConfig: new AudioConfigStore({ openFile: files.open }),
    openAutosaveFile: files.open,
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
  const crashed = {
    autosave: {
      version: 1,
      sessionOpen: true,
      drafts: { 'tab-1': { tabId: 'tab-1', label: 'song', sourcePath: null, scoreJson: '{}', viewState: null, savedAt: 1, appBuild: 22 } },
    },
  };

  it('restarts its timer when the settings change and offers recovery only once booted', async () => {
    const { root, files } = rootWith({ autosaveIntervalMinutes: 10 }, { 'autosave.json': crashed });
    expect(root.autosave.timerId).toBeDefined();
    await root.init();
    expect(root.autosave.resolveIntervalMs()).toBe(600_000);
    await root.userSettings.setAutoSaveEnabled(false);
    expect(root.autosave.timerId).toBeUndefined();
    expect(root.autosave.hasPendingRecovery).toBe(true);
    expect(files.stored('autosave.json', 'autosave')).toMatchObject({ sessionOpen: true, drafts: { 'tab-1': { label: 'song' } } });
    expect(root.autosave.isRecoveryModalOpen).toBe(false);
    root.bootstrap.markEngineReady();
    expect(root.autosave.isRecoveryModalOpen).toBe(true);
  });

  // Another window's page holds no tabs: opening the file there would rewrite it with the drafts
  // it found and revive or overwrite what the main window keeps.
  it.each(['floating', 'tuner'] as const)('a %s window neither opens nor writes the autosave file', async (windowKind) => {
    const { root, files } = rootWith({}, { 'autosave.json': crashed }, windowKind);
    await root.init();
    await root.autosave.tick();
    expect(files.handles.has('autosave.json')).toBe(false);
    expect(files.savesOf('autosave.json')).toEqual([]);
    expect(root.autosave.timerId).toBeUndefined();
    expect(root.autosave.hasPendingRecovery).toBe(false);
  });
});
