import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import {
  readStoredTheme,
  TABS_THEME_STORAGE_KEY,
  THEME_STORAGE_KEY,
  writeStoredTheme,
  type ThemeMode,
} from './themeStorage';
import './theme.css';

export interface ThemeContextValue {
  mode: ThemeMode;
  setMode: (value: ThemeMode) => void;
  tabsMode: ThemeMode;
  setTabsMode: (value: ThemeMode) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

/** Holds the application theme and the score-area theme of this window and mirrors them on <html>. */
export function ThemeProvider({ children }: { children?: ReactNode }) {
  const [mode, setModeState] = useState<ThemeMode>(() => readStoredTheme(THEME_STORAGE_KEY));
  const [tabsMode, setTabsModeState] = useState<ThemeMode>(() => readStoredTheme(TABS_THEME_STORAGE_KEY));

  const setMode = useCallback((value: ThemeMode) => {
    setModeState(value);
    writeStoredTheme(THEME_STORAGE_KEY, value);
  }, []);
  const setTabsMode = useCallback((value: ThemeMode) => {
    setTabsModeState(value);
    writeStoredTheme(TABS_THEME_STORAGE_KEY, value);
  }, []);

  // Layout effects, so the attribute is in place before the browser paints with the new theme.
  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-theme', mode);
  }, [mode]);
  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-tabs-theme', tabsMode);
  }, [tabsMode]);

  const value = useMemo(() => ({ mode, setMode, tabsMode, setTabsMode }), [mode, setMode, tabsMode, setTabsMode]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error('useTheme must be used within a ThemeProvider');
  return value;
}
