// A desktop bridge in memory: files by path, the save dialog's answer, and every command recorded.
type Handler = (args: Record<string, unknown>) => unknown;

export class FakeDesktop {
  files = new Map<string, Uint8Array>();
  commands: Array<{ command: string; args: Record<string, unknown> }> = [];
  saveDialogAnswer: string | null = null;
  openDialogAnswer: string | null = null;
  failWritesTo = new Set<string>();
  /** The error text the desktop gives for a write to a path (see platform/os/SafeFile.cpp). */
  writeErrors = new Map<string, string>();
  listened = new Set<string>();
  private deliver: (name: string, json: string) => void = () => undefined;
  handlers: Record<string, Handler> = {
    'fs:write_file': ({ path, data }) => {
      const error = this.writeErrors.get(path as string);
      if (error) throw error;
      if (this.failWritesTo.has(path as string)) throw 'failed to write file: No space left on device';
      this.files.set(path as string, Uint8Array.from(atob(data as string), (c) => c.charCodeAt(0)));
      return null;
    },
    'fs:read_file': ({ path }) => {
      const bytes = this.files.get(path as string);
      if (!bytes) throw `failed to read file: ${path}: No such file or directory`;
      let s = '';
      for (const b of bytes) s += String.fromCharCode(b);
      return btoa(s);
    },
    'event:listen': ({ event }) => {
      this.listened.add(event as string);
      return null;
    },
    'event:unlisten': ({ event }) => {
      this.listened.delete(event as string);
      return null;
    },
    'dialog:save': () => this.saveDialogAnswer,
    'dialog:open': () => this.openDialogAnswer,
  };

  install(): void {
    let settle: (id: number, ok: boolean, json: string) => void = () => undefined;
    const bridge = {
      settled: { connect: (fn: typeof settle) => (settle = fn) },
      event: { connect: (fn: (name: string, json: string) => void) => (this.deliver = fn) },
      invoke: (command: string, json: string, id: number) => {
        const args = JSON.parse(json) as Record<string, unknown>;
        this.commands.push({ command, args });
        const handler = this.handlers[command];
        queueMicrotask(() => {
          if (!handler) return settle(id, false, JSON.stringify(`Command ${command} not found`));
          try {
            settle(id, true, JSON.stringify(handler(args) ?? null));
          } catch (e) {
            settle(id, false, JSON.stringify(e));
          }
        });
      },
    };
    (window as unknown as { __VELMOR_BRIDGE__: unknown }).__VELMOR_BRIDGE__ = Promise.resolve(bridge);
  }

  // A desktop event to the page, as the native side sends it.
  emit(name: string, payload: unknown): void {
    this.deliver(name, JSON.stringify(payload));
  }

  names(): string[] {
    return this.commands.map((c) => c.command);
  }

  reset(): void {
    this.files.clear();
    this.commands = [];
    this.saveDialogAnswer = null;
    this.openDialogAnswer = null;
    this.failWritesTo.clear();
    this.writeErrors.clear();
  }
}

// The bridge module keeps its first connection for the page, so one fake serves a whole test file.
export const desktop = new FakeDesktop();
