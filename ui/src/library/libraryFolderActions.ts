// The panel's folder and file actions. In the main window they change the stores; in a floating
// window they go to the main window, which sends back the result with its next snapshot.
import type { RootStore } from '../app/RootStore';
import { prodLog } from '../native/frontendLog';
import { pickDirectory } from '../score/fileAccess';
import { fileNameOfPath, pathsEqual } from '../score/paths';

type LibraryRoot = Pick<RootStore, 'library' | 'userSettings' | 'openLibraryFile'>;

const storedFolder = (root: LibraryRoot, path: string) => root.userSettings.settings.libraryDirectories.find((d) => pathsEqual(d, path)) ?? path;

async function guarded(line: string, work: () => Promise<void> | void): Promise<void> {
  try {
    await work();
  } catch (e) {
    prodLog(line, e);
  }
}

export function addFolder(root: LibraryRoot): Promise<void> {
  return guarded('library add folder failed', async () => {
    const chosen = await pickDirectory();
    if (!chosen) return;
    const remote = root.library.remoteActionDispatcher;
    if (remote) {
      remote('addLibraryDirectory', { path: chosen });
      root.library.assignActivePath(chosen);
      return;
    }
    await root.userSettings.addLibraryDirectory(chosen);
    const folder = storedFolder(root, chosen);
    root.library.assignActivePath(folder);
    void root.library.ensureDirectoryLoaded(folder, root.userSettings);
  });
}

export function removeFolder(root: LibraryRoot, path: string): Promise<void> {
  return guarded('library remove folder failed', async () => {
    const remote = root.library.remoteActionDispatcher;
    if (remote) return remote('removeLibraryDirectory', { path });
    root.library.invalidateDirectory(path);
    await root.userSettings.removeLibraryDirectory(path);
  });
}

export function closeAllFolders(root: LibraryRoot): Promise<void> {
  return guarded('library close all folders failed', async () => {
    const remote = root.library.remoteActionDispatcher;
    if (remote) return remote('clearLibraryFolders', {});
    await root.userSettings.clearLibraryFolders();
  });
}

export function moveFolderToFront(root: LibraryRoot, path: string): Promise<void> {
  return guarded('library reorder folder failed', async () => {
    const remote = root.library.remoteActionDispatcher;
    if (remote) {
      remote('moveLibraryDirectoryToFront', { path });
      root.library.assignActivePath(path);
      return;
    }
    await root.userSettings.moveLibraryDirectoryToFront(path);
    const folder = storedFolder(root, path);
    root.library.selectDirectory(folder);
    void root.library.ensureDirectoryLoaded(folder, root.userSettings);
  });
}

export function toggleFileFavourite(root: LibraryRoot, path: string, failureLine = 'library favorite toggle failed'): Promise<void> {
  return guarded(failureLine, async () => {
    const remote = root.library.remoteActionDispatcher;
    if (remote) return remote('toggleLibraryFileFavorite', { filePath: path });
    await root.userSettings.toggleLibraryFileFavorite(path);
  });
}

export async function openLocalFile(root: LibraryRoot, path: string, failureLine: string): Promise<void> {
  const remote = root.library.remoteActionDispatcher;
  if (remote) return remote('openFile', { filePath: path, displayName: fileNameOfPath(path) });
  await root.openLibraryFile(path, fileNameOfPath(path), failureLine);
}
