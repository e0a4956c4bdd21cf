// End to end: the real velmor under Xvfb, driven over the web view's remote-debugging port.
// Usage: node desktop.e2e.mjs <velmor executable> <screenshot path>
// Runs from ctest inside `xvfb-run -a`; needs no network.
import { statSync, readFileSync, mkdirSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { within, pageWhere, invokeIn, desktopProfile, launchDesktop, until } from './support.mjs';

const [velmor, screenshot] = process.argv.slice(2);
if (!velmor || !screenshot) throw new Error('usage: desktop.e2e.mjs <velmor> <screenshot.png>');

const profile = desktopProfile('desktop e2e');
const { root, runtime, env, logs } = profile;

// What an earlier run left behind: a node entry of a process that is gone.
const staleNodes = join(runtime, 'velmor', 'velmor-shm', 'nodes');
mkdirSync(staleNodes, { recursive: true, mode: 0o700 });
const staleEntry = join(staleNodes, '999999-1.node');
writeFileSync(staleEntry, 'pid 999999 start 1\n', { mode: 0o600 });

const boot = (page) => page.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 180000 })
  .then(() => page.evaluate(() => window.velmorBoot));

const first = await launchDesktop(velmor, { profile, deadlineMs: 480000 });
const { browser, main } = first;

// The web UI from the asset table has booted: label, kind and version; a desktop command's envelope.
const state = first.boot;
assert.equal(state.label, 'main');
assert.equal(state.kind, 'main');
assert.equal(state.version, '0.1.5');
assert.deepEqual(await invokeIn(main, 'greet', { name: 'Velmor' }),
  { ok: true, value: { data: { message: "Hello, Velmor! You've been greeted from C++!" }, status: 'ok' } });
assert.deepEqual(await invokeIn(main, 'no_such_command', {}), { ok: false, error: 'Command no_such_command not found' });
// A framework command that no grant allows is refused as such, handler or not.
// Menus, tray, images and application-event listeners have no body here and no grant.
for (const command of ['fs:remove', 'window:hide', 'fs:no_such_operation', 'menu:new', 'tray:new', 'image:from_bytes',
  'app:register_listener']) {
  assert.deepEqual(await invokeIn(main, command, {}), { ok: false, error: `Command ${command} not allowed by ACL` });
}

// A fresh start writes the engine-mode line first to the start-up log (the engine the boot
// starts adds its own lines after it), and the sweep removed the stale node entry and told
// the IPC log so.
const initLines = readFileSync(join(logs, 'init.log'), 'utf8').split('\n').filter((l) => l !== '');
const modeFile = join(env.XDG_DATA_HOME, 'com.velmor.app', 'engine-mode.txt');
assert.ok(initLines.length >= 1, initLines.join('\n'));
assert.match(initLines[0], /^\[[^\]]+\] /);
assert.equal(initLines[0].replace(/^\[[^\]]+\] /, ''),
  `engine mode: auto (from default (no VELMOR_ENGINE_MODE, no ${modeFile}))`);
const ipcText = readFileSync(join(logs, 'desktop_IPC.jsonl'), 'utf8');
const ipc = ipcText.split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
const ipcEvent = (name) => ipc.find((e) => e.event === name);
// An engine of this user that runs elsewhere (another build's tests) rightly stops
// the desktop's sweep, which would also clear live services; the engine the boot
// starts then sweeps the node entries of dead processes itself, whatever else runs.
if (ipcEvent('shm.stale_node_sweep.skipped_engine_running')) {
  console.log('desktop e2e: an engine of this user is running elsewhere, the entry sweep was skipped');
  const engineLog = join(logs, 'engine.jsonl');
  const swept = await until('the engine sweeps the stale node entry', () => readFileSync(engineLog, 'utf8')
    .split('\n').filter((l) => l !== '').map((l) => JSON.parse(l)).find((e) => e.event === 'shm.stale_nodes.swept'),
  120000);
  assert.deepEqual(swept.payload, { count: 1, when: 'start' });
  assert.equal(existsSync(staleEntry), false, 'the stale node entry is removed by the engine');
} else {
  assert.equal(existsSync(staleEntry), false, `stale node entry is removed: ${ipcText}`);
  assert.deepEqual(ipcEvent('shm.stale_node_sweep.done').payload, { deleted: 1, moved: 0, stillStuck: 0 });
}
assert.ok(ipcEvent('sidecar.orphan.check'), 'orphan check is logged');
assert.ok(ipcEvent('shm.directory.ready'), 'shared-memory folder is logged');
assert.equal(ipcEvent('shm.directory.ready').payload.path, join(runtime, 'velmor', 'velmor-shm'));

// Booted without a score: the welcome window, 359 x 520, frameless, not resizable.
await main.waitForFunction(() => window.innerWidth === 359 && window.innerHeight === 520, { timeout: 180000 });
assert.deepEqual(await invokeIn(main, 'window:is_decorated', {}), { ok: true, value: false });
assert.deepEqual(await invokeIn(main, 'window:is_resizable', {}), { ok: true, value: false });

// The bridge modules the web UI builds on.
const viaModules = await main.evaluate(async () => {
  const { app, path } = await import('/native/plugins.js');
  const { getCurrentWindow } = await import('/native/window.js');
  return { version: await app.getVersion(), size: await getCurrentWindow().innerSize(), log: await path.appLogDir() };
});
const scale = await main.evaluate(() => window.devicePixelRatio);
assert.deepEqual(viaModules, { version: '0.1.5', size: { width: 359 * scale, height: 520 * scale },
  log: join(env.XDG_DATA_HOME, 'com.velmor.app', 'logs') });

// Same-origin fetch goes through the shim; an absent file falls back to the main page.
const fetched = await main.evaluate(async () => {
  const r = await fetch('/native/core.js');
  const t = await (await fetch('/tuner')).text();
  return { ok: r.ok, type: r.headers.get('content-type'), hasInvoke: (await r.text()).includes('export async function invoke'), tuner: t.includes('<title>velmor</title>') };
});
assert.deepEqual(fetched, { ok: true, type: 'text/javascript', hasInvoke: true, tuner: true });

// A second window in the floating group: it gets events, and a command its group lacks is refused.
const created = await invokeIn(main, 'webview:create_webview_window',
  { label: 'floating-1', options: { url: 'floating?payload=1', width: 300, height: 200, title: 'Floating' } });
assert.deepEqual(created, { ok: true, value: null });
const floating = await pageWhere(browser, (u) => u.includes('/floating?payload=1'), 'of the floating window');
const fstate = await boot(floating);
assert.equal(fstate.label, 'floating-1');
assert.equal(fstate.kind, 'floating');
// A floating window shows no boot splash.
assert.deepEqual(await floating.evaluate(() => [document.getElementById('boot-splash'),
  document.documentElement.classList.contains('standaloneWindow')]), [null, true]);
await floating.evaluate(async () => {
  const { listen } = await import('/native/core.js');
  window.pings = [];
  await listen('boot://ping', (e) => window.pings.push(e.payload));
});
assert.deepEqual(await invokeIn(main, 'event:emit_to', { target: 'floating-1', event: 'boot://ping', payload: { n: 7 } }),
  { ok: true, value: null });
await floating.waitForFunction(() => JSON.stringify(window.pings) === '[{"n":7}]', { timeout: 180000 });
assert.deepEqual(await invokeIn(floating, 'fs:exists', { path: '/tmp' }),
  { ok: false, error: 'Command fs:exists not allowed by ACL' });
assert.deepEqual(await invokeIn(floating, 'window:center', {}),
  { ok: false, error: 'Command window:center not allowed by ACL' });
assert.deepEqual(await invokeIn(floating, 'window:set_size', { width: 320, height: 240 }), { ok: true, value: null });
// The main window is allowed what the floating one is not.
assert.deepEqual(await invokeIn(main, 'window:center', {}), { ok: true, value: null });

// File scopes: an existence test reaches only its folders; a file read any path (on the worker pool).
assert.deepEqual(await invokeIn(main, 'fs:exists', { path: '/etc/hostname' }),
  { ok: false, error: 'forbidden path: /etc/hostname' });
assert.deepEqual(await invokeIn(main, 'fs:exists', { path: '/etc/../etc/hostname' }).then((r) => r.ok), false);
const read = await invokeIn(main, 'fs:read_file', { path: '/proc/self/cmdline' });
assert.equal(read.ok, true);
assert.deepEqual(await invokeIn(main, 'opener:open_url', { url: 'file:///etc/hostname' }),
  { ok: false, error: 'Not allowed to open url file:///etc/hostname' });

// The settings store writes its file in the configuration folder and reads it back.
const stored = await main.evaluate(async () => {
  const { invoke } = await import('/native/core.js');
  const rid = await invoke('store:load', { path: 'e2e.json', options: { autoSave: false, defaults: { a: 1 } } });
  await invoke('store:set', { rid, key: 'b', value: { c: [1, 2] } });
  await invoke('store:save', { rid });
  await invoke('store:reload', { rid });
  return { entries: await invoke('store:entries', { rid }), bad: await invoke('store:load', { path: '../x.json' }).catch((e) => e) };
});
assert.deepEqual(stored, { entries: [['a', 1], ['b', { c: [1, 2] }]], bad: 'invalid store path: ../x.json' });
assert.deepEqual(JSON.parse(readFileSync(join(env.XDG_CONFIG_HOME, 'com.velmor.app', 'e2e.json'), 'utf8')), { a: 1, b: { c: [1, 2] } });

// No update feed is configured in this build: the updater finds nothing.
assert.deepEqual(await invokeIn(main, 'updater:check', {}), { ok: true, value: null });

// The guard blocks exactly the reload shortcuts, whatever else is held or pressed.
await main.evaluate(() => {
  window.keySeen = [];
  window.addEventListener('keydown', (e) => {
    if (!['Control', 'Shift', 'Alt'].includes(e.key)) window.keySeen.push([e.key.toLowerCase(), e.defaultPrevented]);
  });
});
const combos = [['F5'], ['Control', 'F5'], ['Shift', 'F5'], ['Control', 'r'], ['Control', 'Shift', 'R'],
  ['Control', 'Alt', 'r'], ['Control', 'f'], ['F12']];
for (const combo of combos) {
  for (const k of combo) await main.keyboard.down(k);
  for (const k of [...combo].reverse()) await main.keyboard.up(k);
}
await main.waitForFunction((n) => window.keySeen.length === n, { timeout: 180000 }, combos.length);
assert.deepEqual(await main.evaluate(() => window.keySeen.map(([, blocked]) => blocked)),
  [true, true, true, true, true, false, false, false]);

// A page-driven export: the opened window becomes print window 1, the page writes
// the score into it and the desktop prints it to a PDF.
const pdf = join(root, 'export', 'sub folder', 'score.pdf');
const printed = await main.evaluate(async (pdf) => {
  const { invoke } = await import('/native/core.js');
  const w = window.open('', '', 'width=900,height=1200');
  // Frames of every kind inside the print document do not close its window: looked at once each
  // frame has loaded (or shown its error page) and the desktop still lists the window after that.
  const frame = (attributes) => `<iframe onload="framesLoaded++" ${attributes}></iframe>`;
  w.document.write('<!doctype html><html><body style="margin:0"><script>window.framesLoaded = 0;</script>'
    + '<h1 style="font-size:64px">Velmor score</h1><div style="width:400px;height:300px;background:#123456"></div>'
    + frame('src="data:text/html,<p>framed</p>"') + frame('srcdoc="<p>srcdoc</p>"')
    + frame('src="about:blank"') + frame('src="https://example.invalid/"') + '</body></html>');
  w.document.close();
  const listed = async () => (await invoke('window:get_all_windows')).includes('alphatab-print-1');
  for (const end = performance.now() + 60000; !w.closed && !(w.framesLoaded >= 4 && await listed()) && performance.now() < end;) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const openWithFrames = !w.closed && w.framesLoaded === 4 && await listed();
  const call = (args) => invoke('save_alphatab_print_pdf', args).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
  const wrong = await call({ path: pdf, title: 'x', windowLabel: 'main' });
  const missing = await call({ path: pdf, title: 'x', windowLabel: 'alphatab-print-99' });
  const relative = await call({ path: 'score.pdf', title: 'x', windowLabel: 'alphatab-print-1' });
  const nul = await call({ path: pdf.replace('export', 'nul-export\u0000'), title: 'x', windowLabel: 'alphatab-print-1' });
  const done = await call({ path: pdf, title: '  "Quoted" \\ title ', windowLabel: ' alphatab-print-1 ' });
  const title = w.document.title;
  w.close();
  return { openWithFrames, wrong, missing, relative: relative.ok, nul, done, title };
}, pdf);
assert.deepEqual(printed, {
  openWithFrames: true,
  wrong: { ok: false, e: 'Print host window was not found' },
  missing: { ok: false, e: 'Print host window was not found' },
  relative: false,
  nul: { ok: false, e: 'PDF path must not contain a NUL character' },
  done: { ok: true, v: null },
  title: '"Quoted" \\ title',
});
assert.deepEqual(readdirSync(join(root, 'export', 'sub folder')), ['score.pdf'], 'no temporary file is left');
assert.equal(existsSync(join(root, 'nul-export')), false, 'a path with a NUL makes no folder');
const png = join(root, 'page');
execFileSync('pdftoppm', ['-png', '-r', '50', '-f', '1', '-l', '1', pdf, png]);
const rendered = readdirSync(root).find((f) => f.startsWith('page') && f.endsWith('.png'));
assert.ok(rendered, 'page 1 is rendered');
const info = await main.evaluate(async (b64) => {
  const img = new Image();
  img.src = `data:image/png;base64,${b64}`;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.width; c.height = img.height;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let dark = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] < 128 && d[i + 1] < 128 && d[i + 2] < 160) dark++;
  return { width: img.width, height: img.height, dark };
}, readFileSync(join(root, rendered)).toString('base64'));
// Letter at 50 dpi: 425 x 550.
assert.ok(Math.abs(info.width - 425) <= 2 && Math.abs(info.height - 550) <= 2, JSON.stringify(info));
assert.ok(info.dark > 1000, `content is present: ${JSON.stringify(info)}`);

// A window.open for another address still gives the next print window, held on about:blank.
assert.deepEqual(await main.evaluate(async () => {
  const { invoke } = await import('/native/core.js');
  const w = window.open('https://example.invalid/', '', 'width=900,height=1200');
  const printLabels = async () => (await invoke('window:get_all_windows')).filter((l) => l.startsWith('alphatab-print-'));
  // Looked at once the desktop lists the window and its document has loaded.
  for (const end = performance.now() + 60000; performance.now() < end
    && (!(await printLabels()).includes('alphatab-print-2') || w.document.readyState !== 'complete');) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const labels = await printLabels();
  const seen = { closed: w.closed, url: w.location.href, labels };
  w.close();
  return seen;
}), { closed: false, url: 'about:blank', labels: ['alphatab-print-2'] });

// A window on another origin never gets the bridge.
assert.deepEqual(await invokeIn(main, 'webview:create_webview_window', { label: 'blank-1', options: { url: 'about:blank' } }),
  { ok: true, value: null });
const blank = await pageWhere(browser, (u) => u === 'about:blank', 'on about:blank');
assert.deepEqual(await blank.evaluate(() => [typeof window.qt, typeof window.__VELMOR_BRIDGE__, typeof window.__VELMOR_METADATA__]),
  ['undefined', 'undefined', 'undefined']);
assert.deepEqual(await invokeIn(main, 'window:destroy', { label: 'blank-1' }), { ok: true, value: null });

// A second start hands its deep link to the first and ends with code 0.
await main.evaluate(async () => {
  const { listen } = await import('/native/core.js');
  window.deepLinks = [];
  await listen('deep-link://new-url', (e) => window.deepLinks.push(e.payload));
});
const second = await launchDesktop(velmor, { profile, args: ['velmor://open/e2e?x=1'], connect: false });
const ended = await within(second.exited, 90000, 'second start to end');
assert.deepEqual(ended, { code: 0, signal: null }, second.stderrText);
await main.waitForFunction(() => window.deepLinks.length === 1, { timeout: 180000 });
assert.deepEqual(await main.evaluate(() => window.deepLinks), [['velmor://open/e2e?x=1']]);
assert.deepEqual(await invokeIn(main, 'window:is_visible', {}), { ok: true, value: true });

await main.screenshot({ path: screenshot });
assert.ok(statSync(screenshot).size > 1000, 'screenshot is written');

// process:exit ends the program with the code asked for.
await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
await first.disconnect();
const exit = await within(first.exited, 60000, 'velmor to exit');
assert.deepEqual(exit, { code: 0, signal: null });
console.log('desktop e2e: ok');
