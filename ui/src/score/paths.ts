// Path texts as the score files, the settings and the library keep, name and compare them. The two
// platform rules read different texts of the web view, each at the moment of use (a test changes
// them or passes the flag): comparison the platform text, the separator form the user-agent text.

function navigatorField(field: 'platform' | 'userAgent'): string {
  if (typeof navigator === 'undefined') return '';
  const value = navigator[field];
  return typeof value === 'string' ? value : '';
}

/** True when the web view's platform text names Windows ("win" in any case). */
export function isWindowsPlatform(): boolean {
  return navigatorField('platform').toLowerCase().includes('win');
}

/** True when the web view's user-agent text names Windows. */
export function isWindowsUserAgent(): boolean {
  return navigatorField('userAgent').toLowerCase().includes('windows');
}

const GUITAR_PRO_NAME = /\.(gp|gp3|gp4|gp5|gpx)$/i;

function dropTrailingSeparators(path: string): string {
  return path.replace(/[\\/]+$/, '');
}

/** The last component of a path, whichever separators it uses. */
export function fileNameOfPath(path: string): string {
  const slashed = dropTrailingSeparators(path.replace(/\\/g, '/'));
  const cut = slashed.lastIndexOf('/');
  return cut < 0 ? slashed : slashed.slice(cut + 1);
}

function withoutLastExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot >= 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}

export function baseNameOfPath(path: string): string {
  return withoutLastExtension(fileNameOfPath(path)).trim();
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? name : name.slice(dot + 1);
}

export function parentDirectoryOf(path: string): string {
  const trimmed = dropTrailingSeparators(path);
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return cut < 0 ? trimmed : trimmed.slice(0, cut);
}

/** The trimmed path in the separator form of the platform. */
export function normalizePathSeparators(path: string, windows: boolean = isWindowsUserAgent()): string {
  const trimmed = path.trim();
  if (!trimmed) return '';
  return windows ? trimmed.replace(/\//g, '\\') : trimmed.replace(/\\/g, '/');
}

const slashForm = (path: string): string => path.trim().replace(/\\/g, '/');

/**
 * Two paths name the same place when identical, or equal once trimmed with backslashes turned into
 * slashes; on Windows, letter case does not count either.
 */
export function pathsEqual(a: string, b: string, windows: boolean = isWindowsPlatform()): boolean {
  if (a === b) return true;
  const left = slashForm(a);
  const right = slashForm(b);
  if (left === right) return true;
  return windows && left.toLowerCase() === right.toLowerCase();
}

export function isGuitarProFileName(name: string): boolean {
  return GUITAR_PRO_NAME.test(name);
}

export function isGpPath(path: string): boolean {
  return /\.gp$/i.test(fileNameOfPath(path));
}

export function withGpExtension(path: string): string {
  if (isGpPath(path)) return path;
  const trimmed = dropTrailingSeparators(path);
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  const folder = cut < 0 ? '' : trimmed.slice(0, cut);
  const base = withoutLastExtension(fileNameOfPath(path));
  const separator = path.includes('\\') ? '\\' : '/';
  return folder ? `${folder}${separator}${base}.gp` : `${base}.gp`;
}

export function defaultSaveFileName(score: { title?: string | null }): string {
  const title = (score.title ?? '').trim();
  return `${title || 'Untitled'}.gp`;
}

export type Translate = (key: string, options?: Record<string, unknown>) => string;

const DAY_MS = 86_400_000;

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

export function formatLastOpened(value: string | undefined | null, t: Translate, language: string, now = new Date()): string {
  if (!value) return t('library.neverOpened');
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return t('library.neverOpened');
  const days = Math.round((localMidnight(now) - localMidnight(date)) / DAY_MS);
  if (days === 0) return t('library.today');
  if (days === 1) return t('library.yesterday');
  if (days >= 2 && days <= 6) return t('library.daysAgo', { count: days });
  return date.toLocaleDateString(language);
}
