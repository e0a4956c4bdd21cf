// A stand-in for the desktop's side of the web channel: the real core.js talks to it,
// every invocation is recorded, and each command answers through a handler of the test.

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class RecordedBridge {
  readonly calls: RecordedCall[] = [];
  private handlers = new Map<string, Handler>();
  private settled: ((callId: number, ok: boolean, valueJson: string) => void) | null = null;
  private event: ((name: string, payloadJson: string, source: string) => void) | null = null;
  private listening = new Set<string>();

  install(): this {
    const side = {
      settled: { connect: (fn: typeof this.settled) => { this.settled = fn; } },
      event: { connect: (fn: typeof this.event) => { this.event = fn; } },
      invoke: (command: string, argsJson: string, callId: number) => this.dispatch(command, argsJson, callId),
    };
    (window as unknown as { __VELMOR_BRIDGE__?: Promise<unknown> }).__VELMOR_BRIDGE__ = Promise.resolve(side);
    return this;
  }

  reset(): void {
    this.calls.length = 0;
    this.handlers.clear();
    this.listening.clear();
  }

  /** Answers a command; a handler that throws makes the invocation reject with its message. */
  on(command: string, handler: Handler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** A desktop command that answers with the ok envelope around the value. */
  ok(command: string, data: unknown): this {
    return this.on(command, () => ({ status: 'ok', data }));
  }

  /** A desktop command that answers with the error envelope. */
  fail(command: string, technicalMessage: string, code = 'AUD_001'): this {
    return this.on(command, () => ({ status: 'error', error: { code, technical_message: technicalMessage } }));
  }

  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  commands(): string[] {
    return this.calls.map((c) => c.command).filter((c) => !c.startsWith('event:'));
  }

  isListening(event: string): boolean {
    return this.listening.has(event);
  }

  /** An event as the desktop delivers it; `source` is the sending window's label, empty for the desktop's own. */
  emit(event: string, payload: unknown, source = ''): void {
    if (this.listening.has(event)) this.event?.(event, JSON.stringify(payload), source);
  }

  private dispatch(command: string, argsJson: string, callId: number): void {
    const args = JSON.parse(argsJson) as Record<string, unknown>;
    this.calls.push({ command, args });
    if (command === 'event:listen') this.listening.add(String(args.event));
    if (command === 'event:unlisten') this.listening.delete(String(args.event));
    const handler = this.handlers.get(command);
    void (async () => {
      try {
        const value = handler ? await handler(args) : command.startsWith('event:') ? null : undefined;
        if (value === undefined && !handler) throw new Error(`Command ${command} not found`);
        this.settled?.(callId, true, JSON.stringify(value ?? null));
      } catch (e) {
        this.settled?.(callId, false, JSON.stringify(e instanceof Error ? e.message : String(e)));
      }
    })();
  }
}
