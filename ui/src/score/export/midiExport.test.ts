import { beforeEach, describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from '../testing/fakeBridge';
import { frontendLogSettled } from '../../native/frontendLog';
import { toastFileResult } from '../fileAccess';
import { buildMidiFileBytes, exportMidiFile, type MidiExportSource } from './midiExport';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();

// Two tracks of quarter notes at 90 bpm; the view shows only the first.
const TEX = `
\\tempo 90
\\track "Guitar"
\\instrument 25
\\staff {tabs}
0.6.4 2.6.4 3.6.4 5.6.4 |
\\track "Bass"
\\instrument 33
\\staff {tabs}
0.4.2 3.4.2 |
`;

function source(): MidiExportSource & { tracks: alphaTab.model.Track[] } {
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(TEX, settings);
  const score = importer.readScore();
  return { score, settings, tracks: [score.tracks[0]] };
}

interface SmfEvent {
  tick: number;
  status: number;
  data: number[];
  meta?: number;
}

// A reader of just enough of the Standard MIDI File format to check what the export wrote.
function readSmf(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  const header = { id: text(0), length: view.getUint32(4), format: view.getUint16(8), tracks: view.getUint16(10), division: view.getUint16(12) };
  const chunks: Array<{ id: string; events: SmfEvent[] }> = [];
  let at = 14;
  while (at < bytes.length) {
    const id = text(at);
    const end = at + 8 + view.getUint32(at + 4);
    let p = at + 8;
    const varInt = () => {
      let v = 0;
      for (;;) {
        const b = bytes[p++];
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) return v;
      }
    };
    const events: SmfEvent[] = [];
    let tick = 0;
    let running = 0;
    while (p < end) {
      tick += varInt();
      let status = bytes[p];
      if (status & 0x80) p++;
      else status = running;
      if (status === 0xff) {
        const meta = bytes[p++];
        const length = varInt();
        events.push({ tick, status, meta, data: [...bytes.subarray(p, p + length)] });
        p += length;
      } else if (status === 0xf0 || status === 0xf7) {
        const length = varInt();
        events.push({ tick, status, data: [...bytes.subarray(p, p + length)] });
        p += length;
      } else {
        running = status;
        const size = (status & 0xf0) === 0xc0 || (status & 0xf0) === 0xd0 ? 1 : 2;
        events.push({ tick, status, data: [...bytes.subarray(p, p + size)] });
        p += size;
      }
    }
    chunks.push({ id, events });
    at = end;
  }
  return { header, chunks };
}

const kind = (e: SmfEvent) => e.status & 0xf0;
const channel = (e: SmfEvent) => e.status & 0x0f;

describe('MIDI file bytes', () => {
  const { header, chunks } = readSmf(buildMidiFileBytes(source())!);
  const events = chunks[0].events;
  const noteOns = events.filter((e) => kind(e) === 0x90 && e.data[1] > 0);

  it('is one format 0 track at 960 ticks per quarter', () => {
    expect(header).toEqual({ id: 'MThd', length: 6, format: 0, tracks: 1, division: 960 });
    expect(chunks.map((c) => c.id)).toEqual(['MTrk']);
    expect(events.at(-1)).toMatchObject({ status: 0xff, meta: 0x2f });
  });

  it('carries every track, not only the shown one, at the expected ticks', () => {
    const channelsOf = (program: number) =>
      new Set(events.filter((e) => kind(e) === 0xc0 && e.data[0] === program).map(channel));
    const guitar = channelsOf(25);
    const bass = channelsOf(33);
    expect(guitar.size).toBeGreaterThan(0);
    expect(bass.size).toBeGreaterThan(0);
    const onsOf = (channels: Set<number>) => noteOns.filter((e) => channels.has(channel(e))).map((e) => [e.tick, e.data[0]]);
    // Guitar low E string: E2 (40), then frets 2, 3, 5; the bass, tuned as one, its
    // lowest string E1 (28) then G1 (31) as halves.
    expect(onsOf(guitar)).toEqual([[0, 40], [960, 42], [1920, 43], [2880, 45]]);
    expect(onsOf(bass)).toEqual([[0, 28], [1920, 31]]);
  });

  it('has the tempo at tick 0 and nothing of the playback fix-ups', () => {
    const tempo = events.filter((e) => e.status === 0xff && e.meta === 0x51);
    expect(tempo).toHaveLength(1);
    expect(tempo[0].tick).toBe(0);
    expect((tempo[0].data[0] << 16) | (tempo[0].data[1] << 8) | tempo[0].data[2]).toBe(Math.floor(60_000_000 / 90));
    // One bank select pair and one program change per channel, all at the start, as the generator writes them.
    const perChannel = new Map<string, number>();
    for (const e of events) {
      const what = kind(e) === 0xc0 ? 'program' : kind(e) === 0xb0 && (e.data[0] === 0 || e.data[0] === 32) ? `cc${e.data[0]}` : '';
      if (!what) continue;
      expect(e.tick, `${what} on channel ${channel(e)}`).toBe(0);
      const key = `${channel(e)}:${what}`;
      perChannel.set(key, (perChannel.get(key) ?? 0) + 1);
    }
    expect([...perChannel.values()].every((n) => n === 1)).toBe(true);
    // No rest or other non-standard events: only channel messages and standard meta events.
    expect(events.filter((e) => e.status === 0xf0 || e.status === 0xf7)).toEqual([]);
  });

  it('is absent without a score', () => {
    expect(buildMidiFileBytes({ score: null, settings: new alphaTab.Settings() })).toBeUndefined();
  });
});

describe('MIDI export', () => {
  const logged: string[] = [];
  const confirms: string[] = [];
  let confirmAnswer = true;
  desktop.handlers['fs:stat'] = ({ path }) => {
    if (!desktop.files.has(path as string)) throw `failed to stat ${path}: No such file or directory`;
    return { size: desktop.files.get(path as string)!.length, isFile: true, isDirectory: false, mtime: null };
  };
  desktop.handlers['dialog:confirm'] = ({ message }) => {
    confirms.push(message as string);
    return confirmAnswer;
  };
  desktop.handlers['fs:write_text_file'] = ({ data }) => {
    logged.push(JSON.parse(data as string).message);
    return null;
  };

  beforeEach(() => {
    desktop.reset();
    logged.length = 0;
    confirms.length = 0;
    confirmAnswer = true;
  });

  it.each([
    { name: 'a typed name gets .mid', answer: '/out/take1', written: '/out/take1.mid' },
    { name: '.MIDI is kept', answer: '/out/take1.MIDI', written: '/out/take1.MIDI' },
    { name: '.mid is kept', answer: '/out/take1.mid', written: '/out/take1.mid' },
  ])('$name', async ({ answer, written }) => {
    desktop.saveDialogAnswer = answer;
    expect(await exportMidiFile(source(), 'C:\\Songs\\riff.gp5')).toBe('success');
    const dialog = desktop.commands.find((c) => c.command === 'dialog:save')!.args;
    expect(dialog.defaultPath).toBe('riff.mid');
    expect(dialog.filters).toEqual([{ name: 'MIDI', extensions: ['mid', 'midi'] }]);
    expect([...desktop.files.keys()]).toEqual([written]);
    expect(String.fromCharCode(...desktop.files.get(written)!.subarray(0, 4))).toBe('MThd');
    expect(confirms).toEqual([]);
  });

  it.each([
    { name: 'replacing a file the dialog never named asks first; no keeps it', answer: false, result: 'cancelled' },
    { name: 'yes replaces it', answer: true, result: 'success' },
  ])('$name', async ({ answer, result }) => {
    const old = new Uint8Array([1, 2, 3]);
    desktop.files.set('/out/take1.mid', old);
    confirmAnswer = answer;
    desktop.saveDialogAnswer = '/out/take1';
    expect(await exportMidiFile(source())).toBe(result);
    expect(confirms).toHaveLength(1);
    expect(confirms[0]).toContain('take1.mid');
    expect(desktop.files.get('/out/take1.mid') === old).toBe(!answer);
  });

  it('a typed name the dialog confirmed itself is not asked about again', async () => {
    desktop.files.set('/out/take1.mid', new Uint8Array([1]));
    desktop.saveDialogAnswer = '/out/take1.mid';
    expect(await exportMidiFile(source())).toBe('success');
    expect(confirms).toEqual([]);
  });

  it.each([
    { name: 'a cancelled dialog', setup: () => undefined, result: 'cancelled', log: [] },
    {
      name: 'a failed dialog',
      setup: () => {
        desktop.handlers['dialog:save'] = () => {
          throw 'no display';
        };
      },
      result: 'cancelled',
      log: ['export save dialog failed'],
    },
    {
      name: 'a failed write',
      setup: () => {
        desktop.saveDialogAnswer = '/full/take1.mid';
        desktop.failWritesTo.add('/full/take1.mid');
      },
      result: 'failed',
      log: ['export midi failed'],
    },
  ])('$name gives $result, logged as $log, and a cancel shows no toast', async ({ setup, result, log }) => {
    const saveHandler = desktop.handlers['dialog:save'];
    setup();
    try {
      expect(await exportMidiFile(source())).toBe(result);
    } finally {
      desktop.handlers['dialog:save'] = saveHandler;
    }
    await frontendLogSettled();
    expect(logged).toEqual(log);
    const shown: string[] = [];
    const sink = { success: (m: string) => shown.push(m), error: (m: string) => shown.push(m), warning: (m: string) => shown.push(m) };
    toastFileResult(sink, (k) => k, result as 'cancelled' | 'failed', 'toast.success.fileExported', 'toast.error.exportFailed');
    expect(shown).toEqual(result === 'cancelled' ? [] : ['toast.error.exportFailed']);
  });

  it('without an instance or a score it fails before any dialog', async () => {
    expect(await exportMidiFile(undefined)).toBe('failed');
    expect(await exportMidiFile({ score: null, settings: new alphaTab.Settings() })).toBe('failed');
    expect(desktop.names()).not.toContain('dialog:save');
  });
});
