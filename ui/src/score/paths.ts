import { isWindowsPlatform } from './platform';

const GUITAR_PRO_NAME = /\.(gp|gp3|gp4|gp5|gpx)$/i;

function dropTrailingSeparators(path: string): string {
  return path.replace(/[\\/]+$/, '');
}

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

export function normalizePathSeparators(path: string, windows = isWindowsPlatform()): string {
  const trimmed = path.trim();
  if (!trimmed) return '';
  return windows ? trimmed.replace(/\//g, '\\') : trimmed.replace(/\\/g, '/');
}

export function pathsEqual(a: string, b: string, windows = isWindowsPlatform()): boolean {
  if (a === b) return true;
  const left = a.trim().replace(/\\/g, '/');
  const right = b.trim().replace(/\\/g, '/');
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
