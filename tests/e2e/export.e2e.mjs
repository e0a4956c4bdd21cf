// End to end: File > Export MIDI and File > Export PDF in the real velmor under Xvfb, the desktop's
// save and confirm dialogs answered with the keyboard as a user does. The MIDI files are read back
// by python3-mido and midicsv and compared with alphaTab's own generator run on the same score in
// Node; the PDFs are read by pdfinfo and pdftoppm. Two prints started back to back both write and
// leave no print window behind; a narrow window prints on an A4-portrait root in editing mode (its
// pages kept) and on an A4-landscape one out of it (one horizontal system).
// Usage: node export.e2e.mjs <velmor executable> <folder for screenshots>. Skips (exit 77) without
// the test scores.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, importPageModule, invokeIn, launchDesktop, openLink, secondStart, sleep } from './support.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: export.e2e.mjs <velmor> <screenshot folder>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const fullSong = join(scores, 'audio', 'full-song.gp5');
const serenade = join(scores, 'guitarpro5', 'serenade.gp5');
if (!existsSync(fullSong) || !existsSync(serenade)) {
  console.log(`export e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });
const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const alphaTab = await import(require.resolve('@coderline/alphatab'));
alphaTab.Logger.logLevel = alphaTab.LogLevel.None;

const app = await launchDesktop(velmor, { name: 'export e2e', args: [openLink(fullSong)], deadlineMs: 25 * 60 * 1000 });
const { main, profile } = app;
const out = join(profile.env.HOME, 'exports');
mkdirSync(out, { recursive: true });

const EXPORTED = 'File exported successfully';
const FAILED = 'Failed to export file';

// Every toast that appears, in order, however briefly, with the page's time it was seen at and
// its element.
await main.evaluate((texts) => {
  window.toastsSeen = [];
  window.toastsShown = [];
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType !== 1) continue;
      for (const el of [n, ...n.querySelectorAll('li')]) {
        if (el.tagName === 'LI' && texts.includes(el.textContent.trim())) {
          window.toastsSeen.push(el.textContent.trim());
          window.toastsShown.push({ el, at: Date.now() });
        }
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
}, [EXPORTED, FAILED]);
const toasts = () => main.evaluate(() => [...window.toastsSeen]);

async function drawn(label, timeout = 180000) {
  await main.waitForFunction(() => !!window.velmorScore, { timeout });
  await main.waitForFunction((wanted) => {
    const s = window.velmorScore.state();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    return !!tab && tab.label === wanted && s.drawnSystems > 0 && window.velmorScore.renderedTabId === s.activeTabId;
  }, { timeout, polling: 50 }, label);
}

async function shot(name) {
  await main.screenshot({ path: join(shots, name) });
}

// A PDF is whole once its trailer has been written.
const pdfWhole = (bytes) => bytes.subarray(-1024).toString('latin1').includes('%%EOF');
async function fileWritten(path, whole = (bytes) => bytes.length > 0, timeout = 120000) {
  const until = Date.now() + timeout;
  while (!existsSync(path) || !whole(readFileSync(path))) {
    if (Date.now() > until) throw new Error(`${path} was not written`);
    await sleep(100);
  }
}

async function toastCount(n, timeout = 60000) {
  await main.waitForFunction((k) => window.toastsSeen.length >= k, { timeout }, n);
}

// xdotool's --sync waits have no end of their own.
const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8', timeout: 60000 });
const shownWindows = (title) => xdotool('search', '--onlyvisible', '--name', `^${title}$`).stdout.split('\n').filter(Boolean);

// Presses `key` in the window titled `title` once it has the focus, and waits for the window to
// go; while it stays, the key is pressed again after a longer wait each time.
async function pressInWindow(title, key, timeout = 120000) {
  const until = Date.now() + timeout;
  let id;
  while (!(id = shownWindows(title).at(-1))) {
    if (Date.now() > until) throw new Error(`no "${title}" window appeared`);
    await sleep(100);
  }
  const open = () => shownWindows(title).includes(id);
  for (let patience = 10000; open(); patience = Math.min(2 * patience, 30000)) {
    if (Date.now() > until) throw new Error(`the "${title}" window did not take ${key}`);
    xdotool('windowfocus', '--sync', id);
    if (xdotool('getwindowfocus').stdout.trim() !== id) {
      await sleep(100);
      continue;
    }
    xdotool('key', key);
    for (const end = Date.now() + patience; open() && Date.now() < end;) await sleep(100);
  }
}

// What mido reads of a MIDI file: its type, division, track count and every sounding note-on. The
// system's Python, where the Debian package puts mido (a user's own python3 may lead elsewhere).
const MIDO = `
import json, sys, mido
m = mido.MidiFile(sys.argv[1])
ons, t = [], 0
for msg in m.tracks[0]:
    t += msg.time
    if msg.type == 'note_on' and msg.velocity > 0:
        ons.append([t, msg.channel, msg.note, msg.velocity])
print(json.dumps({'type': m.type, 'division': m.ticks_per_beat, 'tracks': len(m.tracks), 'ons': ons}))
`;
const midoRead = (path) => JSON.parse(execFileSync('/usr/bin/python3', ['-c', MIDO, path], { encoding: 'utf8', maxBuffer: 64 << 20 }));

// alphaTab's generator on the same file in Node, in its standard-file mode, as format 0.
function generatorFile(scorePath, target) {
  const settings = new alphaTab.Settings();
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(scorePath)), settings);
  const midiFile = new alphaTab.midi.MidiFile();
  midiFile.format = alphaTab.midi.MidiFileFormat.SingleTrackMultiChannel;
  new alphaTab.midi.MidiFileGenerator(score, settings, new alphaTab.midi.AlphaSynthMidiFileHandler(midiFile, true)).generate();
  writeFileSync(target, midiFile.toBinary());
  return score;
}

// The page shows one toast for the same text twice while the first is up and younger than its
// repeat window, so an export that must be told of its own waits, by the page's clock, until the
// last toast seen has gone or is older than that.
const { TOAST_REPEAT_SUPPRESS_MS } = await importPageModule('app/toasts/toastLimits.ts');
const pastRepeatWindow = () => main.waitForFunction((ms) => {
  const last = window.toastsShown.at(-1);
  return !last || !last.el.isConnected || Date.now() - last.at > ms;
}, { timeout: 180000, polling: 100 }, TOAST_REPEAT_SUPPRESS_MS);

async function exportMidi(path, { expectToast = true } = {}) {
  await pastRepeatWindow();
  const before = (await toasts()).length;
  await chooseMenuItem(main, 'File', 'Export MIDI');
  await answerFileDialog(path, { title: 'Save As' });
  if (expectToast) {
    await toastCount(before + 1);
    assert.equal((await toasts()).at(-1), EXPORTED);
  }
}

function checkMidi(written, scorePath, { drums }) {
  const got = midoRead(written);
  const reference = midoRead((generatorFile(scorePath, `${written}.reference.mid`), `${written}.reference.mid`));
  assert.deepEqual({ type: got.type, division: got.division, tracks: got.tracks }, { type: 0, division: 960, tracks: 1 }, written);
  assert.ok(got.ons.length > 50, `${written} has notes`);
  assert.deepEqual(got.ons, reference.ons, `${written}: the note-ons and channels of alphaTab's generator`);
  const channels = new Set(got.ons.map(([, c]) => c));
  assert.equal(channels.has(9), drums, `${written}: drums on channel 9: ${[...channels]}`);
  const csv = spawnSync('midicsv', [written, `${written}.csv`], { encoding: 'utf8' });
  assert.equal(csv.status, 0, `midicsv converts ${written}: ${csv.stderr}`);
  assert.equal(csv.stderr.trim(), '', `midicsv has no complaint about ${written}`);
}

// 1. MIDI of the score the launch link opened, then of a second one.
await drawn('full-song');
await exportMidi(join(out, 'full-song.mid'));
checkMidi(join(out, 'full-song.mid'), fullSong, { drums: true });
await shot('midi-exported.png');

await secondStart(velmor, profile, [openLink(serenade)]);
await drawn('serenade');
await exportMidi(join(out, 'serenade.mid'));
checkMidi(join(out, 'serenade.mid'), serenade, { drums: false });

// 2. A typed name gets .mid; the same name again asks before replacing, and "no" keeps the file.
// 3. Cancel in the save dialog: nothing written, no toast. Both are checked once the PDF export of
// 5 has shown its own toast: by then whatever they did has been done.
await exportMidi(join(out, 'take1'));
assert.ok(existsSync(join(out, 'take1.mid')) && !existsSync(join(out, 'take1')));
const kept = Buffer.from('not replaced');
writeFileSync(join(out, 'take1.mid'), kept);
const beforeAsk = (await toasts()).length;
await exportMidi(join(out, 'take1'), { expectToast: false });
await shot('replace-asked.png');
await pressInWindow('Replace file', 'Escape');

await chooseMenuItem(main, 'File', 'Export MIDI');
await pressInWindow('Save As', 'Escape');

// 4. The print fonts and the export names as the web view computes them.
const fonts = await main.evaluate(() => window.velmorExports.printFonts());
assert.deepEqual(fonts.map(({ format, head }) => [format, head]), [
  [alphaTab.FontFileFormat.Woff2, 'data:font/woff2;base64,'],
  [alphaTab.FontFileFormat.Woff, 'data:font/woff;base64,'],
]);
for (const { length } of fonts) assert.ok(length > 100000, 'the whole font file is inside');
assert.deepEqual(await main.evaluate(() => {
  const f = window.velmorPageFunctions;
  return [f.pdfDefaultFileName({ title: 'AC/DC: Live?' }), f.midiDefaultFileName({}, 'C:\\Songs\\riff.gp5'), f.ensureExtension('/o/out.PDF', '.pdf')];
}), ['AC_DC_ Live_.pdf', 'riff.mid', '/o/out.PDF']);

// 5. PDF of serenade through the menu: Letter pages titled after the score, with notation on page 1.
const serenadeScore = generatorFile(serenade, join(out, 'serenade.reference.mid'));
const title = await main.evaluate((meta) => window.velmorPageFunctions.printTitleOf(meta),
  { title: serenadeScore.title, artist: serenadeScore.artist, album: serenadeScore.album, subTitle: serenadeScore.subTitle });
await pastRepeatWindow();
const beforePdf = (await toasts()).length;
await chooseMenuItem(main, 'File', 'Export PDF');
await answerFileDialog(join(out, 'serenade-print'), { title: 'Save As' });
const pdf = join(out, 'serenade-print.pdf');
await fileWritten(pdf, pdfWhole);
await toastCount(beforePdf + 1);
assert.equal((await toasts()).at(-1), EXPORTED);
await shot('pdf-exported.png');
assert.deepEqual(readFileSync(join(out, 'take1.mid')), kept, '"no" leaves the file as it was');
assert.deepEqual((await toasts()).slice(beforeAsk), [EXPORTED], 'a declined replace and a cancelled save dialog show no toast');

function checkPdf(path, wantedTitle) {
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const field = (name) => info.match(new RegExp(`^${name}:\\s*(.*)$`, 'm'))?.[1].trim();
  assert.ok(Number(field('Pages')) >= 1, info);
  assert.match(field('Page size'), /\(letter\)/, info);
  if (wantedTitle !== undefined) assert.equal(field('Title'), wantedTitle, info);
  const image = join(out, 'page');
  execFileSync('pdftoppm', ['-gray', '-r', '50', '-f', '1', '-l', '1', path, image]);
  const pgm = readFileSync(execFileSync('sh', ['-c', 'ls "$0"*.pgm | head -n 1', image], { encoding: 'utf8' }).trim());
  // P5 header: magic, width, height, maximum, then one byte a pixel.
  const header = pgm.subarray(0, 64).toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  const pixels = pgm.subarray(header[0].length);
  let dark = 0;
  for (const p of pixels) if (p < 128) dark++;
  assert.ok(dark > 500, `page 1 of ${path} shows notation (${dark} dark pixels)`);
  execFileSync('sh', ['-c', 'rm -f "$0"*.pgm', image]);
}
checkPdf(pdf, title);

// 6. Two prints started back to back both write, and no print window is left.
const [a, b] = [join(out, 'twice-a.pdf'), join(out, 'twice-b.pdf')];
assert.equal(await main.evaluate((x, y) => Promise.all([window.velmorExports.printActiveScore(x), window.velmorExports.printActiveScore(y)])
  .then(() => 'both', (e) => String(e?.message ?? e)), a, b), 'both');
checkPdf(a, title);
checkPdf(b, title);
// The print windows close after their files are written.
const printsLeft = async () => {
  const labels = (await invokeIn(main, 'window:get_all_windows', {})).value.filter((l) => l.startsWith('alphatab-print-'));
  const pages = (await app.browser.pages()).map((p) => p.url()).filter((u) => u === 'about:blank');
  return { labels, pages };
};
const printsEnd = Date.now() + 60000;
let left = await printsLeft();
while ((left.labels.length > 0 || left.pages.length > 0) && Date.now() < printsEnd) {
  await sleep(100);
  left = await printsLeft();
}
assert.deepEqual(left.labels, [], 'no print window is left');
assert.deepEqual(left.pages, [], 'the debugging port lists no print page');

// 7. The print follows the layout the view has: a page-wise view prints on an A4-portrait root, the
// one long system of a horizontal view on an A4-landscape one. In editing mode a narrow window keeps
// its pages; out of it (Edit > Editing Mode) a window this narrow lays the score out in one line.
// The width of the print root is read from the print window as soon as it has one.
await main.evaluate(() => {
  window.printRootWidths = [];
  const open = window.open.bind(window);
  window.open = (...args) => {
    const w = open(...args);
    const watch = setInterval(() => {
      try {
        const root = w && !w.closed && w.document.getElementById('at-print-root');
        if (root) window.printRootWidths.push(root.getBoundingClientRect().width);
        if (root || !w || w.closed) clearInterval(watch);
      } catch {
        clearInterval(watch);
      }
    }, 2);
    return w;
  };
});
// Sizes the main window; resolves once the view has drawn the score for the new width in `mode`.
async function narrowTo(width, mode) {
  const rendersBefore = await main.evaluate(() => window.velmorScore.renders);
  await invokeIn(main, 'window:set_size', { width, height: 900 });
  await main.waitForFunction((w, n, m) => window.innerWidth <= w && window.velmorScore.renders > n
    && document.querySelector('[data-score-host]')?.at?.settings.display.layoutMode === m, { timeout: 180000, polling: 100 }, width, rendersBefore, mode);
}
async function printNarrow(name) {
  const path = join(out, name);
  const before = await main.evaluate(() => window.printRootWidths.length);
  await pastRepeatWindow();
  const toastsBefore = (await toasts()).length;
  await chooseMenuItem(main, 'File', 'Export PDF');
  await answerFileDialog(path, { title: 'Save As' });
  await fileWritten(path, pdfWhole);
  // The file is in place before the command has answered: the export has ended only with its
  // toast (the print window closed), and the next menu is opened after that.
  await toastCount(toastsBefore + 1);
  assert.equal((await toasts()).at(-1), EXPORTED);
  checkPdf(path);
  return main.evaluate((n) => window.printRootWidths.slice(n), before);
}

await narrowTo(750, alphaTab.LayoutMode.Page);
await shot('narrow-window-editing.png');
assert.deepEqual(await printNarrow('narrow-editing.pdf'), [794], 'a page-wise view prints on a portrait root');

await chooseMenuItem(main, 'Edit', 'Editing Mode');
await main.waitForFunction(() => [...document.querySelectorAll('[role="menuitem"]')]
  .find((el) => el.textContent.trim().startsWith('Editing Mode'))?.querySelector('[role="switch"]')?.getAttribute('aria-checked') === 'false', { timeout: 120000 });
await main.keyboard.press('Escape');
await main.waitForFunction(() => !document.querySelector('[role="menuitem"]'), { timeout: 120000 });
await narrowTo(740, alphaTab.LayoutMode.Horizontal);
// One long system: the drawn surface runs far past the viewport.
await main.waitForFunction(() => {
  const surface = document.querySelector('.at-surface');
  return !!surface && surface.scrollWidth > 2 * surface.parentElement.getBoundingClientRect().width;
}, { timeout: 180000, polling: 100 });
await shot('narrow-window.png');
assert.deepEqual(await printNarrow('narrow.pdf'), [1123], 'a horizontal view prints on a landscape root');

await app.close();
console.log('export e2e: MIDI and PDF exports checked');
process.exit(0);
