// File names, format versions and the allowed values of the settings files.

export const USER_SETTINGS_FILE = 'user-settings.json';
export const AUDIO_CONFIG_FILE = 'audio-config.json';
/** Both files keep their whole object under this one key. */
export const SETTINGS_KEY = 'settings';

export const USER_SETTINGS_VERSION = 2;
export const AUDIO_CONFIG_VERSION = 1;

export const AUTOSAVE_INTERVAL_CHOICES = [1, 5, 10] as const;
export const DEFAULT_AUTOSAVE_INTERVAL_MINUTES = 5;
export const AUDIO_LATENCY_CHOICES = [2, 5, 10, 20, 50, 100] as const;
export const DEFAULT_AUDIO_LATENCY_MS = 10;

export const LANGUAGES = ['en', 'ru'] as const;
export const DEFAULT_LANGUAGE = 'en';
/** Where older builds kept the language; taken over once, then removed. */
export const LEGACY_LANGUAGE_KEY = 'app-lang';

export const DEFAULT_SAMPLE_RATE = 48000;
export const DEFAULT_BUFFER_SIZE = 256;
/** A device's output choice when the stored one is unusable: a stereo pair. */
export const DEFAULT_OUTPUT_COUNT = 2;

/** Extensions of the score files that the recent-files list offers. */
export const RECENT_FILE_EXTENSIONS = ['.gp', '.gp3', '.gp4', '.gp5', '.gpx'] as const;
/** Title of a catalog download that came without one. */
export const UNTITLED_CATALOG_TAB = 'Tab';
