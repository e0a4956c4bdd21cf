// @vitest-environment node
import { readFileSync } from 'node:fs';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import { describe, expect, it, vi } from 'vitest';
import {
  PREPARE_COMMAND,
  RENDER_FENCE_COMMAND,
  RENDER_FROM_SOURCE_COMMAND,
  SOURCE_FAILED_COMMAND,
  importSettingsOf,
  installRenderWorkerAdditions,
  staffPitchesOf,
  type WorkerScoreSource,
} from './renderWorkerAdditions.js';
import { importScoreBytesWithEncoding, parseScoreJson, serializeScoreJson } from './scoreModel';
import { storedZipOf } from './storedZip';
import { SCORES_DIR } from './testing/scoreSummary';

// The worker's scope with alphaTab's own render command as its worker answers it: the score is
// read through the converter with the worker's settings.
class WorkerScope extends EventTarget {
  readonly posted: Array<Record<string, unknown>> = [];
  readonly rendered: Array<alphaTab.model.Score | null> = [];
  readonly settings = new alphaTab.Settings();
  constructor() {
    super();
    this.addEventListener('message', (e) => {
      const data = (e as MessageEvent).data;
      if (data?.cmd === 'alphaTab.renderScore') {
        this.rendered.push(data.score == null ? null : alphaTab.model.JsonConverter.jsObjectToScore(data.score, this.settings));
      }
    });
    installRenderWorkerAdditions(alphaTab, this as unknown as typeof globalThis);
  }
  postMessage(message: Record<string, unknown>): void {
    this.posted.push(message);
  }
  send(data: unknown): void {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
}

const scope = new WorkerScope();

/**
 * A score's JSON with its chord ids numbered in the order they first appear: the Guitar Pro 3 to 5
 * importer makes new random ids at every import, and nothing but the score itself refers to them.
 */
function comparable(score: alphaTab.model.Score): string {
  const ids = new Map<string, number>();
  return alphaTab.model.JsonConverter.scoreToJson(score).replace(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g, (id) => {
    if (!ids.has(id)) ids.set(id, ids.size);
    return `chord-${ids.get(id)}`;
  });
}

/** The score as the worker had it before: written out by the page and read back. */
const writtenOut = (score: alphaTab.model.Score) =>
  alphaTab.model.JsonConverter.jsObjectToScore(alphaTab.model.JsonConverter.scoreToJsObject(score), scope.settings);

function fromSource(source: WorkerScoreSource, page: alphaTab.model.Score): alphaTab.model.Score | null {
  scope.send({ cmd: RENDER_FROM_SOURCE_COMMAND, id: 7, source, staffPitches: staffPitchesOf(page), trackIndexes: [0], fontSizes: new Map() });
  return scope.rendered.at(-1) ?? null;
}

function filesBelow(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesBelow(path) : [path];
  });
}

// Every score of the test data that imports, with its page-side load: imported with the view's
// settings (a copy of the worker's), and one staff transposed as the view's pitch offsets do.
const scores = filesBelow(SCORES_DIR)
  .filter((path) => !/LICENSE/.test(path))
  .sort()
  .flatMap((path) => {
    const bytes = new Uint8Array(readFileSync(path));
    try {
      importScoreBytesWithEncoding(bytes, new alphaTab.Settings());
      return [[path.slice(SCORES_DIR.length + 1), bytes] as const];
    } catch {
      return [];
    }
  });

function pageLoad(bytes: Uint8Array) {
  const settings = new alphaTab.Settings();
  const { score, encoding } = importScoreBytesWithEncoding(bytes, settings);
  const first = score.tracks[0]?.staves[0];
  if (first) first.displayTranspositionPitch = -12;
  return { score, encoding, settings };
}

describe('a score read again from its source in the render worker', () => {
  it('covers the test data', () => {
    expect(scores.length).toBeGreaterThan(200);
  });

  it.each(scores)('%s: from the file bytes, the score written out would have been', (_, bytes) => {
    const { score, encoding } = pageLoad(bytes);
    const read = fromSource({ kind: 'bytes', bytes: bytes.slice().buffer, encoding }, score);
    expect(comparable(read!)).toBe(comparable(writtenOut(score)));
  });

  it.each(scores)('%s: from score JSON, likewise', (_, bytes) => {
    const { score: imported, settings } = pageLoad(bytes);
    const json = serializeScoreJson(imported, settings);
    const score = parseScoreJson(json, settings);
    const read = fromSource({ kind: 'json', json }, score);
    expect(comparable(read!)).toBe(comparable(writtenOut(score)));
  });

  it('reads an archive rewritten with stored entries to the same score', async () => {
    const bytes = new Uint8Array(readFileSync(join(SCORES_DIR, 'guitarpro7/serenade.gp')));
    const stored = (await storedZipOf(bytes, new alphaTab.Settings().importer.maxDecodingBufferSize))!;
    const { score, encoding } = pageLoad(stored);
    const read = fromSource({ kind: 'bytes', bytes: stored.slice().buffer, encoding }, score);
    expect(comparable(read!)).toBe(comparable(writtenOut(pageLoad(bytes).score)));
  });

  it.each([
    ['bytes no importer reads', { kind: 'bytes', bytes: new TextEncoder().encode('not a score \u0000\u0001').buffer, encoding: 'utf-8' }, null],
    ['a score with other tracks than the page holds', { kind: 'json', json: '' }, 'json-of-other-score'],
  ] as const)('%s: says so, and renders nothing', (_, source, kind) => {
    const page = pageLoad(new Uint8Array(readFileSync(join(SCORES_DIR, 'guitarpro5/bends.gp5')))).score;
    let sent: WorkerScoreSource = source as WorkerScoreSource;
    if (kind === 'json-of-other-score') {
      const other = pageLoad(new Uint8Array(readFileSync(join(SCORES_DIR, 'conversion/full-song.gp5')))).score;
      sent = { kind: 'json', json: alphaTab.model.JsonConverter.scoreToJson(other) };
    }
    scope.posted.length = 0;
    expect(fromSource(sent, page)).toBeNull();
    expect(scope.posted).toEqual([expect.objectContaining({ cmd: SOURCE_FAILED_COMMAND, id: 7 })]);
  });

  it('leaves alphaTab written-out scores and other commands as they were', () => {
    const page = pageLoad(new Uint8Array(readFileSync(join(SCORES_DIR, 'guitarpro5/bends.gp5')))).score;
    scope.send({ cmd: 'alphaTab.renderScore', score: alphaTab.model.JsonConverter.scoreToJsObject(page), trackIndexes: [0] });
    expect(comparable(scope.rendered.at(-1)!)).toBe(comparable(writtenOut(page)));
    scope.posted.length = 0;
    scope.send({ cmd: RENDER_FENCE_COMMAND, id: 3 });
    expect(scope.posted).toEqual([{ cmd: RENDER_FENCE_COMMAND, id: 3 }]);
  });
});

describe('a score read ahead of its render', () => {
  const serenade = () => new Uint8Array(readFileSync(join(SCORES_DIR, 'guitarpro5/serenade.gp5')));
  // serenade.gp5 with its artist ("Suidakra", at byte 60 as size, length and text) in Windows-1252.
  const legacyText = () => {
    const file = serenade();
    const artist = [0x44, 0xed, 0x61, 0x7a];
    const field = new Uint8Array(5 + artist.length);
    new DataView(field.buffer).setInt32(0, artist.length + 1, true);
    field[4] = artist.length;
    field.set(artist, 5);
    const out = new Uint8Array(file.length - 13 + field.length);
    out.set(file.subarray(0, 60));
    out.set(field, 60);
    out.set(file.subarray(73), 60 + field.length);
    return out;
  };
  const readAhead = (bytes: Uint8Array, key: string, settings = new alphaTab.Settings()) =>
    scope.send({ cmd: PREPARE_COMMAND, key, source: { kind: 'bytes', bytes: bytes.slice().buffer }, settings: importSettingsOf(alphaTab, settings) });

  it('is the score the render draws, without a second read', () => {
    const bytes = serenade();
    const { score, encoding } = pageLoad(bytes);
    readAhead(bytes, 'a');
    const reads = vi.spyOn(alphaTab.importer.ScoreLoader, 'loadScoreFromBytes');
    const read = fromSource({ kind: 'prepared', key: 'a', encoding }, score);
    expect(reads).not.toHaveBeenCalled();
    reads.mockRestore();
    expect(comparable(read!)).toBe(comparable(writtenOut(score)));
  });

  it.each([
    ['the page read the text in another encoding', legacyText, () => new alphaTab.Settings(), 'windows-1252'],
    ['the import settings changed since', serenade, () => {
      const settings = new alphaTab.Settings();
      settings.importer.beatTextAsLyrics = !scope.settings.importer.beatTextAsLyrics;
      return settings;
    }, 'utf-8'],
  ])('is read again when %s', (_, bytes, aheadSettings, pageEncoding) => {
    const file = bytes();
    const { score, encoding } = pageLoad(file);
    expect(encoding).toBe(pageEncoding);
    readAhead(file, 'b', aheadSettings());
    const read = fromSource({ kind: 'prepared', key: 'b', encoding }, score);
    expect(comparable(read!)).toBe(comparable(writtenOut(score)));
  });

  it('from score JSON is the score the render draws', () => {
    const { score: imported, settings } = pageLoad(serenade());
    const json = serializeScoreJson(imported, settings);
    const score = parseScoreJson(json, settings);
    scope.send({ cmd: PREPARE_COMMAND, key: 'j', source: { kind: 'json', json }, settings: importSettingsOf(alphaTab, settings) });
    const read = fromSource({ kind: 'prepared', key: 'j', encoding: 'utf-8' }, score);
    expect(comparable(read!)).toBe(comparable(writtenOut(score)));
  });

  it('that another read ahead replaced is reported, and nothing is drawn', () => {
    const bytes = serenade();
    const { score, encoding } = pageLoad(bytes);
    readAhead(bytes, 'c');
    readAhead(bytes, 'd');
    scope.posted.length = 0;
    expect(fromSource({ kind: 'prepared', key: 'c', encoding }, score)).toBeNull();
    expect(scope.posted).toEqual([expect.objectContaining({ cmd: SOURCE_FAILED_COMMAND })]);
  });
});
