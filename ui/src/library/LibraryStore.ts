// The folder browser of the library: which folder is selected, each folder's cached listing, and
// which folders are being listed or could not be read. Every window has one; only the main
// window lists folders, floating windows show what its snapshots carry.
import { action, computed, makeObservable, observable } from 'mobx';
import { fs } from '/native/plugins.js';
import { prodLog } from '../native/frontendLog';
import { toEpochMillis } from '../native/values';
import { isGuitarProFileName, pathsEqual } from '../score/paths';
import type { RemoteActionDispatcher } from '../app/storeOptions';

export interface LibraryFileEntry {
  name: string;
  path: string;
  mtime: string | null;
}

/** What sorting and listing read of the user settings. */
export interface LastOpenedLookup {
  getLibraryFileLastOpened(path: string): string | null | undefined;
}

/** The main window's library state as floating windows mirror it. */
export interface LibraryPanelSnapshot {
  libraryDirectories: string[];
  libraryFileLastOpened: Record<string, string>;
  libraryFileFavorites?: Record<string, string>;
  catalogDownloads?: Record<string, unknown>;
  activePath: string | null;
  activeDirectoryFiles: LibraryFileEntry[];
}

/** The framework calls a listing makes; tests hand in their own folder. */
export interface LibraryDirectoryReader {
  readDir(folder: string): Promise<Array<{ name: string; isDirectory: boolean; isFile: boolean }>>;
  stat(file: string): Promise<{ mtime: number | null }>;
  join(folder: string, name: string): Promise<string>;
}

const frameworkReader: LibraryDirectoryReader = {
  readDir: (folder) => fs.readDir(folder),
  stat: (file) => fs.stat(file),
  join: async (folder, name) => joinInFolder(folder, name),
};

const nameCollator = new Intl.Collator();

/** Metadata reads of one listing in flight together. */
export const METADATA_READS_AT_ONCE = 32;

async function mapLimited<T, R>(items: readonly T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const at = next++;
      results[at] = await work(items[at]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

// The folder and the name joined with the folder's own separator, as the desktop's path join does.
function joinInFolder(folder: string, name: string): string {
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.endsWith(separator) ? `${folder}${name}` : `${folder}${separator}${name}`;
}

/** Newest opening first; never opened (or unreadable times) last, then by name. */
export function sortFilesByLastOpened(files: readonly LibraryFileEntry[], settings: LastOpenedLookup): LibraryFileEntry[] {
  const opened = new Map(files.map((f) => [f, toEpochMillis(settings.getLibraryFileLastOpened(f.path))]));
  return [...files].sort((a, b) => (opened.get(b) ?? 0) - (opened.get(a) ?? 0) || nameCollator.compare(a.name, b.name));
}

function isoTime(mtime: number | null | undefined): string | null {
  if (typeof mtime !== 'number' || !Number.isFinite(mtime)) return null;
  const date = new Date(mtime);
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

export class LibraryStore {
  activePath: string | null = null;
  downloadedSubTabPulseToken = 0;
  filesByDirectory = new Map<string, LibraryFileEntry[]>();
  loadingDirectories = new Set<string>();
  errorDirectories = new Set<string>();
  remoteActionDispatcher: RemoteActionDispatcher | null = null;

  constructor(private readonly reader: LibraryDirectoryReader = frameworkReader) {
    makeObservable<LibraryStore, 'startListing' | 'finishListing' | 'failListing'>(this, {
      activePath: observable,
      downloadedSubTabPulseToken: observable,
      filesByDirectory: observable.shallow,
      loadingDirectories: observable.shallow,
      errorDirectories: observable.shallow,
      remoteActionDispatcher: observable.ref,
      activeFiles: computed,
      syncActivePathFromDirectories: action.bound,
      selectDirectory: action.bound,
      assignActivePath: action.bound,
      applySnapshot: action.bound,
      invalidateDirectory: action.bound,
      resortDirectory: action.bound,
      pulseDownloadedSubTab: action.bound,
      setRemoteActionDispatcher: action.bound,
      startListing: action,
      finishListing: action,
      failListing: action,
    });
  }

  get activeFiles(): LibraryFileEntry[] {
    if (this.activePath === null) return [];
    return this.filesByDirectory.get(this.activePath) ?? [];
  }

  isDirectoryLoading(path: string | null): boolean {
    return path !== null && this.loadingDirectories.has(path);
  }

  isDirectoryError(path: string | null): boolean {
    return path !== null && this.errorDirectories.has(path);
  }

  syncActivePathFromDirectories(directories: readonly string[]): void {
    if (directories.length === 0) {
      this.activePath = null;
      return;
    }
    const current = this.activePath;
    const match = current !== null ? directories.find((d) => pathsEqual(d, current)) : undefined;
    this.activePath = match ?? directories[0];
  }

  selectDirectory(path: string): void {
    this.activePath = path;
    this.remoteActionDispatcher?.('setActivePath', { path });
  }

  assignActivePath(path: string | null): void {
    this.activePath = path;
  }

  applySnapshot(snapshot: Pick<LibraryPanelSnapshot, 'activePath' | 'activeDirectoryFiles'>): void {
    this.activePath = snapshot.activePath;
    if (snapshot.activePath === null) return;
    this.filesByDirectory.set(snapshot.activePath, [...snapshot.activeDirectoryFiles]);
    this.loadingDirectories.delete(snapshot.activePath);
    this.errorDirectories.delete(snapshot.activePath);
  }

  invalidateDirectory(path: string): void {
    this.filesByDirectory.delete(path);
    this.loadingDirectories.delete(path);
    this.errorDirectories.delete(path);
  }

  resortDirectory(path: string, settings: LastOpenedLookup): void {
    const cached = this.filesByDirectory.get(path);
    if (cached) this.filesByDirectory.set(path, sortFilesByLastOpened(cached, settings));
  }

  /** Lists the folder once; a failed folder is listed again on the next call. Never throws. */
  async ensureDirectoryLoaded(path: string, settings: LastOpenedLookup): Promise<void> {
    if (this.filesByDirectory.has(path) || this.loadingDirectories.has(path)) return;
    this.startListing(path);
    let entries: Awaited<ReturnType<LibraryDirectoryReader['readDir']>>;
    try {
      entries = await this.reader.readDir(path);
    } catch (e) {
      prodLog('library list directory failed', path, e);
      this.failListing(path);
      return;
    }
    let files: LibraryFileEntry[];
    try {
      const scores = entries.filter((entry) => !entry.isDirectory && entry.isFile && isGuitarProFileName(entry.name));
      // Each read is a round trip to the desktop: a few run at once, so that a folder of a
      // thousand files lists in about a second. The listing keeps the folder's order.
      files = await mapLimited(scores, METADATA_READS_AT_ONCE, async (entry) => {
        const filePath = await this.reader.join(path, entry.name);
        let mtime: string | null = null;
        try {
          mtime = isoTime((await this.reader.stat(filePath)).mtime);
        } catch (e) {
          prodLog('library stat file failed', filePath, e);
        }
        return { name: entry.name, path: filePath, mtime };
      });
    } catch (e) {
      prodLog('library list directory failed', path, e);
      this.failListing(path);
      return;
    }
    this.finishListing(path, sortFilesByLastOpened(files, settings));
  }

  pulseDownloadedSubTab(): void {
    this.downloadedSubTabPulseToken += 1;
  }

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteActionDispatcher = dispatcher;
  }

  private startListing(path: string): void {
    this.loadingDirectories.add(path);
    this.errorDirectories.delete(path);
  }

  private finishListing(path: string, files: LibraryFileEntry[]): void {
    this.filesByDirectory.set(path, files);
    this.loadingDirectories.delete(path);
  }

  private failListing(path: string): void {
    this.errorDirectories.add(path);
    this.loadingDirectories.delete(path);
  }
}
