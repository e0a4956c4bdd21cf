// Test support: the real locale files, loaded into the window's instance without the HTTP back end.
import en from '../../locales/en/common.json';
import ru from '../../locales/ru/common.json';
import { i18n } from './i18n';
import { I18N_NAMESPACE } from './languages';

export const localeFiles = { en, ru } as const;

export async function useRealLocales(language: 'en' | 'ru' = 'en'): Promise<void> {
  for (const [lng, bundle] of Object.entries(localeFiles)) i18n.addResourceBundle(lng, I18N_NAMESPACE, bundle, true, true);
  await i18n.changeLanguage(language);
}
