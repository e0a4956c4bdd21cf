import { debugLog, fetchDesktopVersion, isDesktop } from './desktopSeam';

export const APP_BUILD = '0022';
export const FALLBACK_APP_VERSION = '0.1.5';
const UNKNOWN = 'unknown';

export type OsKey = 'windows' | 'macos' | 'linux';

// Tested in this order: a Windows user agent may mention other systems after its own.
const OS_TABLE: ReadonlyArray<{ key: OsKey; name: string; markers: string[] }> = [
  { key: 'windows', name: 'Windows', markers: ['windows nt'] },
  { key: 'macos', name: 'macOS', markers: ['mac os x', 'macintosh'] },
  { key: 'linux', name: 'Linux', markers: ['linux'] },
];

export function osKeyOf(userAgent: string): OsKey | null {
  const text = userAgent.toLowerCase();
  return OS_TABLE.find(({ markers }) => markers.some((marker) => text.includes(marker)))?.key ?? null;
}

export function osNameOf(userAgent: string, platform: string | undefined): string {
  const key = osKeyOf(userAgent);
  return OS_TABLE.find((row) => row.key === key)?.name ?? (platform || UNKNOWN);
}

export function osVersionOf(userAgent: string): string {
  const windows = /Windows NT (\d+(?:\.\d+)*)/.exec(userAgent);
  if (windows) return windows[1];
  const mac = /Mac OS X (\d+(?:[._]\d+)*)/.exec(userAgent);
  if (mac) return mac[1].replace(/_/g, '.');
  return UNKNOWN;
}

const userAgent = () => (typeof navigator === 'undefined' ? '' : navigator.userAgent ?? '');

export const getOsKey = (): OsKey | null => osKeyOf(userAgent());
export const getOsName = (): string => osNameOf(userAgent(), typeof navigator === 'undefined' ? undefined : navigator.platform);
export const getOsVersion = (): string => osVersionOf(userAgent());
export const getLocale = (): string => (typeof navigator !== 'undefined' && navigator.language) || UNKNOWN;
export const getAppBuild = (): string => APP_BUILD;

/** The lower-case extension of a file name, or "unknown" when it has none. */
export function fileFormatOfName(name: string | null | undefined): string {
  const match = name ? /\.([A-Za-z0-9]+)$/.exec(name) : null;
  return match ? match[1].toLowerCase() : UNKNOWN;
}

let knownVersion = FALLBACK_APP_VERSION;
let versionLoad: Promise<string> | null = null;

/** Asks the desktop for its version once per window; every caller shares that one answer. */
export function loadAppVersion(): Promise<string> {
  if (!versionLoad) {
    versionLoad = (async () => {
      if (!isDesktop()) return FALLBACK_APP_VERSION;
      try {
        const version = await fetchDesktopVersion();
        return typeof version === 'string' && version !== '' ? version : FALLBACK_APP_VERSION;
      } catch (error) {
        debugLog('failed to load app version', error);
        return FALLBACK_APP_VERSION;
      }
    })().then((version) => {
      knownVersion = version;
      return version;
    });
  }
  return versionLoad;
}

/** The version known now: the fallback until the load has finished. */
export function getAppVersion(): string {
  return knownVersion;
}
