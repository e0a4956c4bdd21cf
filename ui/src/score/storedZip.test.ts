// @vitest-environment node
// The web view's inflater is Chromium's; Node's is the same zlib behind the same stream interface.
import { readFileSync } from 'node:fs';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import { unzipSync, zipSync, strToU8 } from 'fflate';
import { describe, expect, it } from 'vitest';
import { storedZipOf } from './storedZip';
import { SCORES_DIR } from './testing/scoreSummary';

const LIMIT = new alphaTab.Settings().importer.maxDecodingBufferSize;

function filesBelow(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

const archives = filesBelow(SCORES_DIR)
  .filter((path) => {
    const head = readFileSync(path).subarray(0, 2);
    return head[0] === 0x50 && head[1] === 0x4b;
  })
  .sort();

function imported(bytes: Uint8Array): string {
  try {
    return alphaTab.model.JsonConverter.scoreToJson(alphaTab.importer.ScoreLoader.loadScoreFromBytes(bytes, new alphaTab.Settings()));
  } catch (error) {
    return `refused: ${(error as Error).message}`;
  }
}

describe('an archive of stored entries in place of a deflated one', () => {
  it('finds the archives of the test data', () => {
    expect(archives.length).toBeGreaterThan(30);
  });

  it.each(archives.map((path) => [path.slice(SCORES_DIR.length + 1), path]))('%s imports to the same score', async (_, path) => {
    const bytes = new Uint8Array(readFileSync(path));
    const stored = await storedZipOf(bytes, LIMIT);
    expect(stored).not.toBeNull();
    expect(imported(stored!)).toBe(imported(bytes));
  });

  it('holds the same entries, in the same order, all stored', async () => {
    const original = zipSync({ 'b.txt': strToU8('bee '.repeat(500)), 'a/c.xml': strToU8('<x/>'.repeat(300)), 'e': new Uint8Array(0) }, { level: 9 });
    const stored = (await storedZipOf(original, LIMIT))!;
    expect(Object.entries(unzipSync(stored))).toEqual(Object.entries(unzipSync(original)));
    const view = new DataView(stored.buffer, stored.byteOffset);
    expect(view.getUint16(8, true)).toBe(0);
  });
});

describe('archives left as they came', () => {
  const sample = () => zipSync({ 'score.gpif': strToU8('<GPIF>'.repeat(400)) }, { level: 6 });
  const set32 = (bytes: Uint8Array, at: number, value: number) => new DataView(bytes.buffer, bytes.byteOffset).setUint32(at, value, true);
  const set16 = (bytes: Uint8Array, at: number, value: number) => new DataView(bytes.buffer, bytes.byteOffset).setUint16(at, value, true);
  const centralAt = (bytes: Uint8Array) => {
    for (let at = bytes.length - 22; at >= 0; at--) if (new DataView(bytes.buffer, bytes.byteOffset).getUint32(at, true) === 0x02014b50) return at;
    return -1;
  };

  const cases: Array<[string, () => Uint8Array, number?]> = [
    ['text, no archive', () => strToU8('\\title "x"\n.\n3.3.4')],
    ['only stored entries (nothing to inflate)', () => zipSync({ 'a.txt': strToU8('plain') }, { level: 0 })],
    ['a checksum that does not match', () => {
      const bytes = sample();
      set32(bytes, 14, 0x12345678);
      set32(bytes, centralAt(bytes) + 16, 0x12345678);
      return bytes;
    }],
    ['cut short', () => sample().subarray(0, 60)],
    ['a method other than deflate', () => {
      const bytes = sample();
      set16(bytes, 8, 12);
      return bytes;
    }],
    ['encrypted', () => {
      const bytes = sample();
      set16(bytes, 6, 1);
      return bytes;
    }],
    ['a deflate stream that ends before the entry does', () => {
      const bytes = sample();
      const view = new DataView(bytes.buffer, bytes.byteOffset);
      const compressed = view.getUint32(18, true);
      const grown = new Uint8Array(bytes.length + 3);
      const dataEnd = 30 + view.getUint16(26, true) + compressed;
      grown.set(bytes.subarray(0, dataEnd));
      grown.set(bytes.subarray(dataEnd), dataEnd + 3);
      set32(grown, 18, compressed + 3);
      return grown;
    }],
    ['an entry over the import limit', () => sample(), 100],
  ];

  it.each(cases)('%s', async (_, make, limit) => {
    expect(await storedZipOf(make(), limit ?? LIMIT)).toBeNull();
  });
});
