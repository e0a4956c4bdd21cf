import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStore, makeToastId, type ToastVariant } from './ToastStore';

const T0 = Date.UTC(2026, 0, 1);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

interface Step {
  at: number; // ms after the start
  variant: ToastVariant;
  message: string;
  /** index of the earlier step whose id this call returns, or 'new', or 'none' */
  gives: number | 'new' | 'none';
}

const cases: Array<{ name: string; steps: Step[]; visible: string[] }> = [
  {
    name: 'the same success text twice within the window shows one toast',
    steps: [
      { at: 0, variant: 'success', message: 'Saved', gives: 'new' },
      { at: 1999, variant: 'success', message: 'Saved', gives: 0 },
    ],
    visible: ['success:Saved'],
  },
  {
    name: 'one text as success and then as warning shows both',
    steps: [
      { at: 0, variant: 'success', message: 'Saved', gives: 'new' },
      { at: 10, variant: 'warning', message: 'Saved', gives: 'new' },
    ],
    visible: ['warning:Saved', 'success:Saved'],
  },
  {
    name: 'the same text 2000 ms later shows again',
    steps: [
      { at: 0, variant: 'error', message: 'Failed', gives: 'new' },
      { at: 2000, variant: 'error', message: 'Failed', gives: 'new' },
    ],
    visible: ['error:Failed', 'error:Failed'],
  },
  {
    name: 'a suppressed repeat does not extend the window',
    steps: [
      { at: 0, variant: 'error', message: 'Failed', gives: 'new' },
      { at: 1500, variant: 'error', message: 'Failed', gives: 0 },
      { at: 2100, variant: 'error', message: 'Failed', gives: 'new' },
    ],
    visible: ['error:Failed', 'error:Failed'],
  },
  {
    name: 'texts are compared trimmed and shown trimmed',
    steps: [
      { at: 0, variant: 'success', message: '  Saved ', gives: 'new' },
      { at: 5, variant: 'success', message: 'Saved', gives: 0 },
    ],
    visible: ['success:Saved'],
  },
  {
    name: 'a fourth toast pushes out the oldest',
    steps: [
      { at: 0, variant: 'success', message: 'one', gives: 'new' },
      { at: 1, variant: 'success', message: 'two', gives: 'new' },
      { at: 2, variant: 'success', message: 'three', gives: 'new' },
      { at: 3, variant: 'success', message: 'four', gives: 'new' },
    ],
    visible: ['success:four', 'success:three', 'success:two'],
  },
  {
    name: 'blank texts show nothing',
    steps: [
      { at: 0, variant: 'warning', message: '   ', gives: 'none' },
      { at: 1, variant: 'warning', message: '', gives: 'none' },
    ],
    visible: [],
  },
];

describe('ToastStore.show', () => {
  it.each(cases)('$name', ({ steps, visible }) => {
    const store = new ToastStore();
    const ids: string[] = [];
    for (const step of steps) {
      vi.setSystemTime(T0 + step.at);
      const id = store.show(step.variant, step.message);
      ids.push(id);
      if (step.gives === 'none') expect(id).toBe('');
      else if (step.gives === 'new') expect(ids.slice(0, -1)).not.toContain(id);
      else expect(id).toBe(ids[step.gives]);
    }
    expect(store.items.map((item) => `${item.variant}:${item.message}`)).toEqual(visible);
  });

  it('a dismissed toast does not hold back its repeat', () => {
    const store = new ToastStore();
    const first = store.error('Failed');
    store.dismiss(first);
    vi.setSystemTime(T0 + 100);
    expect(store.error('Failed')).not.toBe(first);
    expect(store.items).toHaveLength(1);
  });
});

describe('ToastStore items', () => {
  it('carry their variant, duration and creation time', () => {
    const store = new ToastStore();
    store.success('a');
    vi.setSystemTime(T0 + 7);
    store.warning('b', 1200);
    store.error('c');
    expect(store.items.map(({ variant, duration, createdAt }) => [variant, duration, createdAt])).toEqual([
      ['error', 3500, T0 + 7],
      ['warning', 1200, T0 + 7],
      ['success', 3500, T0],
    ]);
    expect(store.items[0].id).toMatch(new RegExp(`^toast-${T0 + 7}-[0-9a-z]{6}$`));
  });

  it('go by dismiss and clear; an unknown id changes nothing', () => {
    const store = new ToastStore();
    const a = store.success('a');
    store.success('b');
    store.dismiss('toast-0-zzzzzz');
    expect(store.items).toHaveLength(2);
    store.dismiss(a);
    expect(store.items.map((item) => item.message)).toEqual(['b']);
    store.clear();
    expect(store.items).toEqual([]);
  });

  it('methods work when passed around unbound', () => {
    const store = new ToastStore();
    const { success, dismiss } = store;
    dismiss(success('kept bound'));
    expect(store.items).toEqual([]);
  });
});

describe('makeToastId', () => {
  it.each([
    { random: 0, suffix: '000000' },
    { random: 0.999999, suffix: 'zzzzzz' },
    { random: 0.5, suffix: 'iiiiii' },
  ])('turns random $random into $suffix', ({ random, suffix }) => {
    expect(makeToastId(42, () => random)).toBe(`toast-42-${suffix}`);
  });
});
