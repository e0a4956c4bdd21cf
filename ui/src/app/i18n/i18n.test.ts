import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from './i18n';

// Serves the locale files as the asset table does, and counts the requests.
const localesDir = resolve(__dirname, '../../locales');
const requested: string[] = [];
let russianFile: string | null = null;

beforeAll(() => {
  vi.stubGlobal('fetch', async (url: string) => {
    requested.push(url);
    const match = /^\/locales\/(\w+)\/common\.json$/.exec(url);
    const body = match && match[1] === 'ru' && russianFile !== null ? russianFile : match ? safeRead(match[1]) : null;
    return body === null
      ? new Response('not found', { status: 404, statusText: 'Not Found' })
      : new Response(body, { status: 200 });
  });
});
afterAll(() => vi.unstubAllGlobals());

function safeRead(language: string): string | null {
  try {
    return readFileSync(resolve(localesDir, language, 'common.json'), 'utf8');
  } catch {
    return null;
  }
}

describe('the window translation instance', () => {
  it('starts in English with the document marked English', () => {
    expect(i18n.language).toBe('en');
    expect(document.documentElement.lang).toBe('en');
  });

  it('loads a language file once from /locales and switches every text', async () => {
    const russian = JSON.parse(safeRead('ru')!);
    delete russian.toast.warning.noInternet;
    russianFile = JSON.stringify(russian);

    await i18n.changeLanguage('ru');
    expect(i18n.t('commonUi.close')).toBe('Закрыть');
    // A text missing from Russian falls back to English, then to the text given at the call.
    await i18n.loadLanguages('en');
    expect(i18n.t('toast.warning.noInternet')).toBe('No internet connection');
    expect(i18n.t('nowhere.toBeFound', 'Default text')).toBe('Default text');

    await i18n.changeLanguage('en');
    await i18n.changeLanguage('ru');
    expect(requested.filter((url) => url === '/locales/ru/common.json')).toHaveLength(1);
  });

  it('picks the plural form of the running language', async () => {
    i18n.addResources('en', 'common', { 'probe.items_one': '{{count}} item', 'probe.items_other': '{{count}} items' });
    i18n.addResources('ru', 'common', {
      'probe.items_one': '{{count}} штука',
      'probe.items_few': '{{count}} штуки',
      'probe.items_many': '{{count}} штук',
      'probe.items_other': '{{count}} штуки (дробь)',
    });
    const cases = [
      { lng: 'ru', count: 5, text: '5 штук' },
      { lng: 'ru', count: 2, text: '2 штуки' },
      { lng: 'ru', count: 21, text: '21 штука' },
      { lng: 'en', count: 5, text: '5 items' },
      { lng: 'en', count: 1, text: '1 item' },
    ];
    for (const { lng, count, text } of cases) {
      expect(i18n.t('probe.items', { lng, count }), `${lng} ${count}`).toBe(text);
    }
  });

  it('inserts interpolated values unescaped', () => {
    i18n.addResource('en', 'common', 'probe.named', 'Open {{name}}');
    expect(i18n.t('probe.named', { lng: 'en', name: 'Tom & Jerry <live>' })).toBe('Open Tom & Jerry <live>');
  });
});
