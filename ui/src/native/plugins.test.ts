import { afterEach, describe, expect, it } from 'vitest';
import { fs } from './plugins.js';
import { RecordedBridge } from './testing/RecordedBridge';

// File bytes cross the bridge as base64 text, as the desktop's file plug-in sends them.
describe('file bytes over the bridge', () => {
  const bridge = new RecordedBridge().install();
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
