import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fs } from './plugins.js';
import { RecordedBridge } from './testing/RecordedBridge';

// File bytes as base64 text over the bridge: fs:read_tail, and fs:read_file of a shell that answers text.
// core.js keeps the first bridge it connects to, so one serves the whole file.
const bridge = new RecordedBridge().install();

describe('file bytes over the bridge', () => {
  afterEach(() => bridge.reset());

  const everyByte = Uint8Array.from({ length: 256 * 3 + 1 }, (_, i) => (i * 7) % 256);

  it('reads every byte value back exactly, whatever the padding', async () => {
    for (const length of [0, 1, 2, 3, everyByte.length]) {
      const bytes = everyByte.subarray(0, length);
      bridge.on('fs:read_file', () => Buffer.from(bytes).toString('base64'));
      const read = await fs.readFile('/scores/a.gp');
      expect(read).toBeInstanceOf(Uint8Array);
      expect(Array.from(read)).toEqual(Array.from(bytes));
    }
  });

  it('reads text in other spellings as atob does, and refuses what is not base64', async () => {
    const text = Buffer.from(everyByte).toString('base64');
    const cases: Array<[string, string]> = [
      ['line breaks', text.replace(/(.{76})/g, '$1\r\n')],
      ['no padding', Buffer.from(everyByte.subarray(0, 5)).toString('base64').replace(/=+$/, '')],
      ['a character outside the alphabet', `${text.slice(0, 8)}\u00e9${text.slice(9)}`],
      ['padding in the middle', `${text.slice(0, 6)}==${text.slice(8)}`],
    ];
    for (const [, sent] of cases) {
      bridge.on('fs:read_file', () => sent);
      let expected: number[] | 'refused';
      try {
        expected = Array.from(atob(sent), (c) => c.charCodeAt(0));
      } catch {
        expected = 'refused';
      }
      const read = await fs.readFile('/scores/a.gp').then((b) => Array.from(b), () => 'refused' as const);
      expect(read).toEqual(expected);
    }
  });

  it('writes what it later reads', async () => {
    let stored = '';
    bridge.on('fs:write_file', (args) => {
      stored = String(args.data);
      return null;
    });
    bridge.on('fs:read_file', () => stored);
    await fs.writeFile('/scores/a.gp', everyByte);
    expect(Buffer.from(stored, 'base64').equals(Buffer.from(everyByte))).toBe(true);
    expect(Array.from(await fs.readFile('/scores/a.gp'))).toEqual(Array.from(everyByte));
  });
});

// An XMLHttpRequest that answers from a table of addresses: a body, or nothing (a failed load).
class HeldBytesXhr {
  static bodies = new Map<string, ArrayBuffer | null>();
  static opened: Array<{ method: string; url: string; responseType: string }> = [];
  responseType = '';
  response: unknown = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  private method = '';
  private url = '';
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  send() {
    HeldBytesXhr.opened.push({ method: this.method, url: this.url, responseType: this.responseType });
    const body = HeldBytesXhr.bodies.get(this.url);
    HeldBytesXhr.bodies.delete(this.url);
    setTimeout(() => {
      if (body === undefined || body === null) {
        this.onerror?.();
      } else {
        this.response = body;
        this.onload?.();
      }
    }, 0);
  }
}

describe('file bytes fetched as binary', () => {
  const token = '0123456789abcdef0123456789abcdef';
  const address = `velmor-app://localhost/velmor-held-bytes/${token}`;
  const bytes = Uint8Array.from({ length: 1000 }, (_, i) => (i * 31) % 256);
  beforeEach(() => {
    HeldBytesXhr.bodies.clear();
    HeldBytesXhr.opened = [];
    vi.stubGlobal('XMLHttpRequest', HeldBytesXhr);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    bridge.reset();
  });

  it('asks for binary, fetches the token once and resolves its bytes', async () => {
    bridge.on('fs:read_file', () => ({ token, length: bytes.length }));
    HeldBytesXhr.bodies.set(address, bytes.slice().buffer);
    const read = await fs.readFile('/scores/a.gp', { baseDir: 'Home' });
    expect(bridge.callsOf('fs:read_file')).toEqual([{ path: '/scores/a.gp', options: { baseDir: 'Home' }, binary: true }]);
    expect(HeldBytesXhr.opened).toEqual([{ method: 'GET', url: address, responseType: 'arraybuffer' }]);
    expect(read).toBeInstanceOf(Uint8Array);
    expect(Array.from(read)).toEqual(Array.from(bytes));
  });

  it.each([
    ['a failed fetch', null, 'failed to read file /scores/a.gp: its bytes could not be fetched from the desktop'],
    ['fewer bytes than the desktop read', bytes.slice(0, 999).buffer, 'failed to read file /scores/a.gp: the desktop sent 999 of its 1000 bytes'],
  ])('rejects %s with an error that names the file and not the token', async (_, body, message) => {
    bridge.on('fs:read_file', () => ({ token, length: bytes.length }));
    HeldBytesXhr.bodies.set(address, body);
    const error = await fs.readFile('/scores/a.gp').then(() => null, (e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
    expect((error as Error).message).not.toContain(token);
  });

  it('still decodes a shell that answers base64 text, and passes the shell\'s refusal on as it was', async () => {
    bridge.on('fs:read_file', () => Buffer.from(bytes).toString('base64'));
    expect(Array.from(await fs.readFile('/scores/a.gp'))).toEqual(Array.from(bytes));
    bridge.on('fs:read_file', () => {
      throw new Error('forbidden path: /scores/../a.gp');
    });
    await expect(fs.readFile('/scores/../a.gp')).rejects.toBe('forbidden path: /scores/../a.gp');
    expect(HeldBytesXhr.opened).toEqual([]);
  });
});
