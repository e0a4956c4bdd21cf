import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyLanguage, setLanguageInstance } from './language';

afterEach(() => setLanguageInstance(null));

describe('applyLanguage', () => {
  it.each<[unknown, string, string, boolean]>([
    ['ru', 'en', 'ru', true],
    ['ru', 'ru', 'ru', false],
    ['de', 'ru', 'en', true],
    [undefined, 'en', 'en', false],
  ])('%j while running %s', async (value, running, expected, switches) => {
    const changeLanguage = vi.fn(async () => {});
    setLanguageInstance({ language: running, changeLanguage });
    expect(applyLanguage(value)).toBe(expected);
    expect(document.documentElement.lang).toBe(expected);
    await Promise.resolve();
    expect(changeLanguage.mock.calls).toEqual(switches ? [[expected]] : []);
  });

  it('survives a switch that fails', async () => {
    setLanguageInstance({ language: 'en', changeLanguage: () => Promise.reject(new Error('no file')) });
    expect(() => applyLanguage('ru')).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
  });
});
