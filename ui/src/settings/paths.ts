// Folder and file path texts as the settings keep and compare them.
import { isWindowsPlatform, isWindowsUserAgent } from './platformText';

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

/** The trimmed path in the separator form of the platform. */
export function normalizePathSeparators(path: string, windows: boolean = isWindowsUserAgent()): string {
  const trimmed = path.trim();
  if (trimmed === '') return '';
  return windows ? trimmed.replace(/\//g, '\\') : trimmed.replace(/\\/g, '/');
}

/** The last component of a path, whichever separators it uses. */
export function fileNameOfPath(path: string): string {
  const parts = path.replace(/\\/g, '/').replace(/\/+$/, '').split('/');
  return parts[parts.length - 1] ?? '';
}
