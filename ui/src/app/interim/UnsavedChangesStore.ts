import { makeAutoObservable } from 'mobx';

interface UnsavedRoot {
  projectTabs: { tabs: Array<{ isDirty: boolean }> };
}

/** Whether closing something would lose unsaved changes. */
export class UnsavedChangesStore {
  constructor(private readonly root: UnsavedRoot) {
    makeAutoObservable<UnsavedChangesStore, 'root'>(this, { root: false }, { autoBind: true });
  }

  get hasAnyDirtyTab(): boolean {
    return this.root.projectTabs.tabs.some((t) => t.isDirty);
  }
}
