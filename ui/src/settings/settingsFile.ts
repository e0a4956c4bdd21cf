// The settings store facility of the desktop, reduced to what the settings files use. Files are
// opened with automatic saving off: each change writes the whole object once, when asked.
import { Store } from '/native/plugins.js';

export interface SettingsFileHandle {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  save(): Promise<void>;
}

/** Opens a store file by name; a missing file reads as the given defaults. */
export type OpenSettingsFile = (name: string, defaults: Record<string, unknown>) => Promise<SettingsFileHandle>;

export const openSettingsFile: OpenSettingsFile = (name, defaults) => Store.load(name, { autoSave: false, defaults });
