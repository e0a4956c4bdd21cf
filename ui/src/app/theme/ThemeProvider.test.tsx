import { act, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ThemeProvider, useTheme, type ThemeContextValue } from './ThemeProvider';
import { TABS_THEME_STORAGE_KEY, THEME_STORAGE_KEY } from './themeStorage';

const root = document.documentElement;

function mountProvider() {
  let current: ThemeContextValue | null = null;
  function Probe() {
    current = useTheme();
    return null;
  }
  const view = render(
    <ThemeProvider>
      <Probe />
    </ThemeProvider>,
  );
  return { view, theme: () => current! };
}

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute('data-theme');
  root.removeAttribute('data-tabs-theme');
});
afterEach(() => vi.restoreAllMocks());

describe('ThemeProvider start-up', () => {
  const cases: Array<{ name: string; stored: Record<string, string>; mode: string; tabsMode: string }> = [
    { name: 'empty storage', stored: {}, mode: 'dark', tabsMode: 'dark' },
    { name: 'both light', stored: { [THEME_STORAGE_KEY]: 'light', [TABS_THEME_STORAGE_KEY]: 'light' }, mode: 'light', tabsMode: 'light' },
    { name: 'unknown tabs value', stored: { [THEME_STORAGE_KEY]: 'light', [TABS_THEME_STORAGE_KEY]: 'blue' }, mode: 'light', tabsMode: 'dark' },
    { name: 'wrong case counts as absent', stored: { [THEME_STORAGE_KEY]: 'Light' }, mode: 'dark', tabsMode: 'dark' },
    { name: 'only tabs stored', stored: { [TABS_THEME_STORAGE_KEY]: 'light' }, mode: 'dark', tabsMode: 'light' },
  ];
  it.each(cases)('$name', ({ stored, mode, tabsMode }) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const { theme } = mountProvider();
    expect(theme().mode).toBe(mode);
    expect(theme().tabsMode).toBe(tabsMode);
    expect(root.getAttribute('data-theme')).toBe(mode);
    expect(root.getAttribute('data-tabs-theme')).toBe(tabsMode);
  });

  it('takes the defaults and reports on the console when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('storage off');
    });
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { theme } = mountProvider();
    expect([theme().mode, theme().tabsMode]).toEqual(['dark', 'dark']);
    expect(consoleError).toHaveBeenCalledWith('Error reading theme from storage:', expect.any(Error));
  });
});

describe('ThemeProvider switching', () => {
  it.each([
    { setter: 'setTabsMode' as const, key: TABS_THEME_STORAGE_KEY, changed: 'data-tabs-theme', untouched: 'data-theme' },
    { setter: 'setMode' as const, key: THEME_STORAGE_KEY, changed: 'data-theme', untouched: 'data-tabs-theme' },
  ])('$setter changes $changed only and stores the value', ({ setter, key, changed, untouched }) => {
    const { theme } = mountProvider();
    act(() => theme()[setter]('light'));
    expect(root.getAttribute(changed)).toBe('light');
    expect(root.getAttribute(untouched)).toBe('dark');
    expect(localStorage.getItem(key)).toBe('light');
  });

  it('keeps a new theme in effect when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    const { theme } = mountProvider();
    act(() => theme().setTabsMode('light'));
    expect(theme().tabsMode).toBe('light');
    expect(root.getAttribute('data-tabs-theme')).toBe('light');
  });

  it('offers a new context value only when a theme changes', () => {
    const { theme } = mountProvider();
    const first = theme();
    act(() => first.setMode('dark'));
    expect(theme()).toBe(first);
    act(() => first.setMode('light'));
    expect(theme()).not.toBe(first);
    expect(theme().setMode).toBe(first.setMode);
  });
});

describe('useTheme', () => {
  it('refuses to run outside a ThemeProvider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useTheme())).toThrow('useTheme must be used within a ThemeProvider');
  });
});
