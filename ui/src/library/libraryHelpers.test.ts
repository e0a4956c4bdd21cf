import { describe, expect, it, vi } from 'vitest';
import { computeFolderOverflow } from './folderOverflow';
import { RecentFileRecovery, type RecentEntry } from './recentFileRecovery';
import { isOpenableLibraryPath } from './libraryPanelController';
import { defaultUserSettings } from '../settings/userSettingsModel';
import type { RootStore } from '../app/RootStore';

describe('folder strip overflow', () => {
  it.each([
    ['no folders', [], 200, { overflow: false, visibleCount: 0 }],
    ['tabs that fit, with rounding slack', [100, 100.4], 200, { overflow: false, visibleCount: 2 }],
    ['one tab wider than the strip stays, without a drop-down', [300], 200, { overflow: true, visibleCount: 1 }],
    ['two that do not fit: the second goes into the drop-down', [120, 120], 200, { overflow: true, visibleCount: 1 }],
    ['the drop-down takes its room from the visible tabs', [80, 80, 80], 200, { overflow: true, visibleCount: 2 }],
    ['a collapsed strip measures nothing', [80, 80, 80], 7.9, { overflow: false, visibleCount: 3 }],
  ])('%s', (_label, widths, strip, expected) => {
    expect(computeFolderOverflow(widths, strip)).toEqual(expected);
  });
});

describe('the file-unavailable dialog of a recent file', () => {
  const entry: RecentEntry = { path: '/m/gone.gp', name: 'gone.gp' };

  function setup(opens: boolean[]) {
    const toasts: string[] = [];
    const removed: string[] = [];
    const open = vi.fn(async () => opens.shift() ?? false);
    const recovery = new RecentFileRecovery({
      open,
      removeFromRecent: async (path) => void removed.push(path),
      logRemoveFailure: () => toasts.push('logged'),
      retryToasts: { success: () => toasts.push('imported'), failure: () => toasts.push('failed') },
    });
    return { recovery, toasts, removed, open };
  }

  it('opens for an entry that fails, and a retry that still fails keeps it open with another toast', async () => {
    const { recovery, toasts } = setup([false, false]);
    expect(await recovery.openEntry(entry)).toBe(false);
    expect(recovery.unavailable).toEqual(entry);
    await recovery.tryAgain();
    expect(recovery.unavailable).toEqual(entry);
    expect(recovery.retrying).toBe(false);
    expect(toasts).toEqual(['failed']);
  });

  it('holds the retrying flag while the retry runs and closes on success', async () => {
    let finish: (ok: boolean) => void = () => {};
    const recovery = new RecentFileRecovery({
      open: vi.fn().mockResolvedValueOnce(false).mockImplementationOnce(() => new Promise<boolean>((r) => (finish = r))),
      removeFromRecent: async () => {},
      logRemoveFailure: () => {},
    });
    await recovery.openEntry(entry);
    const retry = recovery.tryAgain();
    expect(recovery.retrying).toBe(true);
    await recovery.tryAgain(); // a second press while retrying does nothing
    finish(true);
    await retry;
    expect(recovery.unavailable).toBeNull();
    expect(recovery.retrying).toBe(false);
  });

  it('removes the entry from the recent files and closes, even when the removal fails', async () => {
    const { recovery, removed } = setup([false]);
    await recovery.openEntry(entry);
    await recovery.remove();
    expect(removed).toEqual(['/m/gone.gp']);
    expect(recovery.unavailable).toBeNull();

    const failing = new RecentFileRecovery({ open: async () => false, removeFromRecent: async () => Promise.reject(new Error('disk full')), logRemoveFailure: vi.fn() });
    await failing.openEntry(entry);
    await failing.remove();
    expect(failing.unavailable).toBeNull();
  });
});

describe('what a floating window may open', () => {
  const root = {
    userSettings: {
      settings: {
        ...defaultUserSettings(),
        libraryDirectories: ['/music/tabs'],
        libraryFileLastOpened: { '/elsewhere/recent.gp': '2025-01-01T00:00:00.000Z' },
        libraryFileFavorites: { '/fav/liked.gp5': '2025-01-01T00:00:00.000Z' },
      },
    },
  } as unknown as Pick<RootStore, 'userSettings'>;

  it.each([
    ['a file in a library folder', '/music/tabs/song.gp', true],
    ['a recent file', '/elsewhere/recent.gp', true],
    ['a favourite', '/fav/liked.gp5', true],
    ['a file below a library folder', '/music/tabs/sub/song.gp', false],
    ['a climb out of a library folder', '/music/tabs/../../etc/passwd', false],
    ['any other file', '/home/user/.ssh/id_rsa', false],
  ])('%s: %s', (_label, path, allowed) => {
    expect(isOpenableLibraryPath(root, path)).toBe(allowed);
  });
});
