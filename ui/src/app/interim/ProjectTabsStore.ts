// The least of the open score tabs that the root store composes and wires, until the
// score view's own tabs store takes its place.
import { makeAutoObservable } from 'mobx';

export interface ProjectTab {
  id: string;
  label: string;
  isDirty: boolean;
  sourcePath?: string;
  bytes?: ArrayBuffer;
  viewState?: unknown;
}

interface AutosaveHooks {
  onTabSaved(id: string): void;
  onTabClosed(id: string): void;
}

let tabCounter = 0;

export class ProjectTabsStore {
  tabs: ProjectTab[] = [];
  activeTabId: string | null = null;
  pendingViewStateRestoreTabId: string | null = null;
  pendingScoreBaselineTabId: string | null = null;
  private autosaveHooks: AutosaveHooks | null = null;
  private leavingTab: ((id: string) => void) | null = null;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  get activeTab(): ProjectTab | null {
    return this.tabs.find((t) => t.id === this.activeTabId) ?? null;
  }

  get hasActiveScoreTab(): boolean {
    return this.activeTab !== null;
  }

  setActiveTab(id: string): void {
    if (id === this.activeTabId || !this.tabs.some((t) => t.id === id)) return;
    if (this.activeTabId !== null) this.leavingTab?.(this.activeTabId);
    this.activeTabId = id;
    this.pendingViewStateRestoreTabId = id;
    this.pendingScoreBaselineTabId = id;
  }

  addBufferTab(bytes: ArrayBuffer, label: string, path?: string): boolean {
    const open = path ? this.tabs.find((t) => t.sourcePath === path) : undefined;
    if (open) {
      this.setActiveTab(open.id);
      return false;
    }
    tabCounter += 1;
    const id = `tab-${Date.now()}-${tabCounter}`;
    this.tabs.push({ id, label, isDirty: false, sourcePath: path, bytes });
    this.setActiveTab(id);
    return true;
  }

  /** A new, empty score in its own tab. */
  addEmptyTab(label: string): string {
    tabCounter += 1;
    const id = `tab-${Date.now()}-${tabCounter}`;
    this.tabs.push({ id, label, isDirty: false });
    this.setActiveTab(id);
    return id;
  }

  closeTab(id: string): void {
    const at = this.tabs.findIndex((t) => t.id === id);
    if (at < 0) return;
    this.tabs.splice(at, 1);
    this.autosaveHooks?.onTabClosed(id);
    if (this.activeTabId === id) {
      this.activeTabId = null;
      const next = this.tabs[Math.min(at, this.tabs.length - 1)];
      if (next) this.setActiveTab(next.id);
    }
  }

  markActiveTabDirty(): void {
    if (this.activeTab) this.activeTab.isDirty = true;
  }

  setAutosaveHooks(hooks: AutosaveHooks): void {
    this.autosaveHooks = hooks;
  }

  setActiveTabLifecycleHooks(hook: (leavingTabId: string) => void): void {
    this.leavingTab = hook;
  }
}
