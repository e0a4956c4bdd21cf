import { act, render } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealLocales } from '../i18n/testLocales';
import { OfflineNotice } from './OfflineNotice';
import { ToastStore } from './ToastStore';

beforeAll(() => useRealLocales('en'));
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

type Step = 'offline' | 'online' | 'wait';

const cases: Array<{ name: string; startsOnline: boolean; steps: Step[]; warnings: number }> = [
  { name: 'connection drops', startsOnline: true, steps: ['offline'], warnings: 1 },
  { name: 'window starts offline', startsOnline: false, steps: [], warnings: 0 },
  { name: 'connection returns', startsOnline: false, steps: ['online'], warnings: 0 },
  { name: 'drops twice, some time apart', startsOnline: true, steps: ['offline', 'online', 'wait', 'offline'], warnings: 2 },
];

describe('OfflineNotice', () => {
  it.each(cases)('$name: $warnings warning(s)', ({ startsOnline, steps, warnings }) => {
    vi.useFakeTimers();
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(startsOnline);
    const toast = new ToastStore();
    render(<OfflineNotice toast={toast} />);
    for (const step of steps) {
      act(() => {
        if (step === 'wait') vi.advanceTimersByTime(5000);
        else window.dispatchEvent(new Event(step));
      });
    }
    expect(toast.items.map(({ variant, message }) => `${variant}:${message}`)).toEqual(
      Array(warnings).fill('warning:No internet connection'),
    );
  });
});
