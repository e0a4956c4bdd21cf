import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStore } from './ToastStore';
import { ToastViewport } from './ToastViewport';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function mount() {
  const store = new ToastStore();
  render(<ToastViewport toast={store} />);
  return store;
}

const shownTexts = () => screen.queryAllByRole('listitem').map((toast) => toast.textContent);

describe('ToastViewport', () => {
  it('shows the newest toast first inside the notifications region', () => {
    const store = mount();
    act(() => {
      store.success('first');
      vi.advanceTimersByTime(5);
      store.error('second');
    });
    expect(screen.getByRole('region', { name: /Notifications/ })).toBeTruthy();
    expect(shownTexts()).toEqual(['second', 'first']);
  });

  it('removes a toast at once when it is clicked', () => {
    const store = mount();
    act(() => {
      store.success('click me');
      store.warning('stay');
    });
    fireEvent.click(screen.getByText('click me'));
    expect(store.items.map((item) => item.message)).toEqual(['stay']);
  });

  it('dismisses a toast when its own time has run out', () => {
    const store = mount();
    act(() => {
      store.success('short', 1000);
      store.error('long');
    });
    act(() => vi.advanceTimersByTime(1100));
    expect(store.items.map((item) => item.message)).toEqual(['long']);
    act(() => vi.advanceTimersByTime(2500));
    expect(store.items).toEqual([]);
  });
});
