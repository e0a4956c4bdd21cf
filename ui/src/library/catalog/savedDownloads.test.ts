// Where a downloaded tab is written, and what a downloads folder that cannot be made does.
import { beforeEach, describe, expect, it } from 'vitest';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { DownloadFolderError, saveDownloadedTab } from './savedDownloads';

const bridge = new RecordedBridge().install();
const SYSTEM = '/home/u/Downloads';
const bytes = new Uint8Array([1, 2, 3]).buffer;

beforeEach(() => {
  bridge.reset();
  bridge.on('path:resolve_directory', () => SYSTEM);
  bridge.on('path:join', (a) => (a.paths as string[]).join('/'));
  bridge.on('fs:exists', () => false);
  bridge.on('fs:write_file', () => null);
});

describe('saving a downloaded tab', () => {
  it.each([
    ['no folder set', ''],
    ['the system folder set by name', SYSTEM],
  ])('with %s the desktop makes the system folder and the tab goes into it', async (_name, folder) => {
    expect(await saveDownloadedTab(bytes, 'Song.gp', folder)).toBe(`${SYSTEM}/Song.gp`);
    expect(bridge.callsOf('path:resolve_directory')).toContainEqual({ directory: 'Download', create: true });
    expect(bridge.callsOf('fs:mkdir')).toEqual([]);
  });

  it('a system folder the desktop cannot make fails the download, naming the folder', async () => {
    bridge.on('path:resolve_directory', (a) => {
      if (a.create) throw new Error(`failed to create the downloads folder ${SYSTEM}: Permission denied`);
      return SYSTEM;
    });
    const failure = await saveDownloadedTab(bytes, 'Song.gp', '').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DownloadFolderError);
    expect(failure).toMatchObject({ folder: SYSTEM, message: expect.stringContaining('Permission denied') });
    expect(bridge.callsOf('fs:write_file')).toEqual([]);
  });

  it('a chosen folder that cannot be made is named when the write fails too, and ignored when it does not', async () => {
    bridge.on('fs:mkdir', () => {
      throw new Error('forbidden path: /srv/tabs');
    });
    expect(await saveDownloadedTab(bytes, 'Song.gp', '/srv/tabs')).toBe('/srv/tabs/Song.gp');
    bridge.on('fs:write_file', () => {
      throw new Error('No such file or directory');
    });
    await expect(saveDownloadedTab(bytes, 'Song.gp', '/srv/tabs')).rejects.toMatchObject({ name: 'DownloadFolderError', folder: '/srv/tabs' });
  });
});
