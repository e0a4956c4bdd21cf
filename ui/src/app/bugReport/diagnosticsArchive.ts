// The diagnostics of a bug report: a small record of the application and machine, and a zip built in
// memory with the newest part of each log and the user's settings. Nothing of it touches the disk.
import { zipSync, strToU8, type Zippable } from 'fflate';
import { isDesktop } from '/native/core.js';
import { fs, path } from '/native/plugins.js';
import { prodLog } from '../../native/frontendLog';
import { openSettingsFile } from '../../settings/settingsFile';
import { SETTINGS_KEY, USER_SETTINGS_FILE } from '../../settings/settingsLimits';
import { getAppBuild, getAppVersion } from '../info/appInfo';
import { i18n } from '../i18n/i18n';

/** Logs are never rotated: each contributes at most its newest 2 MiB. */
export const LOG_TAIL_BYTES = 2 * 1024 * 1024;
export const DIAGNOSTIC_LOGS = ['init.log', 'desktop_IPC.jsonl', 'engine.jsonl', 'scanner.jsonl', 'frontend_prod_logs.jsonl'] as const;

export interface DiagnosticsRecord {
  appVersion: string;
  appBuild: string;
  locale: string;
  userAgent: string;
  platform: string;
  language: string;
  screen: { width: number; height: number; pixelRatio: number };
  timestamp: string;
}

export function collectDiagnostics(now: Date = new Date()): DiagnosticsRecord {
  return {
    appVersion: getAppVersion(),
    appBuild: getAppBuild(),
    locale: i18n.language,
    userAgent: navigator.userAgent,
    platform: navigator.platform,
    language: navigator.language,
    screen: { width: screen.width, height: screen.height, pixelRatio: window.devicePixelRatio },
    timestamp: now.toISOString(),
  };
}

export interface ArchiveSources {
  diagnostics: () => DiagnosticsRecord;
  /** The newest bytes of a log, or null when it is missing or unreadable. */
  logTail: (name: string) => Promise<Uint8Array | null>;
  /** The stored user settings, or undefined when there are none. */
  userSettings: () => Promise<unknown>;
  now: () => number;
}

const json = (value: unknown) => strToU8(JSON.stringify(value, null, 2));

/** The archive's entries in their order; missing or empty logs and missing settings leave theirs out. */
export async function archiveEntries(sources: ArchiveSources): Promise<Zippable> {
  const entries: Zippable = { 'diagnostics.json': json(sources.diagnostics()) };
  // The reads cross the bridge at once; the entries keep the logs' order.
  const tails = await Promise.all(
    DIAGNOSTIC_LOGS.map((name) =>
      Promise.resolve()
        .then(() => sources.logTail(name))
        .catch(() => null),
    ),
  );
  DIAGNOSTIC_LOGS.forEach((name, i) => {
    const tail = tails[i];
    if (tail && tail.length > 0) entries[`logs/${name}`] = tail;
  });
  try {
    const settings = await sources.userSettings();
    if (settings !== undefined && settings !== null) entries['user-settings.json'] = json(settings);
  } catch (error) {
    prodLog('bug report: failed to read user settings store', error);
  }
  return entries;
}

export async function zipDiagnostics(sources: ArchiveSources): Promise<File> {
  const bytes = zipSync(await archiveEntries(sources), { level: 6 });
  return new File([bytes], `velmor-diagnostics-${sources.now()}.zip`, { type: 'application/zip' });
}

const desktopSources: ArchiveSources = {
  diagnostics: () => collectDiagnostics(),
  async logTail(name) {
    const folder = await path.appLogDir();
    const file = await path.join(folder, name);
    if (!(await fs.exists(file))) return null;
    try {
      return await fs.readTail(file, LOG_TAIL_BYTES);
    } catch {
      return null;
    }
  },
  async userSettings() {
    const handle = await openSettingsFile(USER_SETTINGS_FILE, {});
    return handle.get(SETTINGS_KEY);
  },
  now: () => Date.now(),
};

/** The diagnostics archive of this installation, or nothing outside the desktop or when it fails. */
export async function buildDiagnosticsArchive(sources: ArchiveSources = desktopSources): Promise<File | undefined> {
  if (!isDesktop()) return undefined;
  try {
    return await zipDiagnostics(sources);
  } catch (error) {
    prodLog('bug report: failed to build diagnostics archive', error);
    return undefined;
  }
}
