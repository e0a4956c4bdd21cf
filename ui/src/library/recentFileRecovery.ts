// What the recent-file lists do when an entry does not open: the file-unavailable dialog for that
// entry, with a retry and a removal from the recent files. Shared by the top menu and the
// welcome card; they differ only in whether a retry shows toasts.
import { action, makeObservable, observable, runInAction } from 'mobx';

export interface RecentEntry {
  path: string;
  name: string;
}

export interface RecentFileRecoveryDeps {
  /** Opens the entry by path; true when it opened (failures are logged and reported by it). */
  open(entry: RecentEntry): Promise<boolean>;
  removeFromRecent(path: string): Promise<void>;
  logRemoveFailure(path: string, error: unknown): void;
  /** Toasts for the outcome of a retry; absent where a retry shows none. */
  retryToasts?: { success(): void; failure(): void };
}

export class RecentFileRecovery {
  unavailable: RecentEntry | null = null;
  retrying = false;

  constructor(private readonly deps: RecentFileRecoveryDeps) {
    makeObservable(this, { unavailable: observable.ref, retrying: observable, show: action.bound, close: action.bound });
  }

  /** Opens the dialog for an entry that its caller failed to open. */
  show(entry: RecentEntry): void {
    this.unavailable = entry;
    this.retrying = false;
  }

  /** Opens a recent entry; a failure opens the dialog for it. */
  async openEntry(entry: RecentEntry): Promise<boolean> {
    const opened = await this.deps.open(entry);
    if (!opened) this.show(entry);
    return opened;
  }

  async tryAgain(): Promise<void> {
    const entry = this.unavailable;
    if (!entry || this.retrying) return;
    runInAction(() => (this.retrying = true));
    let opened = false;
    try {
      opened = await this.deps.open(entry);
    } finally {
      runInAction(() => {
        this.retrying = false;
        if (opened && this.unavailable === entry) this.unavailable = null;
      });
    }
    if (opened) this.deps.retryToasts?.success();
    else this.deps.retryToasts?.failure();
  }

  async remove(): Promise<void> {
    const entry = this.unavailable;
    if (!entry) return;
    try {
      await this.deps.removeFromRecent(entry.path);
    } catch (e) {
      this.deps.logRemoveFailure(entry.path, e);
    }
    this.close();
  }

  close(): void {
    this.unavailable = null;
    this.retrying = false;
  }
}
