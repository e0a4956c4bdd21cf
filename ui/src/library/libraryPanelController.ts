// The library panel's side of the floating windows: the main window runs the actions a floating
// panel sends and hands out the snapshot it mirrors.
import type { RootStore } from '../app/RootStore';
import type { FloatingPanelController } from '../app/floating/floatingPanelController';
import { isPlainObject, payloadPath, payloadString, type ActionPayload } from '../app/floating/actionPayload';
import { prodLog } from '../native/frontendLog';
import { parentDirectoryOf, pathsEqual } from '../score/paths';
import { downloadOnlineCatalogTab, openOnlineCatalogTab } from './catalog/catalogTabActions';
import type { LibraryFileEntry, LibraryPanelSnapshot } from './LibraryStore';

const folderOf = (payload: ActionPayload): string | undefined => payloadPath(payload) ?? payloadString(payload, 'path');

const tabIdOf = (payload: ActionPayload): string | undefined => {
  const id = isPlainObject(payload) ? payload.tabId : undefined;
  if (typeof id === 'number' && Number.isFinite(id)) return String(id);
  return typeof id === 'string' && id.trim() !== '' ? id : undefined;
};

/**
 * A floating window may only open what the library already shows: a file in one of the library
 * folders, a recent file or a favourite. Any other path it names is refused.
 */
export function isOpenableLibraryPath(root: Pick<RootStore, 'userSettings'>, filePath: string): boolean {
  const settings = root.userSettings.settings;
  const folder = parentDirectoryOf(filePath);
  if (settings.libraryDirectories.some((d) => pathsEqual(d, folder))) return true;
  const known = (times: Record<string, string>) => Object.keys(times).some((p) => pathsEqual(p, filePath));
  return known(settings.libraryFileLastOpened) || known(settings.libraryFileFavorites);
}

function logged(line: string, work: Promise<unknown>): void {
  work.catch((e: unknown) => prodLog(line, e));
}

export function handleLibraryPanelAction(root: RootStore, action: string, payload: ActionPayload): void {
  const { library, userSettings } = root;
  const folder = folderOf(payload);
  switch (action) {
    case 'setActivePath':
      if (folder !== undefined) {
        library.assignActivePath(folder);
        void library.ensureDirectoryLoaded(folder, userSettings);
      }
      return;
    case 'addLibraryDirectory':
      if (folder !== undefined) {
        logged(
          'library add folder failed',
          userSettings.addLibraryDirectory(folder).then(() => {
            library.assignActivePath(folder);
            void library.ensureDirectoryLoaded(folder, userSettings);
          }),
        );
      }
      return;
    case 'removeLibraryDirectory':
      if (folder !== undefined) {
        library.invalidateDirectory(folder);
        logged('library remove folder failed', userSettings.removeLibraryDirectory(folder));
      }
      return;
    case 'clearLibraryFolders':
      logged('library close all folders failed', userSettings.clearLibraryFolders());
      return;
    case 'moveLibraryDirectoryToFront':
      if (folder !== undefined) {
        logged('library reorder folder failed', userSettings.moveLibraryDirectoryToFront(folder).then(() => library.assignActivePath(folder)));
      }
      return;
    case 'openFile': {
      const filePath = payloadString(payload, 'filePath');
      const displayName = payloadString(payload, 'displayName');
      if (filePath === undefined || displayName === undefined) return;
      if (!isOpenableLibraryPath(root, filePath)) {
        prodLog('library open file refused: not a library file', filePath);
        return;
      }
      void root.openLibraryFile(filePath, displayName);
      return;
    }
    case 'toggleLibraryFileFavorite': {
      const filePath = payloadPath(payload) ?? payloadString(payload, 'filePath');
      if (filePath !== undefined) logged('library favorite toggle failed', userSettings.toggleLibraryFileFavorite(filePath));
      return;
    }
    case 'openOnlineTab': {
      const id = tabIdOf(payload);
      const displayName = payloadString(payload, 'displayName');
      if (id !== undefined && displayName !== undefined) void openOnlineCatalogTab(root, id, displayName);
      return;
    }
    case 'downloadOnlineTab': {
      const id = tabIdOf(payload);
      if (id === undefined) return;
      void downloadOnlineCatalogTab(root, id, {
        title: payloadString(payload, 'title') ?? '',
        artistName: payloadString(payload, 'artistName') ?? '',
        format: payloadString(payload, 'format') ?? '',
      });
      return;
    }
    default:
  }
}

export function libraryPanelSnapshot(root: RootStore): LibraryPanelSnapshot & { downloadedSubTabPulseToken: number } {
  const settings = root.userSettings.settings;
  return {
    libraryDirectories: [...settings.libraryDirectories],
    libraryFileLastOpened: { ...settings.libraryFileLastOpened },
    libraryFileFavorites: { ...settings.libraryFileFavorites },
    catalogDownloads: { ...settings.catalogDownloads },
    activePath: root.library.activePath,
    activeDirectoryFiles: root.library.activeFiles.map((f) => ({ ...f })),
    downloadedSubTabPulseToken: root.library.downloadedSubTabPulseToken,
  };
}

function isFileEntry(value: unknown): value is LibraryFileEntry {
  return isPlainObject(value) && typeof value.name === 'string' && typeof value.path === 'string' && (typeof value.mtime === 'string' || value.mtime === null);
}

export function applyLibraryPanelSnapshot(root: RootStore, s: unknown): void {
  if (!isPlainObject(s)) return;
  root.userSettings.applyLibraryMirror({
    libraryDirectories: s.libraryDirectories,
    libraryFileLastOpened: s.libraryFileLastOpened,
    libraryFileFavorites: s.libraryFileFavorites,
    catalogDownloads: s.catalogDownloads,
  });
  if (typeof s.activePath === 'string' || s.activePath === null) {
    const files = Array.isArray(s.activeDirectoryFiles) ? s.activeDirectoryFiles.filter(isFileEntry) : [];
    root.library.applySnapshot({ activePath: s.activePath, activeDirectoryFiles: files });
  }
  if (typeof s.downloadedSubTabPulseToken === 'number') {
    while (root.library.downloadedSubTabPulseToken < s.downloadedSubTabPulseToken) root.library.pulseDownloadedSubTab();
  }
}

export function libraryPanelController(root: RootStore): FloatingPanelController {
  return {
    handleAction: (action, payload) => handleLibraryPanelAction(root, action, payload),
    getSnapshot: () => libraryPanelSnapshot(root),
    applySnapshot: (s) => applyLibraryPanelSnapshot(root, s),
    setRemoteDispatcher: (dispatcher) => root.library.setRemoteActionDispatcher(dispatcher),
  };
}
