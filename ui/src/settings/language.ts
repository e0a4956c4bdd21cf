// Putting a chosen language into effect in this window.
import { debugLog } from '../native/frontendLog';
import { normalizeLanguage, type Language } from './userSettingsModel';

/** The part of the translation instance that switching needs. */
export interface LanguageInstance {
  language?: string;
  changeLanguage(language: string): unknown;
}

let instance: LanguageInstance | null = null;

/** The window's translation instance; until one is given only the document attribute changes. */
export function setLanguageInstance(next: LanguageInstance | null): void {
  instance = next;
}

export function applyLanguage(value: unknown): Language {
  const language = normalizeLanguage(value);
  if (typeof document !== 'undefined') document.documentElement.lang = language;
  if (instance && instance.language !== language) {
    Promise.resolve()
      .then(() => instance?.changeLanguage(language))
      .catch((error) => debugLog('failed to switch language', language, error));
  }
  return language;
}
