import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { useRealLocales } from '../i18n/testLocales';
import { TabsThemeSwitch } from './TabsThemeSwitch';
import type { TabsModeUndoRecorder } from './tabsModeChange';
import { ThemeProvider } from './ThemeProvider';
import { TABS_THEME_STORAGE_KEY, type ThemeMode } from './themeStorage';

// The least undo history that shows the switch records what it changes and how to go back.
class RecordingHistory implements TabsModeUndoRecorder {
  entries: Array<{ previous: ThemeMode; next: ThemeMode; apply: (value: ThemeMode) => void }> = [];
  recordTabsModeChange(previous: ThemeMode, next: ThemeMode, apply: (value: ThemeMode) => void) {
    apply(next);
    this.entries.push({ previous, next, apply });
  }
  undo() {
    const entry = this.entries.pop()!;
    entry.apply(entry.previous);
  }
}

const root = document.documentElement;

beforeAll(() => useRealLocales('en'));
beforeEach(() => {
  localStorage.clear();
});

function mount(recorder?: TabsModeUndoRecorder) {
  render(
    <ThemeProvider>
      <TabsThemeSwitch undoRecorder={recorder} />
    </ThemeProvider>,
  );
  return screen.getByRole('switch', { name: 'Dark tab colors' });
}

describe('TabsThemeSwitch', () => {
  it('shows its label and tooltip and is on while the score area is dark', () => {
    const control = mount();
    expect(control.getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('dark tabs')).toBeTruthy();
    expect(screen.getByTitle('Tab colors (dark / light)')).toBeTruthy();
  });

  it('records the change so that undo brings the dark score area back', () => {
    const history = new RecordingHistory();
    const control = mount(history);
    fireEvent.click(control);
    expect(history.entries.map(({ previous, next }) => [previous, next])).toEqual([['dark', 'light']]);
    expect(root.getAttribute('data-tabs-theme')).toBe('light');
    expect(localStorage.getItem(TABS_THEME_STORAGE_KEY)).toBe('light');

    act(() => history.undo());
    expect(control.getAttribute('aria-checked')).toBe('true');
    expect(root.getAttribute('data-tabs-theme')).toBe('dark');
    expect(localStorage.getItem(TABS_THEME_STORAGE_KEY)).toBe('dark');
    expect(root.getAttribute('data-theme')).toBe('dark');
  });

  it('applies the change directly in a window without an undo history', () => {
    localStorage.setItem(TABS_THEME_STORAGE_KEY, 'light');
    const control = mount();
    expect(control.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(control);
    expect(root.getAttribute('data-tabs-theme')).toBe('dark');
    expect(localStorage.getItem(TABS_THEME_STORAGE_KEY)).toBe('dark');
  });
});
