import { describe, expect, it, vi } from 'vitest';
import { LibraryStore, sortFilesByLastOpened, type LibraryDirectoryReader, type LibraryFileEntry } from './LibraryStore';
import { getRecentOpenedFiles } from '../settings/userSettingsQueries';
import { defaultUserSettings } from '../settings/userSettingsModel';

vi.mock('../native/frontendLog', () => ({ prodLog: vi.fn(), debugLog: vi.fn() }));

type Entry = { name: string; isDirectory: boolean; isFile: boolean };
const file = (name: string): Entry => ({ name, isDirectory: false, isFile: true });
const folder = (name: string): Entry => ({ name, isDirectory: true, isFile: false });

/** A folder tree in memory: folder path -> entries, or an error when it cannot be read. */
function reader(tree: Record<string, Entry[] | Error>, unstatable: string[] = []): LibraryDirectoryReader & { reads: string[] } {
  const reads: string[] = [];
  return {
    reads,
    async readDir(path) {
      reads.push(path);
      const entries = tree[path];
      if (!entries) throw new Error(`no such folder ${path}`);
      if (entries instanceof Error) throw entries;
      return entries;
    },
    async stat(path) {
      if (unstatable.includes(path)) throw new Error('permission denied');
      return { mtime: Date.UTC(2025, 0, 2, 3, 4, 5, 6) };
    },
    join: async (dir, name) => `${dir}/${name}`,
  };
}

const never = { getLibraryFileLastOpened: () => undefined };

describe('listing a folder', () => {
  it('keeps only Guitar Pro files of the folder itself, in any letter case', async () => {
    const store = new LibraryStore(reader({ '/m': [file('a.GP5'), file('b.gpx'), file('c.musicxml'), file('d.txt'), folder('e.gp')] }));
    await store.ensureDirectoryLoaded('/m', never);
    expect(store.filesByDirectory.get('/m')?.map((f) => f.name)).toEqual(['a.GP5', 'b.gpx']);
    expect(store.filesByDirectory.get('/m')?.[0]).toEqual({ name: 'a.GP5', path: '/m/a.GP5', mtime: '2025-01-02T03:04:05.006Z' });
  });

  it('lists a file whose metadata cannot be read, without a time', async () => {
    const store = new LibraryStore(reader({ '/m': [file('x.gp')] }, ['/m/x.gp']));
    await store.ensureDirectoryLoaded('/m', never);
    expect(store.filesByDirectory.get('/m')).toEqual([{ name: 'x.gp', path: '/m/x.gp', mtime: null }]);
  });

  it('marks an unreadable folder failed, and reads it again on the next request', async () => {
    const tree: Record<string, Entry[] | Error> = { '/m': new Error('EACCES') };
    const fs = reader(tree);
    const store = new LibraryStore(fs);
    await store.ensureDirectoryLoaded('/m', never);
    expect(store.isDirectoryError('/m')).toBe(true);
    expect(store.isDirectoryLoading('/m')).toBe(false);
    expect(store.filesByDirectory.has('/m')).toBe(false);
    tree['/m'] = [file('now.gp')];
    await store.ensureDirectoryLoaded('/m', never);
    expect(store.isDirectoryError('/m')).toBe(false);
    expect(store.filesByDirectory.get('/m')?.map((f) => f.name)).toEqual(['now.gp']);
  });

  it('never lists a folder twice while it is being listed or once it is listed', async () => {
    const fs = reader({ '/m': [file('a.gp')] });
    const store = new LibraryStore(fs);
    const first = store.ensureDirectoryLoaded('/m', never);
    expect(store.isDirectoryLoading('/m')).toBe(true);
    await store.ensureDirectoryLoaded('/m', never);
    await first;
    await store.ensureDirectoryLoaded('/m', never);
    expect(fs.reads).toEqual(['/m']);
    store.invalidateDirectory('/m');
    await store.ensureDirectoryLoaded('/m', never);
    expect(fs.reads).toEqual(['/m', '/m']);
  });
});

describe('sorting by last opening', () => {
  const entry = (name: string): LibraryFileEntry => ({ name, path: `/m/${name}`, mtime: null });
  const today = new Date().toISOString();

  it.each([
    ['never opened files by name, locale-aware', {}, ['beta.gp', 'Alpha.gp'], ['Alpha.gp', 'beta.gp']],
    ['a file opened today first', { '/m/beta.gp': today }, ['Alpha.gp', 'beta.gp', 'zed.gp'], ['beta.gp', 'Alpha.gp', 'zed.gp']],
    ['an unreadable time counts as never', { '/m/b.gp': 'yesterday-ish', '/m/c.gp': '2020-01-01T00:00:00Z' }, ['a.gp', 'b.gp', 'c.gp'], ['c.gp', 'a.gp', 'b.gp']],
  ])('%s', (_label, opened: Record<string, string>, names, expected) => {
    const sorted = sortFilesByLastOpened(names.map(entry), { getLibraryFileLastOpened: (p) => opened[p] });
    expect(sorted.map((f) => f.name)).toEqual(expected);
  });

  it('resorts a cached listing after an opening', async () => {
    const store = new LibraryStore(reader({ '/m': [file('a.gp'), file('b.gp')] }));
    await store.ensureDirectoryLoaded('/m', never);
    store.resortDirectory('/m', { getLibraryFileLastOpened: (p) => (p === '/m/b.gp' ? today : undefined) });
    expect(store.filesByDirectory.get('/m')?.map((f) => f.name)).toEqual(['b.gp', 'a.gp']);
  });
});

describe('the selected folder', () => {
  it.each([
    ['keeps a folder still listed, in its stored form', '/m/a', ['/b', '\\m\\a'], '\\m\\a'],
    ['counts a trailing separator as another folder', '/a', ['/b', '/a/'], '/b'],
    ['falls back to the first folder', '/gone', ['/b', '/a'], '/b'],
    ['is none without folders', '/a', [], null],
    ['compares paths by case on Linux', '/Music', ['/music', '/x'], '/music'],
  ])('%s', (_label, active, folders, expected) => {
    const store = new LibraryStore(reader({}));
    store.assignActivePath(active);
    store.syncActivePathFromDirectories(folders);
    expect(store.activePath).toBe(expected);
  });

  it('in a floating window sends a selection to the main window and shows its listing from the snapshot', () => {
    const store = new LibraryStore(reader({}));
    const sent: unknown[] = [];
    store.setRemoteActionDispatcher((action, payload) => sent.push([action, payload]));
    store.selectDirectory('/b');
    expect(sent).toEqual([['setActivePath', { path: '/b' }]]);
    store.loadingDirectories.add('/b');
    store.applySnapshot({ activePath: '/b', activeDirectoryFiles: [{ name: 'x.gp', path: '/b/x.gp', mtime: null }] });
    expect(store.activeFiles.map((f) => f.name)).toEqual(['x.gp']);
    expect(store.isDirectoryLoading('/b')).toBe(false);
  });
});

describe('recent files', () => {
  it('never lists catalog tabs or scores that are not Guitar Pro files, even when newest', () => {
    const settings = {
      ...defaultUserSettings(),
      libraryFileLastOpened: {
        'velmor-online://42': '2025-05-05T00:00:00.000Z',
        '/m/song.musicxml': '2025-05-04T00:00:00.000Z',
        '/m/score.capx': '2025-05-03T00:00:00.000Z',
        '/m/old.gp5': '2025-01-01T00:00:00.000Z',
        '/m/new.GPX': '2025-02-01T00:00:00.000Z',
      },
    };
    expect(getRecentOpenedFiles(settings, 13)).toEqual([
      { path: '/m/new.GPX', name: 'new.GPX' },
      { path: '/m/old.gp5', name: 'old.gp5' },
    ]);
  });
});
