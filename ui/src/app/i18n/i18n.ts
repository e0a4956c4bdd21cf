import i18next, { type InitOptions } from 'i18next';
import HttpBackend from 'i18next-http-backend';
import { initReactI18next } from 'react-i18next';
import { DEFAULT_LANGUAGE, I18N_NAMESPACE } from './languages';

export const i18nOptions: InitOptions = {
  lng: DEFAULT_LANGUAGE,
  fallbackLng: DEFAULT_LANGUAGE,
  // No advertising line in the console of the user's window.
  showSupportNotice: false,
  defaultNS: I18N_NAMESPACE,
  ns: [I18N_NAMESPACE],
  backend: { loadPath: '/locales/{{lng}}/{{ns}}.json' },
  // React escapes what it renders; escaping here as well would show entities in the texts.
  interpolation: { escapeValue: false },
  // Components render at once (in English, or with their keys) while a language file loads.
  react: { useSuspense: false },
};

// The window speaks English until its start-up applies the saved language.
if (typeof document !== 'undefined') document.documentElement.lang = DEFAULT_LANGUAGE;

/** This window's translation instance; code outside components calls its `t` and reads `language`. */
export const i18n = i18next.createInstance();
i18n.use(HttpBackend).use(initReactI18next);
void i18n.init(i18nOptions);
