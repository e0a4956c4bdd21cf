// Settings store files held in memory, behaving as the desktop's store does with automatic saving
// off: a handle keeps its own copy, and only save() puts it on "disk".
import type { OpenSettingsFile, SettingsFileHandle } from '../settingsFile';

const copy = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));

export class FakeSettingsFiles {
  /** What each file holds on disk, by name. */
  readonly disk = new Map<string, Record<string, unknown>>();
  /** Every save, in order, with what it wrote. */
  readonly saves: Array<{ name: string; content: Record<string, unknown> }> = [];
  readonly handles = new Map<string, Record<string, unknown>>();
  openCount = 0;
  /** When set, opening fails as it does in a window without the store permission. */
  openError: Error | null = null;
  saveError: Error | null = null;

  constructor(initial: Record<string, Record<string, unknown>> = {}) {
    for (const [name, content] of Object.entries(initial)) this.disk.set(name, copy(content));
  }

  readonly open: OpenSettingsFile = async (name, defaults) => {
    this.openCount += 1;
    await Promise.resolve();
    if (this.openError) throw this.openError;
    const content = copy(this.disk.get(name) ?? defaults);
    this.handles.set(name, content);
    const handle: SettingsFileHandle = {
      get: async (key) => copy(content[key]),
      set: async (key, value) => {
        content[key] = copy(value);
      },
      save: async () => {
        if (this.saveError) throw this.saveError;
        this.disk.set(name, copy(content));
        this.saves.push({ name, content: copy(content) });
      },
    };
    return handle;
  };

  savesOf(name: string): Array<Record<string, unknown>> {
    return this.saves.filter((s) => s.name === name).map((s) => s.content);
  }

  stored(name: string, key = 'settings'): unknown {
    return this.disk.get(name)?.[key];
  }
}
