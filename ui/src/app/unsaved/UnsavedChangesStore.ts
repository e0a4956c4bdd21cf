// Closing a tab with unsaved changes, or quitting while any tab has them, asks first whether to
// save. The store decides whether to ask, holds what the question is about, saves and then closes
// or quits; once the application has started to quit it lets the window's own close through.
import { action, makeObservable, observable, runInAction } from 'mobx';
import { isDesktop } from '/native/core.js';
import { AppWindow } from '/native/window.js';
import { i18n } from '../i18n/i18n';
import { saveActiveTab } from '../../score/saveFlows';
import { SaveFeedback } from '../../score/saveFeedback';
import type { ProjectTabsStore } from '../../score/ProjectTabsStore';
import type { ScoreUserSettings } from '../../score/shellSeams';
import { SAVED_KEY, SAVE_FAILED_KEY } from '../menu/menuActions';

const MAIN_WINDOW_LABEL = 'main';

export type CloseTarget = { type: 'tab'; tabId: string } | { type: 'app' };

export interface UnsavedRoot {
  readonly projectTabs: ProjectTabsStore;
  readonly userSettings: ScoreUserSettings & { readonly settings: { confirmCloseUnsavedFile: boolean } };
  readonly autosave: { onGracefulQuit(): Promise<void> };
  readonly toast: { success(message: string): unknown; error(message: string): unknown; warning(message: string): unknown };
}

export class UnsavedChangesStore {
  isModalOpen = false;
  target: CloseTarget | undefined = undefined;
  bypassCloseGuard = false;
  /** A save run of the dialog is going on; its buttons wait for it. */
  isSaving = false;

  constructor(private readonly root: UnsavedRoot) {
    makeObservable(this, {
      isModalOpen: observable,
      target: observable.ref,
      bypassCloseGuard: observable,
      isSaving: observable,
      requestCloseTab: action.bound,
      requestCloseActiveTab: action.bound,
      requestQuitApp: action.bound,
      confirmDiscard: action.bound,
      dismissModal: action.bound,
    });
    this.confirmSave = this.confirmSave.bind(this);
    this.finishClose = this.finishClose.bind(this);
    this.quitAppNow = this.quitAppNow.bind(this);
    this.saveTab = this.saveTab.bind(this);
    this.saveAllDirtyTabs = this.saveAllDirtyTabs.bind(this);
    this.closeOtherWindows = this.closeOtherWindows.bind(this);
  }

  get hasAnyDirtyTab(): boolean {
    return this.root.projectTabs.tabs.some((tab) => tab.isDirty);
  }

  get shouldConfirmUnsavedClose(): boolean {
    return this.root.userSettings.settings.confirmCloseUnsavedFile;
  }

  tabIsDirty(tabId: string): boolean {
    return !!this.root.projectTabs.tabs.find((tab) => tab.id === tabId)?.isDirty;
  }

  requestCloseTab(tabId: string): void {
    if (!this.tabIsDirty(tabId) || !this.shouldConfirmUnsavedClose) {
      this.root.projectTabs.closeTab(tabId);
      return;
    }
    this.target = { type: 'tab', tabId };
    this.isModalOpen = true;
  }

  requestCloseActiveTab(): void {
    const id = this.root.projectTabs.activeTabId;
    if (id !== null) this.requestCloseTab(id);
  }

  requestQuitApp(): void {
    if (!this.hasAnyDirtyTab || !this.shouldConfirmUnsavedClose) {
      void this.quitAppNow();
      return;
    }
    this.target = { type: 'app' };
    this.isModalOpen = true;
  }

  /**
   * Saves what the dialog is about, then closes or quits. A failed or cancelled save leaves the
   * dialog up with its target. While one run goes on, another call does nothing: a second press
   * would open a second save dialog over the first, or save a tab twice.
   */
  async confirmSave(): Promise<void> {
    const target = this.target;
    if (!target || this.isSaving) return;
    runInAction(() => {
      this.isSaving = true;
    });
    let saved: boolean;
    try {
      saved = target.type === 'tab' ? await this.saveTab(target.tabId) : await this.saveAllDirtyTabs();
    } finally {
      runInAction(() => {
        this.isSaving = false;
      });
    }
    if (!saved) return;
    this.dismissModal();
    await this.finishClose(target);
  }

  confirmDiscard(): void {
    const target = this.target;
    if (!target || this.isSaving) return;
    this.dismissModal();
    void this.finishClose(target);
  }

  dismissModal(): void {
    this.isModalOpen = false;
    this.target = undefined;
  }

  async finishClose(target: CloseTarget): Promise<void> {
    if (target.type === 'tab') this.root.projectTabs.closeTab(target.tabId);
    else await this.quitAppNow();
  }

  /** The graceful quit: the autosave file records a normal end, the other windows close, then this one. */
  async quitAppNow(): Promise<void> {
    await this.root.autosave.onGracefulQuit();
    runInAction(() => {
      this.bypassCloseGuard = true;
    });
    if (!isDesktop()) {
      window.close();
      return;
    }
    await this.closeOtherWindows();
    await AppWindow.current().close();
  }

  async saveTab(tabId: string): Promise<boolean> {
    const { projectTabs, userSettings, toast } = this.root;
    const t = (key: string, values?: Record<string, string>) => i18n.t(key, values);
    const api = projectTabs.tabApi;
    if (!api) {
      toast.error(t(SAVE_FAILED_KEY));
      return false;
    }
    // Saving works on the active tab: the tab's score is loaded into the view first.
    if (projectTabs.activeTabId !== tabId) projectTabs.setActiveTab(tabId);
    if (projectTabs.activeTabId !== tabId) return false;
    const feedback = new SaveFeedback(toast, t, SAVED_KEY, SAVE_FAILED_KEY);
    const result = await saveActiveTab(api, projectTabs, userSettings, feedback.onFailure);
    feedback.report(result);
    return result === 'success';
  }

  /** Saves every dirty tab in the rail's order, stopping at the first that is not saved. */
  async saveAllDirtyTabs(): Promise<boolean> {
    const ids = this.root.projectTabs.tabs.filter((tab) => tab.isDirty).map((tab) => tab.id);
    for (const id of ids) {
      if (!(await this.saveTab(id))) return false;
    }
    return true;
  }

  async closeOtherWindows(): Promise<void> {
    let windows: AppWindow[];
    try {
      windows = await AppWindow.getAll();
    } catch {
      return;
    }
    await Promise.all(windows.filter((w) => w.label !== MAIN_WINDOW_LABEL).map((w) => w.close().catch(() => undefined)));
  }
}
