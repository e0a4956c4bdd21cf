import { makeAutoObservable } from 'mobx';
import { pathsEqual } from '../../score/paths';
import type { RemoteActionDispatcher } from '../storeOptions';

/** The library's active folder and which folders have been listed. */
export class LibraryStore {
  activePath: string | null = null;
  loadedDirectories: string[] = [];
  remoteDispatcher: RemoteActionDispatcher | null = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  syncActivePathFromDirectories(folders: readonly string[]): void {
    if (folders.length === 0) {
      this.activePath = null;
      return;
    }
    const current = this.activePath;
    this.activePath = (current !== null ? folders.find((f) => pathsEqual(f, current)) : undefined) ?? folders[0];
  }

  ensureDirectoryLoaded(path: string): void {
    if (!this.loadedDirectories.includes(path)) this.loadedDirectories.push(path);
  }

  resortDirectory(_path: string): void {}

  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void {
    this.remoteDispatcher = dispatcher;
  }
}
