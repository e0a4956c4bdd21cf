import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from '../testing/fakeBridge';
import { frontendLogSettled } from '../../native/frontendLog';
import { exportPdf, renderScoreToPdf, type PdfExportSource, type PrintInstance, type PrintPdfArgs, type PrintServices } from './pdfExport';
import type { PrintWindowLayer } from './printHost';
import { setAlphaTabColors } from '../alphaTabSettings';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();

// Print windows as the desktop makes them: a label that shows up in the window list some looks
// after the opening (or never), a document the page writes into, and every step recorded.
class HostWindow {
  closed = false;
  readonly document = document.implementation.createHTMLDocument('');
  constructor(private readonly layer: RecordingWindows, readonly label: string) {}
  close() {
    this.closed = true;
    this.layer.labels = this.layer.labels.filter((l) => l !== this.label);
    this.layer.steps.push(`close ${this.label}`);
  }
}

class RecordingWindows implements PrintWindowLayer {
  labels = ['main', 'floating-1'];
  steps: string[] = [];
  opened: HostWindow[] = [];
  // How many of the next openings the desktop refuses.
  refusals = 0;
  appearOnLook = 1;
  private counter = 0;
  private pending: Array<{ label: string; looksLeft: number }> = [];

  async windowLabels() {
    for (const p of this.pending) {
      if (--p.looksLeft === 0) this.labels.push(p.label);
    }
    this.steps.push('list');
    return [...this.labels];
  }
  openWindow() {
    this.steps.push('open');
    if (this.refusals > 0) {
      this.refusals--;
      return null;
    }
    const label = `alphatab-print-${++this.counter}`;
    this.pending.push({ label, looksLeft: this.appearOnLook });
    const host = new HostWindow(this, label);
    this.opened.push(host);
    return host as unknown as Window;
  }
  async wait(ms: number) {
    this.steps.push(`wait ${ms}`);
    await Promise.resolve();
  }
  looks() {
    return this.steps.filter((s) => s === 'list').length;
  }
}

type RenderMode = 'renders' | 'never' | 'throws';

class FakeInstance implements PrintInstance {
  private handlers: Array<() => void> = [];
  destroyed = false;
  rendered: alphaTab.model.Track[] = [];
  constructor(readonly root: HTMLElement, readonly settings: alphaTab.Settings, private readonly mode: RenderMode) {}
  postRenderFinished = { on: (h: () => void) => this.handlers.push(h) };
  renderTracks(tracks: alphaTab.model.Track[]) {
    if (this.mode === 'throws') throw new Error('layout refused');
    this.rendered = tracks;
    // A second render (a resize, say) must not print again.
    if (this.mode === 'renders') setTimeout(() => [0, 1].forEach(() => this.handlers.forEach((h) => h())), 0);
  }
  destroy() {
    this.destroyed = true;
  }
}

const FONTS = new Map([[alphaTab.FontFileFormat.Woff2, 'data:font/woff2;base64,AAAA']]);

function services(windows: RecordingWindows, options: { mode?: RenderMode; printError?: unknown; fontError?: Error } = {}) {
  const instances: FakeInstance[] = [];
  const prints: PrintPdfArgs[] = [];
  const s: PrintServices = {
    windows,
    loadFonts: async () => {
      if (options.fontError) throw options.fontError;
      return FONTS;
    },
    createInstance: (root, settings) => {
      const instance = new FakeInstance(root, settings, options.mode ?? 'renders');
      instances.push(instance);
      return instance;
    },
    nextFrame: () => Promise.resolve(),
    printToPdf: async (args) => {
      prints.push(args);
      if (options.printError !== undefined) throw options.printError;
    },
  };
  return { s, instances, prints };
}

function score(meta: { title?: string; artist?: string } = { title: 'Blues', artist: 'Band' }, layout?: alphaTab.LayoutMode): PdfExportSource {
  const settings = new alphaTab.Settings();
  setAlphaTabColors(settings, 'dark');
  if (layout !== undefined) settings.display.layoutMode = layout;
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(`\\track "A" 0.6.4 | \\track "B" 0.5.4 |`, settings);
  const s = importer.readScore();
  s.title = meta.title ?? '';
  s.artist = meta.artist ?? '';
  return { score: s, settings, tracks: [s.tracks[1]] };
}

beforeEach(() => desktop.reset());
afterEach(() => vi.useRealTimers());

describe('print flow', () => {
  it.each([
    { name: 'page layout', layout: undefined, width: '794px' },
    { name: 'horizontal layout', layout: alphaTab.LayoutMode.Horizontal, width: '1123px' },
  ])('$name: lays out the shown tracks once and prints the window it found on the third look', async ({ layout, width }) => {
    const windows = new RecordingWindows();
    windows.appearOnLook = 3;
    const { s, instances, prints } = services(windows);
    const source = score(undefined, layout);
    await renderScoreToPdf(source, '/out/Blues - Band.pdf', s);

    expect(prints).toEqual([{ path: '/out/Blues - Band.pdf', title: 'Blues - Band', windowLabel: 'alphatab-print-1' }]);
    // The labels before, then three looks with two waits between them.
    expect(windows.steps).toEqual(['list', 'open', 'list', 'wait 16', 'list', 'wait 16', 'list', 'close alphatab-print-1']);
    const [instance] = instances;
    expect(instance.rendered).toEqual(source.tracks);
    expect(instance.rendered[0]).toBe(source.tracks[0]);
    expect(instance.destroyed).toBe(true);
    const doc = windows.opened[0].document;
    expect(doc.title).toBe('Blues - Band');
    expect(instance.root.id).toBe('at-print-root');
    expect(instance.root.style.width).toBe(width);
    expect(instance.root.ownerDocument).toBe(doc);

    const { core, player, display } = instance.settings;
    expect(instance.settings).not.toBe(source.settings);
    expect({ lazy: core.enableLazyLoading, workers: core.useWorkers, file: core.file, tracks: core.tracks, fontDirectory: core.fontDirectory })
      .toEqual({ lazy: false, workers: false, file: null, tracks: null, fontDirectory: null });
    expect(core.smuflFontSources).toEqual(FONTS);
    expect({ cursor: player.enableCursor, mode: player.playerMode, highlight: player.enableElementHighlighting, interaction: player.enableUserInteraction, soundFont: player.soundFont })
      .toEqual({ cursor: false, mode: alphaTab.PlayerMode.Disabled, highlight: false, interaction: false, soundFont: null });
    expect([display.scale, display.stretchForce, display.layoutMode]).toEqual([0.8, 0.8, source.settings.display.layoutMode]);
    // Light notation whatever the view shows, and the view's own settings untouched.
    expect(display.resources.mainGlyphColor.rgba).toBe(new alphaTab.Settings().display.resources.mainGlyphColor.rgba);
    expect(source.settings.display.resources.mainGlyphColor.rgba).not.toBe(display.resources.mainGlyphColor.rgba);
    expect(source.settings.display.scale).toBe(1);
  });

  it.each([
    { name: 'a window never found after 40 looks', setup: (w: RecordingWindows) => (w.appearOnLook = Infinity), error: 'Print host window was not found', laidOut: false },
    { name: 'an opening refused', setup: (w: RecordingWindows) => (w.refusals = 1), error: 'Print host window was blocked', laidOut: false },
    { name: 'a layout that throws', options: { mode: 'throws' as const }, error: 'layout refused', laidOut: true },
    { name: 'a failed print', options: { printError: 'Timed out while creating PDF' }, error: 'Timed out while creating PDF', laidOut: true },
    { name: 'an unreadable font', options: { fontError: new Error('Failed to load Bravura.woff2: 404') }, error: 'Failed to load Bravura.woff2: 404', laidOut: false },
  ])('$name fails with its reason and leaves no window open', async ({ setup, options, error, laidOut }) => {
    const windows = new RecordingWindows();
    setup?.(windows);
    const { s, instances } = services(windows, options);
    const failure = await renderScoreToPdf(score(), '/out/x.pdf', s).then(() => 'resolved', (e: unknown) => (e instanceof Error ? e.message : e));
    expect(failure).toBe(error);
    expect(windows.opened.every((w) => w.closed)).toBe(true);
    expect(instances.length > 0).toBe(laidOut);
    expect(instances.every((i) => i.destroyed)).toBe(true);
    if (error === 'Print host window was not found') {
      expect(windows.looks()).toBe(41);
      expect(windows.steps.filter((st) => st.startsWith('wait'))).toHaveLength(39);
    }
  });

  it('a layout that never finishes fails after 60 s and frees its window', async () => {
    vi.useFakeTimers();
    const windows = new RecordingWindows();
    const { s, instances, prints } = services(windows, { mode: 'never' });
    const outcome = renderScoreToPdf(score(), '/out/x.pdf', s).then(() => 'resolved', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(windows.opened[0].closed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('Timed out while rendering the print layout');
    expect(windows.opened[0].closed).toBe(true);
    expect(instances[0].destroyed).toBe(true);
    expect(prints).toEqual([]);
  });

  it('two exports started back to back each find their own window, one search at a time', async () => {
    const windows = new RecordingWindows();
    windows.appearOnLook = 2;
    const { s, prints } = services(windows);
    await Promise.all([renderScoreToPdf(score(), '/out/a.pdf', s), renderScoreToPdf(score(), '/out/b.pdf', s)]);
    expect(prints.map((p) => [p.path, p.windowLabel]).sort()).toEqual([['/out/a.pdf', 'alphatab-print-1'], ['/out/b.pdf', 'alphatab-print-2']]);
    // The second opening comes only after the first window was found.
    const firstFound = windows.steps.indexOf('list', windows.steps.indexOf('wait 16'));
    expect(windows.steps.lastIndexOf('open')).toBeGreaterThan(firstFound);
    expect(windows.opened.every((w) => w.closed)).toBe(true);
  });

  it('a failed search does not stop the next export', async () => {
    const windows = new RecordingWindows();
    windows.refusals = 1;
    const { s, prints } = services(windows);
    const first = renderScoreToPdf(score(), '/out/a.pdf', s).catch((e: Error) => e.message);
    const second = renderScoreToPdf(score(), '/out/b.pdf', s);
    expect(await first).toBe('Print host window was blocked');
    await second;
    expect(prints.map((p) => p.path)).toEqual(['/out/b.pdf']);
  });
});

describe('PDF export', () => {
  const logged: unknown[][] = [];
  desktop.handlers['fs:stat'] = () => {
    throw 'No such file or directory';
  };
  desktop.handlers['fs:write_text_file'] = ({ data }) => {
    const line = JSON.parse(data as string);
    logged.push(line.payload);
    return null;
  };
  beforeEach(() => (logged.length = 0));

  it.each([
    { name: 'the print title names the file', meta: undefined, answer: '/out/Blues - Band.pdf', defaultPath: 'Blues - Band.pdf', printed: '/out/Blues - Band.pdf' },
    { name: 'out.PDF is kept', meta: { title: 'AC/DC: Live?' }, answer: '/out/out.PDF', defaultPath: 'AC_DC_ Live_.pdf', printed: '/out/out.PDF' },
    { name: 'out becomes out.pdf', meta: {}, answer: '/out/out', defaultPath: 'riff.pdf', printed: '/out/out.pdf' },
  ])('$name', async ({ meta, answer, defaultPath, printed }) => {
    desktop.saveDialogAnswer = answer;
    const windows = new RecordingWindows();
    const { s, prints } = services(windows);
    expect(await exportPdf(score(meta), '/songs/riff.gp5', s)).toBe('success');
    const dialog = desktop.commands.find((c) => c.command === 'dialog:save')!.args;
    expect(dialog).toMatchObject({ defaultPath, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(prints.map((p) => p.path)).toEqual([printed]);
  });

  it('a cancelled dialog prints nothing; a failure is logged with its reason', async () => {
    const windows = new RecordingWindows();
    const { s, prints } = services(windows, { printError: 'Print host window was not found' });
    desktop.saveDialogAnswer = null;
    expect(await exportPdf(score(), undefined, s)).toBe('cancelled');
    expect(windows.steps).toEqual([]);
    desktop.saveDialogAnswer = '/out/x.pdf';
    expect(await exportPdf(score(), undefined, s)).toBe('failed');
    expect(prints).toHaveLength(1);
    await frontendLogSettled();
    expect(logged).toEqual([['export pdf failed', 'Print host window was not found']]);
  });

  it('outside the desktop it fails after taking the default name, without a dialog', async () => {
    const page = window as unknown as { __VELMOR_BRIDGE__?: unknown };
    const bridge = page.__VELMOR_BRIDGE__;
    const console = vi.spyOn(globalThis.console, 'log').mockImplementation(() => undefined);
    delete page.__VELMOR_BRIDGE__;
    try {
      const windows = new RecordingWindows();
      expect(await exportPdf(score(), undefined, services(windows).s)).toBe('failed');
      expect(windows.steps).toEqual([]);
      expect(console.mock.calls[0][0]).toBe('export pdf failed');
      expect((console.mock.calls[0][1] as Error).message).toBe('PDF export requires the desktop app');
    } finally {
      page.__VELMOR_BRIDGE__ = bridge;
      console.mockRestore();
    }
    expect(desktop.names()).not.toContain('dialog:save');
  });
});
