export type Language = 'en' | 'ru';

/** The languages the interface speaks, with the label each shows in the language choice. */
export const LANGUAGES: ReadonlyArray<{ value: Language; label: string }> = [
  { value: 'en', label: 'English' },
  { value: 'ru', label: 'Русский' },
];

export const DEFAULT_LANGUAGE: Language = 'en';

/** The one namespace every text lives in. */
export const I18N_NAMESPACE = 'common';
