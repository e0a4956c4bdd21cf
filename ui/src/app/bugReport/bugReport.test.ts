import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { bugReportForm, pastedScreenshot } from './bugReport';
import { archiveEntries, zipDiagnostics, DIAGNOSTIC_LOGS, LOG_TAIL_BYTES, type ArchiveSources, type DiagnosticsRecord } from './diagnosticsArchive';

const record: DiagnosticsRecord = {
  appVersion: '0.1.5',
  appBuild: '0022',
  locale: 'en',
  userAgent: 'test',
  platform: 'Linux x86_64',
  language: 'en-GB',
  screen: { width: 1920, height: 1080, pixelRatio: 1 },
  timestamp: '2026-03-05T10:00:00.000Z',
};

function sources(logs: Record<string, Uint8Array | null | Error>, settings: unknown = { theme: 'dark' }): ArchiveSources {
  return {
    diagnostics: () => record,
    logTail: async (name) => {
      const log = logs[name];
      if (log instanceof Error) throw log;
      return log ?? null;
    },
    userSettings: async () => {
      if (settings instanceof Error) throw settings;
      return settings;
    },
    now: () => 1767225600000,
  };
}

// jsdom's File has no arrayBuffer(); its FileReader reads it.
const bytesOf = (file: File) =>
  new Promise<Uint8Array>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });

describe('diagnostics archive', () => {
  it('holds the record, the logs in their order and the settings, read back from the zip', async () => {
    const engine = new Uint8Array(LOG_TAIL_BYTES).fill(65);
    const file = await zipDiagnostics(
      sources({ 'frontend_prod_logs.jsonl': new TextEncoder().encode('{"a":1}\n'), 'engine.jsonl': engine, 'init.log': new TextEncoder().encode('x'.repeat(100)) }),
    );
    expect(file.name).toBe('velmor-diagnostics-1767225600000.zip');
    expect(file.type).toBe('application/zip');
    const entries = unzipSync(await bytesOf(file));
    expect(Object.keys(entries)).toEqual(['diagnostics.json', 'logs/init.log', 'logs/engine.jsonl', 'logs/frontend_prod_logs.jsonl', 'user-settings.json']);
    expect(JSON.parse(strFromU8(entries['diagnostics.json']))).toEqual(record);
    expect(strFromU8(entries['diagnostics.json'])).toContain('\n  "appVersion"');
    // Two megabytes compared as text, a character per byte: toEqual walks a typed array element by element, for many seconds.
    expect(strFromU8(entries['logs/engine.jsonl'], true)).toBe(strFromU8(engine, true));
    expect(strFromU8(entries['logs/init.log'])).toBe('x'.repeat(100));
    expect(JSON.parse(strFromU8(entries['user-settings.json']))).toEqual({ theme: 'dark' });
  });

  it.each([
    { case: 'missing, empty and unreadable logs', logs: { 'init.log': null, 'scanner.jsonl': new Uint8Array(0), 'engine.jsonl': new Error('denied') }, settings: null },
    { case: 'a settings store that fails', logs: {}, settings: new Error('store gone') },
  ] as Array<{ case: string; logs: Record<string, Uint8Array | null | Error>; settings: unknown }>)('leaves out $case', async ({ logs, settings }) => {
    const entries = await archiveEntries(sources(logs, settings));
    expect(Object.keys(entries)).toEqual(['diagnostics.json']);
  });

  it('names the five logs in the archive order', () => {
    expect(DIAGNOSTIC_LOGS).toEqual(['init.log', 'desktop_IPC.jsonl', 'engine.jsonl', 'scanner.jsonl', 'frontend_prod_logs.jsonl']);
  });
});

describe('bug report form', () => {
  it.each([
    { include: true, parts: ['_payload', 'diagnosticsArchive', 'attachments', 'attachments'] },
    { include: false, parts: ['_payload', 'attachments', 'attachments'] },
  ])('with diagnostics $include', ({ include }) => {
    const archive = new File(['zip'], 'velmor-diagnostics-1.zip', { type: 'application/zip' });
    const shots = [new File(['a'], 'one.png'), new File(['b'], 'two.png')];
    const form = bugReportForm({
      category: 'audio',
      description: '  no sound  ',
      includeDiagnostics: include,
      diagnostics: record,
      archive: include ? archive : undefined,
      screenshots: shots,
    });
    const parts = [...form.entries()];
    expect(parts.map(([name]) => name)).toEqual(include ? ['_payload', 'diagnosticsArchive', 'attachments', 'attachments'] : ['_payload', 'attachments', 'attachments']);
    const payload = JSON.parse(String(parts[0][1]));
    expect(payload).toEqual(include ? { category: 'audio', description: 'no sound', includeDiagnostics: true, diagnostics: record } : { category: 'audio', description: 'no sound', includeDiagnostics: false });
    expect(parts.filter(([name]) => name === 'attachments').map(([, f]) => (f as File).name)).toEqual(['one.png', 'two.png']);
  });
});

describe('pasted screenshots', () => {
  const item = (kind: string, type: string, content = 'x') => ({ kind, type, getAsFile: () => (kind === 'file' ? new File([content], 'clip', { type }) : null) });
  it.each([
    { items: [item('file', 'image/png')], name: 'screenshot-42.png' },
    { items: [item('string', 'text/plain'), item('file', 'image/webp')], name: 'screenshot-42.webp' },
    { items: [item('file', 'image/')], name: 'screenshot-42.png' },
    { items: [item('string', 'text/plain')], name: null },
    { items: [item('file', 'application/pdf')], name: null },
  ])('%#: $name', ({ items, name }) => {
    expect(pastedScreenshot(items, 42)?.name ?? null).toBe(name);
  });
});
