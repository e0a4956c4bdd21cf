import { debugLog } from '../../native/frontendLog';

export type ThemeMode = 'light' | 'dark';

export const DEFAULT_THEME: ThemeMode = 'dark';
export const THEME_STORAGE_KEY = 'velmor-theme';
export const TABS_THEME_STORAGE_KEY = 'velmor-theme-tabs';

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === 'light' || value === 'dark';
}

/** The stored theme, or the default when storage holds nothing usable or cannot be read. */
export function readStoredTheme(key: string): ThemeMode {
  try {
    const stored = window.localStorage.getItem(key);
    return isThemeMode(stored) ? stored : DEFAULT_THEME;
  } catch (error) {
    console.error('Error reading theme from storage:', error);
    return DEFAULT_THEME;
  }
}

/** Keeps the theme for the next start; a storage failure only costs that, the window keeps the theme. */
export function writeStoredTheme(key: string, value: ThemeMode): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (error) {
    debugLog('failed to store theme', key, error);
  }
}
