import { describe, expect, it, vi } from 'vitest';
import { scanFolderActions, type ScanFolderSettings } from './usePluginScanFolders';

function fixture(chosen: unknown, failing: Partial<Record<keyof ScanFolderSettings, boolean>> = {}) {
  const busy: boolean[] = [];
  const folders: string[] = ['/a'];
  const settings: ScanFolderSettings = {
    settings: { pluginScanDirectories: folders, rescanOnStartup: false },
    setRescanOnStartup: vi.fn(async () => {
      if (failing.setRescanOnStartup) throw new Error('disk full');
    }),
    addPluginScanDirectory: vi.fn(async (path: string) => {
      if (failing.addPluginScanDirectory) throw new Error('disk full');
      folders.push(path);
    }),
    removePluginScanDirectory: vi.fn(async () => {}),
  };
  const pickFolder = vi.fn(async () => chosen);
  const actions = scanFolderActions(settings, { pickFolder, title: () => 'Select plugin directory' }, (b) => busy.push(b));
  return { actions, settings, busy, folders, pickFolder };
}

describe('scan folder changes', () => {
  it.each([null, '', 42])('a cancelled folder dialog (%s) neither sets busy nor changes the list', async (chosen) => {
    const f = fixture(chosen);
    await f.actions.handleAddSearchPath();
    expect(f.pickFolder).toHaveBeenCalledWith('Select plugin directory');
    expect(f.busy).toEqual([]);
    expect(f.settings.addPluginScanDirectory).not.toHaveBeenCalled();
  });

  it('a chosen folder is added while busy', async () => {
    const f = fixture('/b');
    await f.actions.handleAddSearchPath();
    expect(f.folders).toEqual(['/a', '/b']);
    expect(f.busy).toEqual([true, false]);
  });

  it.each([
    { change: 'flag', run: (a: ReturnType<typeof fixture>['actions']) => a.handleRescanOnStartupChange(true), failing: { setRescanOnStartup: true } },
    { change: 'folder', run: (a: ReturnType<typeof fixture>['actions']) => a.handleAddSearchPath(), failing: { addPluginScanDirectory: true } },
  ])('a failed $change change is logged and the busy state ends', async ({ run, failing }) => {
    const f = fixture('/b', failing);
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(run(f.actions)).resolves.toBeUndefined();
    expect(f.busy).toEqual([true, false]);
    expect(log.mock.calls.length + error.mock.calls.length).toBe(1);
    vi.restoreAllMocks();
  });
});
