import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildFrontendLogLine, debugLog, frontendLogSettled, prodLog, serializeLogArgument } from './frontendLog';
import { RecordedBridge } from './testing/RecordedBridge';

const at = new Date('2026-12-15T10:20:30.456Z');
const parsed = (args: unknown[]) => JSON.parse(buildFrontendLogLine(args, at));

function namedError(): Error {
  const e = new TypeError('bad input');
  e.stack = 'TypeError: bad input\n    at here';
  return e;
}

describe('frontend log line', () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  const errorObject = { name: 'TypeError', message: 'bad input', stack: 'TypeError: bad input\n    at here' };

  it.each([
    { name: 'no arguments', args: [], message: '', payload: [] },
    { name: 'text and error', args: ['save failed', namedError()], message: 'save failed', payload: ['save failed', errorObject] },
    { name: 'error alone', args: [namedError()], message: JSON.stringify(errorObject), payload: [errorObject] },
    { name: 'named function first', args: [function onSave() {}], message: '"[Function onSave]"', payload: ['[Function onSave]'] },
    { name: 'anonymous function', args: ['x', () => 1], message: 'x', payload: ['x', '[Function anonymous]'] },
    { name: 'big integer and symbol', args: [10n, Symbol('s')], message: '"10"', payload: ['10', 'Symbol(s)'] },
    { name: 'cyclic object beside others', args: ['state', cyclic, { ok: true }], message: 'state', payload: ['state', '[object Object]', { ok: true }] },
    { name: 'big integer nested in an object', args: [{ n: 1n }], message: '"[object Object]"', payload: ['[object Object]'] },
    { name: 'number first', args: [42, 'x'], message: '42', payload: [42, 'x'] },
  ])('$name', ({ args, message, payload }) => {
    const line = parsed(args);
    expect(Object.keys(line)).toEqual(['ts', 'level', 'event', 'message', 'payload']);
    expect(line).toEqual({ ts: '2026-12-15T10:20:30.456Z', level: 'info', event: 'prod_log', message, payload });
  });

  it('an undefined first argument leaves out the message and writes null', () => {
    const line = parsed([undefined, 'after']);
    expect('message' in line).toBe(false);
    expect(line.payload).toEqual([null, 'after']);
  });

  it('serialising never throws, even for objects without a text form', () => {
    const bare = Object.create(null) as Record<string, unknown>;
    bare.self = bare;
    expect(() => serializeLogArgument(bare)).not.toThrow();
  });
});

describe('prodLog in the desktop', () => {
  const bridge = new RecordedBridge().install();
  afterEach(() => vi.restoreAllMocks());

  it('appends one line per call to the log folder, in call order, even when a write is slow', async () => {
    bridge.reset();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    let first = true;
    bridge.on('fs:write_text_file', async () => {
      if (first) {
        first = false;
        await new Promise((r) => setTimeout(r, 30));
      }
      return null;
    });
    prodLog('first');
    prodLog('second', { n: 2 });
    await frontendLogSettled();
    const writes = bridge.callsOf('fs:write_text_file');
    expect(writes.map((w) => w.path)).toEqual(['frontend_prod_logs.jsonl', 'frontend_prod_logs.jsonl']);
    expect(writes.map((w) => w.options)).toEqual([
      { baseDir: 'AppLog', append: true, create: true },
      { baseDir: 'AppLog', append: true, create: true },
    ]);
    const lines = writes.map((w) => String(w.data));
    expect(lines.every((l) => l.endsWith('\n') && l.indexOf('\n') === l.length - 1)).toBe(true);
    expect(lines.map((l) => JSON.parse(l).message)).toEqual(['first', 'second']);
  });

  it('takes the time of the call, not of the write', async () => {
    bridge.reset();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.useFakeTimers({ now: at });
    try {
      bridge.on('fs:write_text_file', async () => {
        await new Promise((r) => setTimeout(r, 40));
        return null;
      });
      // The second line is logged while the first one's write is still out; it is written after it.
      prodLog('one');
      await vi.advanceTimersByTimeAsync(10);
      prodLog('two');
      await vi.advanceTimersByTimeAsync(80);
      await frontendLogSettled();
    } finally {
      vi.useRealTimers();
    }
    const times = bridge.callsOf('fs:write_text_file').map((w) => JSON.parse(String(w.data)).ts);
    expect(times).toEqual([at.toISOString(), new Date(at.getTime() + 10).toISOString()]);
  });

  it('a failed write is dropped silently and the next line is still written', async () => {
    bridge.reset();
    const consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    let calls = 0;
    bridge.on('fs:write_text_file', () => {
      calls += 1;
      if (calls === 1) throw new Error('disk full');
      return null;
    });
    prodLog('lost');
    prodLog('kept');
    await frontendLogSettled();
    expect(calls).toBe(2);
    expect(consoleLog.mock.calls).toEqual([['lost'], ['kept']]);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('debugLog neither prints nor writes', async () => {
    bridge.reset();
    const consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
    debugLog('quiet', new Error('x'));
    await frontendLogSettled();
    expect(consoleLog).not.toHaveBeenCalled();
    expect(bridge.calls).toEqual([]);
  });
});
