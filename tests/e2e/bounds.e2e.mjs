// End to end: what the real velmor bounds or refuses when its page asks for it, and
// files dropped onto its window. Window sizes far beyond the screen; reads of
// /dev/zero, a FIFO and an oversized file; writes and PDF prints aimed at a device
// node or a link; a safe replace that keeps the mode; a window.open of any address
// giving a print window; the scheme handler's files; local files dragged in over
// XDND by a second X client; and a write cut off by the file size limit, which must
// leave the old file whole.
// Usage: node bounds.e2e.mjs <velmor> <xdnd source>   (inside `xvfb-run -a`)
import { spawnSync } from 'node:child_process';
import {
  mkdirSync, chmodSync, readFileSync, writeFileSync, readdirSync, lstatSync, symlinkSync, openSync, ftruncateSync, closeSync,
} from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import { within, pageWhere, invokeIn, initLogLines, desktopProfile, launchDesktop } from './support.mjs';

const [velmor, xdndSource] = process.argv.slice(2);
if (!velmor || !xdndSource) throw new Error('usage: bounds.e2e.mjs <velmor> <xdnd source>');

const profile = desktopProfile('bounds e2e');
const { root, env, logs } = profile;
const initLines = () => initLogLines(profile);
const mode = (path) => lstatSync(path).mode & 0o7777;
const files = join(root, 'files');
mkdirSync(files);

// A user's mimeapps.list kept elsewhere behind a link: the scheme registration must
// not write through it.
mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
const dotfiles = join(root, 'dotfiles-mimeapps.list');
writeFileSync(dotfiles, '[Default Applications]\ntext/plain=editor.desktop\n');
symlinkSync(dotfiles, join(env.XDG_CONFIG_HOME, 'mimeapps.list'));

// A character device to aim writes at: a private node of /dev/full's kind when this
// process may make one (as root a wrong answer must not replace the system's), else
// /dev/full itself, whose folder an unprivileged process cannot change.
const device = (() => {
  const own = join(files, 'full');
  const made = spawnSync('mknod', [own, 'c', '1', '7']);
  return made.status === 0 ? own : '/dev/full';
})();

// Each call timed inside the page: the answer, and how long it took. The bound only tells an answer
// from a call that blocked (a FIFO read never answers, a 300 MB read took minutes), with all the
// room a loaded machine needs; how fast the answers come is not this run's business.
const ANSWER_BOUND_MS = 60000;
const timed = (page, command, args) => page.evaluate(async (command, args) => {
  const { invoke } = await import('/native/core.js');
  const begin = performance.now();
  const outcome = await invoke(command, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
  return { ...outcome, ms: performance.now() - begin };
}, command, args);
// A clear refusal, answered at once.
async function refusedQuickly(page, command, args, fragment) {
  const r = await timed(page, command, args);
  assert.equal(r.ok, false, `${command} ${JSON.stringify(args).slice(0, 200)}: ${JSON.stringify(r)}`);
  assert.ok(String(r.error).includes(fragment), `${command}: ${r.error}`);
  assert.ok(r.ms < ANSWER_BOUND_MS, `${command} took ${r.ms} ms`);
  return r.error;
}

const b64 = (buffer) => Buffer.from(buffer).toString('base64');

const first = await launchDesktop(velmor, { profile, stdout: 'ignore', deadlineMs: 660000 });
const { browser, main } = first;
// The texts of the toasts the page shows, noted as each one comes: a toast goes after a few seconds,
// which a busy machine may spend elsewhere before it looks.
await main.evaluate(() => {
  window.toastsShown = [];
  new MutationObserver((changes) => {
    for (const { addedNodes } of changes) {
      for (const node of addedNodes) if (node.nodeType === 1 && node.matches('li[data-swipe-direction]')) window.toastsShown.push(node.textContent);
    }
  }).observe(document.body, { childList: true, subtree: true });
});

// --- Window sizes: bounded by the screen, whatever the page asks for. ---
const screen = (await invokeIn(main, 'window:primary_monitor', {})).value.size;
const within_ = (size) => size.width <= screen.width && size.height <= screen.height && size.width >= 1 && size.height >= 1;
for (const [label, options] of [
  ['floating-huge', { url: 'floating', width: 40000, height: 40000 }],
  ['floating-max', { url: 'floating', width: 2147483647, height: 2147483647 }],
  ['floating-min', { url: 'floating', width: 300, height: 200, minWidth: 1e9, minHeight: 1e9 }],
]) {
  const r = await timed(main, 'webview:create_webview_window', { label, options });
  assert.equal(r.ok, true, `${label}: ${JSON.stringify(r)}`);
  assert.ok(r.ms < ANSWER_BOUND_MS, `${label} took ${r.ms} ms`);
  const size = (await invokeIn(main, 'window:inner_size', { label })).value;
  assert.ok(within_(size), `${label}: ${JSON.stringify(size)} within ${JSON.stringify(screen)}`);
}
const floating = await pageWhere(browser, (u) => u.includes('/floating'), 'of a floating window');
const grown = await timed(floating, 'window:set_size', { label: 'floating-huge', width: 40000, height: 40000 });
assert.equal(grown.ok, true, JSON.stringify(grown));
for (const [command, args] of [
  ['window:set_min_size', { label: 'floating-max', size: { width: 1e9, height: 1e9 } }],
  ['window:set_max_size', { label: 'floating-max', size: { width: 1e9, height: 1e9 } }],
  ['window:set_size', { label: 'floating-max', width: -5, height: 1e300 }],
]) {
  const r = await timed(main, command, args);
  assert.equal(r.ok, true, `${command}: ${JSON.stringify(r)}`);
  assert.ok(r.ms < ANSWER_BOUND_MS, `${command} took ${r.ms} ms`);
}
for (const label of ['floating-huge', 'floating-max', 'floating-min']) {
  const size = (await invokeIn(main, 'window:inner_size', { label })).value;
  assert.ok(within_(size), `${label}: ${JSON.stringify(size)}`);
}
await refusedQuickly(main, 'window:set_size', { label: 'floating-huge', width: 'wide', height: 10 }, 'width must be a number');
// A number beyond every double is no JSON the desktop reads.
const raw = await main.evaluate(async () => {
  const bridge = await window.__VELMOR_BRIDGE__;
  return new Promise((resolve) => {
    bridge.settled.connect((id, ok, text) => { if (id === 987654) resolve({ ok, text }); });
    bridge.invoke('window:set_size', '{"label":"floating-huge","width":1e999,"height":10}', 987654);
  });
});
assert.deepEqual(raw, { ok: false, text: '"invalid args for command window:set_size: not a JSON object"' });
for (const label of ['floating-huge', 'floating-max', 'floating-min']) {
  assert.deepEqual(await invokeIn(main, 'window:destroy', { label }), { ok: true, value: null });
}

// --- Reads: regular files only, up to 256 MiB, never blocking. ---
await refusedQuickly(main, 'fs:read_file', { path: '/dev/zero' }, 'failed to read file /dev/zero: it is a character device, not a regular file');
const huge = join(files, 'huge.gp');
const fd = openSync(huge, 'w');
ftruncateSync(fd, 300 * 1024 * 1024);  // sparse: its size without the bytes
closeSync(fd);
await refusedQuickly(main, 'fs:read_file', { path: huge }, 'it is larger than the limit of 268435456 bytes');
const fifo = join(files, 'pipe');
assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
// More reads of a FIFO without a writer than there are workers: every one answers at once,
// and the file system commands go on working.
const fifoReads = await main.evaluate(async (fifo) => {
  const { invoke } = await import('/native/core.js');
  const begin = performance.now();
  const answers = await Promise.all(Array.from({ length: 12 }, () => invoke('fs:read_file', { path: fifo }).then(() => 'read', (e) => String(e))));
  return { answers, ms: performance.now() - begin };
}, fifo);
assert.ok(fifoReads.ms < ANSWER_BOUND_MS, `FIFO reads took ${fifoReads.ms} ms`);
for (const a of fifoReads.answers) assert.equal(a, `failed to read file ${fifo}: it is a FIFO, not a regular file`);
await refusedQuickly(main, 'fs:open', { path: fifo, options: { read: true } }, 'it is a FIFO');
assert.equal((await invokeIn(main, 'fs:read_file', { path: '/proc/self/status' })).ok, true);

// --- Writes: never through a device node, a FIFO or a link; a replace keeps the mode. ---
const deviceKind = () => lstatSync(device).isCharacterDevice();
await refusedQuickly(main, 'fs:write_file', { path: device, data: b64('x') }, 'it is a character device, not a regular file');
await refusedQuickly(main, 'fs:write_file', { path: device, data: b64('x'), options: { append: true } }, 'it is a character device');
await refusedQuickly(main, 'fs:write_file', { path: fifo, data: b64('x') }, 'it is a FIFO');
await refusedQuickly(main, 'fs:open', { path: device, options: { write: true, truncate: true } }, 'it is a character device');
const kept = join(files, 'kept.gp');
writeFileSync(kept, 'outside');
const link = join(files, 'link.gp');
symlinkSync(kept, link);
await refusedQuickly(main, 'fs:write_file', { path: link, data: b64('x') }, 'it is a symbolic link');
assert.equal(readFileSync(kept, 'utf8'), 'outside');
assert.equal(deviceKind(), true, 'the device node is still one');

const song = join(files, 'song.gp');
writeFileSync(song, 'old song');
chmodSync(song, 0o640);
const before = readdirSync(files).sort();
const saved = await timed(main, 'fs:write_file', { path: song, data: b64('new song') });
assert.deepEqual([saved.ok, saved.value], [true, null], JSON.stringify(saved));
assert.equal(readFileSync(song, 'utf8'), 'new song');
assert.equal(mode(song), 0o640);
const fresh = join(files, 'fresh.gp');
assert.equal((await invokeIn(main, 'fs:write_file', { path: fresh, data: [1, 2, 3] })).ok, true);
assert.equal(mode(fresh), 0o600);
assert.deepEqual(readdirSync(files).sort(), [...before, 'fresh.gp'].sort(), 'no temporary file stays behind');

// The page's own log is as private as the desktop's.
assert.equal((await invokeIn(main, 'fs:write_text_file',
  { path: 'frontend_prod_logs.jsonl', data: '{}\n', options: { baseDir: 'AppLog', append: true, create: true } })).ok, true);
for (const name of ['frontend_prod_logs.jsonl', 'init.log', 'desktop_IPC.jsonl']) assert.equal(mode(join(logs, name)), 0o600, name);

// The scheme handler's entry was written private; the linked mimeapps.list was left alone.
const entry = join(env.XDG_DATA_HOME, 'applications', 'com.velmor.app-handler.desktop');
assert.equal(mode(entry), 0o600);
assert.equal(readFileSync(dotfiles, 'utf8'), '[Default Applications]\ntext/plain=editor.desktop\n');
assert.equal(lstatSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list')).isSymbolicLink(), true);
assert.ok(initLines().some((l) => l.startsWith('deep link register_all failed: failed to write file ')
  && l.endsWith('mimeapps.list: it is a symbolic link, not a regular file')), initLines().join('\n'));

// --- Print windows: any window.open address; PDFs never replace a device node or a link. ---
const printed = await main.evaluate(async ({ device, link, pdf }) => {
  const { invoke } = await import('/native/core.js');
  const { AppWindow } = await import('/native/window.js');
  const labels = async () => (await AppWindow.getAll()).map((w) => w.label).filter((l) => l.startsWith('alphatab-print-'));
  const call = (args) => invoke('save_alphatab_print_pdf', args).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
  const out = {};
  // A window.open is answered once the desktop lists a new print window and its document has loaded.
  const opened = async (address) => {
    const had = await labels();
    const w = window.open(address, '', 'width=900,height=1200');
    for (const end = performance.now() + 60000; ; await new Promise((r) => setTimeout(r, 50))) {
      const label = (await labels()).find((l) => !had.includes(l));
      if ((label && (w.closed || w.document.readyState === 'complete')) || performance.now() > end) return { w, label };
    }
  };
  const { w, label } = await opened('https://example.invalid/score');
  out.kept = { label: typeof label, closed: w.closed };
  out.url = w.location.href;
  w.document.write('<!doctype html><h1>Velmor</h1>');
  w.document.close();
  out.device = await call({ path: device, title: 't', windowLabel: label });
  out.link = await call({ path: link, title: 't', windowLabel: label });
  out.bad = await call({ path: pdf, title: 5, windowLabel: label });
  out.missing = await call({ title: 't', windowLabel: label });
  out.done = await call({ path: pdf, title: 't', windowLabel: label });
  w.close();
  const { w: relative } = await opened('print.html');
  out.relative = { closed: relative.closed, url: relative.location.href };
  relative.close();
  return out;
}, { device, link, pdf: join(files, 'score.pdf') });
assert.deepEqual(printed.kept, { label: 'string', closed: false });
assert.equal(printed.url, 'about:blank');
assert.deepEqual(printed.device, { ok: false, e: `Failed to write PDF: failed to write file ${device}: it is a character device, not a regular file` });
assert.deepEqual(printed.link, { ok: false, e: `Failed to write PDF: failed to write file ${link}: it is a symbolic link, not a regular file` });
assert.deepEqual(printed.bad, { ok: false, e: 'invalid args `title` for command `save_alphatab_print_pdf`: invalid type: integer `5`, expected a string' });
assert.deepEqual(printed.missing, { ok: false, e: 'invalid args `path` for command `save_alphatab_print_pdf`: command save_alphatab_print_pdf missing required key path' });
assert.deepEqual(printed.done, { ok: true, v: null });
assert.deepEqual(printed.relative, { closed: false, url: 'about:blank' });
assert.equal(readFileSync(join(files, 'score.pdf')).subarray(0, 5).toString(), '%PDF-');
assert.equal(mode(join(files, 'score.pdf')), 0o600);
assert.equal(deviceKind(), true, 'the device node is still one');
assert.equal(readFileSync(kept, 'utf8'), 'outside');

// --- Drops: local files dragged in by another X client reach the page with their paths. ---
const dropped = join(files, 'dropped score.gp');
writeFileSync(dropped, 'dropped');
const folder = join(files, 'a folder');
mkdirSync(folder);
writeFileSync(join(folder, 'inner.txt'), 'inner');
await refusedQuickly(main, 'fs:read_text_file', { path: dropped }, 'forbidden path');
// What the page itself sees of drags as a browser does.
await main.evaluate(() => {
  window.drags = [];
  window.domDrops = [];
  // The browser drag events the page saw, each kind once in a row, for a failure to tell.
  window.domDragEvents = [];
  for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
    document.addEventListener(type, () => { if (window.domDragEvents.at(-1) !== type) window.domDragEvents.push(type); }, true);
  }
  // A page takes drops by cancelling both: the last move may enter another element of it, where
  // the dragenter alone decides (its dragover comes only with the next move).
  document.addEventListener('dragenter', (e) => e.preventDefault(), true);
  document.addEventListener('dragover', (e) => e.preventDefault(), true);
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    window.domDrops.push({ uris: e.dataTransfer.getData('text/uri-list'), files: e.dataTransfer.files.length });
  }, true);
});
const position = (await invokeIn(main, 'window:inner_position', {})).value;
const size = (await invokeIn(main, 'window:inner_size', {})).value;
const point = [Math.round(position.x + size.width / 2), Math.round(position.y + size.height / 2)];
const drag = (how, uris) => {
  const r = spawnSync(xdndSource, [String(point[0]), String(point[1]), how, ...uris], { env, encoding: 'utf8', timeout: 120000 });
  assert.equal(r.status, 0, `${how}: ${r.stdout} ${r.stderr}`);
  return r.stdout.trim().split('\n');
};
// The page takes the desktop's drags itself: a local file dropped on it arrives with its path
// (a text file is no score, which the page says), never as a browser drop.
const plain = join(files, 'plain.txt');
writeFileSync(plain, 'plain');
assert.equal(drag('drop', [pathToFileURL(plain).href]).at(-1), 'finished accepted=1');
await main.waitForFunction(() => window.toastsShown.some((t) => /Failed to import file|Failed to open file/.test(t)), { timeout: 180000 });
assert.equal(await main.evaluate(() => window.domDrops.length), 0, 'no browser drop for a local file');
await main.evaluate(async () => {
  const { getCurrentWindow } = await import('/native/window.js');
  window.stopDrags = await getCurrentWindow().onDragDropEvent((e) => window.drags.push(e.payload));
});
const uris = [pathToFileURL(dropped).href, pathToFileURL(folder).href];
assert.deepEqual(drag('drop', uris), ['status accepted=1', 'status accepted=1', 'finished accepted=1']);
await main.waitForFunction(() => window.drags.some((d) => d.type === 'drop'), { timeout: 180000 });
const drags = await main.evaluate(() => window.drags);
// Qt follows the enter with a move at once; the second position is the next move.
assert.deepEqual(drags.map((d) => d.type), ['enter', 'over', 'over', 'drop']);
for (const d of drags) {
  assert.deepEqual(d.paths, [dropped, folder]);
  assert.ok(Number.isInteger(d.position.x) && Number.isInteger(d.position.y), JSON.stringify(d));
}
const scale = await main.evaluate(() => window.devicePixelRatio);
assert.ok(Math.abs(drags[0].position.x - (point[0] - position.x) * scale) <= 2, JSON.stringify(drags[0]));
// What is dropped, the page may read: the file, and everything below the folder.
assert.deepEqual(await invokeIn(main, 'fs:read_text_file', { path: dropped }), { ok: true, value: 'dropped' });
assert.deepEqual(await invokeIn(main, 'fs:read_text_file', { path: join(folder, 'inner.txt') }), { ok: true, value: 'inner' });
// A drag that leaves again tells enter, over and leave, the leave without paths.
await main.evaluate(() => { window.drags = []; });
assert.deepEqual(drag('leave', [pathToFileURL(dropped).href]), ['status accepted=1', 'status accepted=1', 'left']);
await main.waitForFunction(() => window.drags.some((d) => d.type === 'leave'), { timeout: 180000 });
const left = await main.evaluate(() => window.drags);
assert.deepEqual(left.map((d) => d.type), ['enter', 'over', 'over', 'leave']);
assert.deepEqual(Object.keys(left[3]).sort(), ['position', 'type']);
// A link from a browser is no file: it goes on to the page as an ordinary drop.
await main.evaluate(() => { window.drags = []; });
const linkDrag = drag('drop', ['https://example.invalid/tab.gp']);
assert.equal(linkDrag.at(-1), 'finished accepted=1', linkDrag.join('\n'));
await main.waitForFunction(() => window.domDrops.length === 1, { timeout: 180000 }).catch(async (e) => {
  throw new Error(`the link's drop: ${linkDrag.join(' / ')}; the page saw ${JSON.stringify(await main.evaluate(() => window.domDragEvents))}: ${e.message}`);
});
assert.deepEqual(await main.evaluate(() => [window.drags, window.domDrops]),
  [[], [{ uris: 'https://example.invalid/tab.gp', files: 0 }]]);
await main.evaluate(() => window.stopDrags());

// --- The end: alive after all of it, and closing the main window ends it normally. ---
assert.equal(first.child.exitCode, null, 'velmor is alive');
assert.deepEqual(await invokeIn(main, 'fs:exists', { path: join(logs, 'init.log') }), { ok: true, value: true });
await invokeIn(main, 'window:close', {}).catch(() => {});
await first.disconnect();
assert.deepEqual(await within(first.exited, 60000, 'velmor to end with its main window'), { code: 0, signal: null });

// --- A replace cut off midway: started under a file size limit, the write of a file larger
// than the limit is stopped by the system in the middle; the old file stays whole. ---
const limited = await launchDesktop(velmor, { profile, stdout: 'ignore', wrapper: ['prlimit', '--fsize=16777216', '--core=0', '--'] });
const old = Buffer.alloc(1024 * 1024, 'o');
const target = join(files, 'big.gp');
writeFileSync(target, old);
const cut = await limited.main.evaluate(async (path) => {
  const { invoke } = await import('/native/core.js');
  const bytes = new Uint8Array(24 * 1024 * 1024).fill(110);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return invoke('fs:write_file', { path, data: btoa(text) }).then(() => 'written', (e) => String(e));
}, target).catch((e) => `no answer: ${e.message}`);
// Answered, it lives on; without an answer it was stopped mid-write, and its end is waited for.
const ended = cut.startsWith('no answer: ') ? await within(limited.exited, 60000, 'the limited velmor to stop') : null;
if (!ended) assert.equal(limited.child.exitCode, null, `the limited velmor answered and lives on: ${cut}`);
await limited.disconnect();
assert.ok(readFileSync(target).equals(old), 'the old file is whole');
const temps = readdirSync(files).filter((n) => n.startsWith('.big.gp.'));
console.log(`bounds e2e: the limited write ended with ${ended && ended.signal ? ended.signal : cut}`);
if (ended && ended.signal) {
  // Killed mid-write: only the temporary file of the unfinished write is left.
  assert.equal(ended.signal, 'SIGXFSZ', JSON.stringify(ended));
  assert.ok(temps.length <= 1, temps.join(','));
} else {
  // The limit made the write fail instead: a clear error, and nothing left behind.
  assert.match(cut, /failed to write file .*big\.gp: File too large/);
  assert.deepEqual(temps, []);
}
await limited.close();
console.log('bounds e2e: ok');
