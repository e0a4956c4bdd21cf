// The application's self-update, driven from the main window: check, background download, install on
// request, relaunch, and after the restart the note that the update completed, or that it was rolled
// back and why.
import { makeAutoObservable, runInAction } from 'mobx';
import { isDesktop } from '/native/core.js';
import { process as desktopProcess, fs as desktopFs } from '/native/plugins.js';
import { prodLog } from '../../native/frontendLog';
import { checkForUpdate, type DownloadEvent, type UpdateHandle } from '../../native/updater';
import { loadAppVersion } from '../info/appInfo';
import { featureLines, normalizeBuild } from './updateFeed';

// 'installed': the new version waits for the relaunch; 'completedRestarted': it runs; 'rolledBack': it
// did not come up and the old one was put back.
export type UpdatePhase =
  | 'closed'
  | 'checking'
  | 'available'
  | 'updating'
  | 'upToDate'
  | 'error'
  | 'installed'
  | 'completedRestarted'
  | 'rolledBack';

export interface SplashSize {
  width: number;
  height: number;
}

export interface CompletedRecord {
  version: string;
  build: string | null;
}

export const DISMISSED_VERSION_KEY = 'velmor.dismissedUpdateVersion';
export const PENDING_COMPLETED_KEY = 'velmor.pendingUpdateCompleted';
/** Where the desktop writes why the last update was rolled back, in the log folder. */
export const UPDATE_OUTCOME_FILE = 'update-outcome.json';

export interface UpdateOutcome {
  version: string;
  reason: string;
}

export interface UpdateStoreDeps {
  isDesktop: () => boolean;
  check: () => Promise<UpdateHandle | null>;
  relaunch: () => Promise<void>;
  /** The version the running application reports. */
  runningVersion: () => Promise<string>;
  /** The desktop's word on an update that was rolled back, if it left one. */
  updateOutcome: () => Promise<UpdateOutcome | null>;
  session: () => Storage | null;
  local: () => Storage | null;
  prodLog: (message: string, ...values: unknown[]) => void;
}

const storageOf = (name: 'sessionStorage' | 'localStorage') => (): Storage | null => {
  try {
    return typeof window !== 'undefined' ? window[name] : null;
  } catch {
    return null;
  }
};

const defaultDeps: UpdateStoreDeps = {
  isDesktop,
  check: checkForUpdate,
  relaunch: () => desktopProcess.relaunch(),
  runningVersion: loadAppVersion,
  updateOutcome: async () => {
    if (!(await desktopFs.exists(UPDATE_OUTCOME_FILE, { baseDir: 'AppLog' }))) return null;
    return parseUpdateOutcome(await desktopFs.readTextFile(UPDATE_OUTCOME_FILE, { baseDir: 'AppLog' }));
  },
  session: storageOf('sessionStorage'),
  local: storageOf('localStorage'),
  prodLog,
};

/** The pending-completed record as written before installing; anything malformed is no record. */
export function parseCompletedRecord(text: string | null): CompletedRecord | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as { version?: unknown; build?: unknown } | null;
    if (!value || typeof value.version !== 'string' || value.version.trim() === '') return null;
    const build = typeof value.build === 'string' && value.build.trim() !== '' ? value.build.trim() : null;
    return { version: value.version.trim(), build };
  } catch {
    return null;
  }
}

/** The outcome file's record; anything malformed is none. */
export function parseUpdateOutcome(text: string | null): UpdateOutcome | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as { version?: unknown; reason?: unknown } | null;
    if (!value || typeof value.version !== 'string' || typeof value.reason !== 'string') return null;
    return { version: value.version, reason: value.reason };
  } catch {
    return null;
  }
}

const messageOf = (error: unknown, fallback: string) => {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message !== '' ? message : fallback;
};

interface RunningDownload {
  promise: Promise<void>;
  handle: UpdateHandle;
}

export class UpdateStore {
  phase: UpdatePhase = 'closed';
  version: string | null = null;
  build: string | null = null;
  features: string[] = [];
  progress = 0;
  isDownloaded = false;
  isChecking = false;
  errorMessage: string | null = null;
  splashPanelSize: SplashSize | null = null;
  startupCheckPending = false;
  queuedCompleted: CompletedRecord | null;
  pendingUpdate: UpdateHandle | null = null;
  backgroundCheckStarted = false;
  private download: RunningDownload | null = null;
  private downloadShowsProgress = false;
  private readonly deps: UpdateStoreDeps;

  constructor(deps: Partial<UpdateStoreDeps> = {}) {
    this.deps = { ...defaultDeps, ...deps };
    this.queuedCompleted = this.readStorage(this.deps.local, PENDING_COMPLETED_KEY, parseCompletedRecord);
    makeAutoObservable<this, 'download' | 'downloadShowsProgress' | 'deps'>(
      this,
      { pendingUpdate: false, download: false, downloadShowsProgress: false, deps: false },
      { autoBind: true },
    );
  }

  get isModalOpen(): boolean {
    return this.phase !== 'closed';
  }

  get isCompletedPhase(): boolean {
    return this.phase === 'installed' || this.phase === 'completedRestarted' || this.phase === 'rolledBack';
  }

  get hasQueuedCompleted(): boolean {
    return this.queuedCompleted !== null;
  }

  get availableVersionLabel(): string {
    if (!this.version) return '';
    return this.build ? `${this.version} (Build ${this.build})` : this.version;
  }

  /** The size the splash window takes while it shows this dialog. */
  get requestedSplashSize(): SplashSize | null {
    return this.splashPanelSize;
  }

  // ---- browser storage ----

  private readStorage<T>(storage: () => Storage | null, key: string, parse: (text: string | null) => T): T {
    try {
      return parse(storage()?.getItem(key) ?? null);
    } catch {
      return parse(null);
    }
  }

  private writeStorage(storage: () => Storage | null, key: string, value: string | null, failure: string): void {
    try {
      const target = storage();
      if (!target) return;
      if (value === null) target.removeItem(key);
      else target.setItem(key, value);
    } catch (error) {
      this.deps.prodLog(failure, error);
    }
  }

  private dismissedVersion(): string | null {
    return this.readStorage(this.deps.session, DISMISSED_VERSION_KEY, (text) => text);
  }

  private clearDismissed(): void {
    this.writeStorage(this.deps.session, DISMISSED_VERSION_KEY, null, 'failed to clear dismissed version');
  }

  private clearPendingCompleted(): void {
    this.writeStorage(this.deps.local, PENDING_COMPLETED_KEY, null, 'failed to clear pending completed update');
  }

  // ---- start-up ----

  async checkOnStartup(): Promise<void> {
    if (!this.deps.isDesktop() || this.backgroundCheckStarted) return;
    this.backgroundCheckStarted = true;
    if (this.queuedCompleted) return;
    this.startupCheckPending = true;
    try {
      await this.checkForUpdates({ manual: false, downloadInBackground: true });
    } finally {
      runInAction(() => {
        this.startupCheckPending = false;
      });
    }
  }

  /** The main window's boot is ready: show what the start-up found. */
  async revealAfterBoot(): Promise<void> {
    if (this.isCompletedPhase) return;
    const record = this.queuedCompleted;
    if (!record) {
      if (this.startupCheckPending && this.phase === 'closed') this.phase = 'checking';
      return;
    }
    // Only the version now running proves the update; one that did not come up was rolled back,
    // and the desktop says why.
    let running: string | null = null;
    try {
      running = await this.deps.runningVersion();
    } catch {
      running = null;
    }
    let outcome: UpdateOutcome | null = null;
    if (running !== record.version) {
      try {
        outcome = await this.deps.updateOutcome();
      } catch {
        outcome = null;
      }
    }
    runInAction(() => {
      if (this.queuedCompleted !== record || this.isCompletedPhase) return;
      this.queuedCompleted = null;
      if (running !== record.version) {
        this.clearPendingCompleted();
        this.deps.prodLog('update not applied', { recorded: record.version, running, reason: outcome?.reason ?? null });
        if (outcome && outcome.version === record.version) {
          this.version = record.version;
          this.build = record.build;
          this.features = [];
          this.errorMessage = outcome.reason;
          this.phase = 'rolledBack';
        }
        return;
      }
      this.version = record.version;
      this.build = record.build;
      this.features = [];
      this.errorMessage = null;
      this.progress = 100;
      this.isDownloaded = true;
      this.phase = 'completedRestarted';
    });
  }

  // ---- checking ----

  private clearOffer(): void {
    this.pendingUpdate = null;
    this.version = null;
    this.build = null;
    this.features = [];
    this.isDownloaded = false;
    this.progress = 0;
    this.errorMessage = null;
  }

  async checkForUpdates({ manual = false, downloadInBackground = false } = {}): Promise<void> {
    if (!this.deps.isDesktop() || this.isChecking) return;
    if (manual) {
      this.clearDismissed();
      this.errorMessage = null;
      this.phase = 'checking';
    }
    this.isChecking = true;
    try {
      const handle = await this.deps.check();
      runInAction(() => {
        if (!handle) {
          this.clearOffer();
          this.phase = manual ? 'upToDate' : 'closed';
          return;
        }
        if (!manual && handle.version === this.dismissedVersion()) {
          this.phase = 'closed';
          return;
        }
        this.pendingUpdate = handle;
        this.version = handle.version;
        this.build = normalizeBuild(handle.rawJson.build);
        this.features = featureLines(handle.rawJson, handle.body);
        this.isDownloaded = false;
        this.progress = 0;
        this.errorMessage = null;
        this.phase = 'available';
        if (manual || downloadInBackground) {
          this.downloadPendingUpdate({ showProgress: false }).catch((error) =>
            this.deps.prodLog('update background download failed', error),
          );
        }
      });
    } catch (error) {
      this.deps.prodLog('update check failed', error);
      runInAction(() => {
        this.clearOffer();
        this.errorMessage = messageOf(error, 'Update check failed');
        this.phase = manual ? 'error' : 'closed';
      });
    } finally {
      runInAction(() => {
        this.isChecking = false;
      });
    }
  }

  // ---- downloading and installing ----

  async downloadPendingUpdate({ showProgress = false } = {}): Promise<void> {
    const handle = this.pendingUpdate;
    if (!handle || this.isDownloaded) return;
    const running = this.download;
    if (showProgress) {
      this.downloadShowsProgress = true;
      this.phase = 'updating';
      if (running?.handle !== handle) this.progress = 0;
    }
    if (running && running.handle === handle) {
      await running.promise;
      return;
    }
    let total = 0;
    let count = 0;
    const onEvent = (event: DownloadEvent) => {
      // A superseded download says nothing any more.
      if (this.download?.handle !== handle) return;
      if (event.event === 'Started') {
        total = event.data.contentLength ?? 0;
        count = 0;
      } else if (event.event === 'Progress') {
        count += event.data.chunkLength;
      } else if (total > 0) {
        count = total;
      }
      if (!this.downloadShowsProgress) return;
      runInAction(() => {
        if (event.event === 'Finished') this.progress = 100;
        else if (total > 0) this.progress = Math.min(100, Math.round((count / total) * 100));
      });
    };
    const download: RunningDownload = { handle, promise: Promise.resolve() };
    download.promise = (async () => {
      try {
        await handle.download(onEvent);
        runInAction(() => {
          if (this.pendingUpdate === handle) {
            this.isDownloaded = true;
            this.progress = 100;
          }
        });
      } finally {
        runInAction(() => {
          if (this.download === download) {
            this.download = null;
            this.downloadShowsProgress = false;
          }
        });
      }
    })();
    this.download = download;
    await download.promise;
  }

  async installUpdate(): Promise<void> {
    const handle = this.pendingUpdate;
    if (!handle) return;
    this.phase = 'updating';
    this.progress = this.isDownloaded ? 100 : 0;
    try {
      if (!this.isDownloaded) await this.downloadPendingUpdate({ showProgress: true });
      if (this.version) {
        this.writeStorage(
          this.deps.local,
          PENDING_COMPLETED_KEY,
          JSON.stringify({ version: this.version, build: this.build }),
          'failed to write pending completed update',
        );
      }
      await handle.install();
      runInAction(() => {
        this.clearDismissed();
        this.progress = 100;
        this.phase = 'installed';
      });
    } catch (error) {
      this.clearPendingCompleted();
      this.deps.prodLog('update install failed', error);
      runInAction(() => {
        this.errorMessage = messageOf(error, 'Update install failed');
        this.phase = 'error';
      });
    }
  }

  // ---- closing ----

  dismiss(): void {
    if (this.version) this.writeStorage(this.deps.session, DISMISSED_VERSION_KEY, this.version, 'failed to write dismissed version');
    this.closeModal();
  }

  closeModal(): void {
    this.phase = 'closed';
    this.splashPanelSize = null;
    this.queuedCompleted = null;
    this.clearPendingCompleted();
  }

  finishCompleted(): void {
    if (this.phase === 'completedRestarted' || this.phase === 'rolledBack') this.closeModal();
    else if (this.phase === 'installed') void this.relaunchApp();
  }

  async relaunchApp(): Promise<void> {
    try {
      await this.deps.relaunch();
    } catch (error) {
      this.deps.prodLog('update relaunch failed', error);
    }
  }

  setSplashPanelSize(size: SplashSize | null): void {
    const current = this.splashPanelSize;
    if (size === null || current === null || current.width !== size.width || current.height !== size.height) {
      this.splashPanelSize = size;
    }
  }

  /** The dialog's close request, by phase. */
  requestClose(): void {
    if (this.phase === 'updating' || this.phase === 'checking') return;
    if (this.isCompletedPhase) this.finishCompleted();
    else if (this.phase === 'available') this.dismiss();
    else this.closeModal();
  }
}
