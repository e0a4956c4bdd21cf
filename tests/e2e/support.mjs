// What the end-to-end scripts share: the launcher of the real velmor on a private profile,
// ports, waits, the remote-debugging endpoint, pages by address, commands invoked from a page,
// the desktop's logs, menus, dialogs and toasts. The score view's renders are in
// support/scoreView.mjs, the drag in the track list in support/trackList.mjs.
//
// Whatever a script starts is ended, and every profile removed, when the script ends, however
// it ends: passed, failed, timed out or interrupted. A failed run prints what each started
// process wrote to stderr and the errors its main page reported.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync }
  from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { pathToFileURL } from 'node:url';
import { basename, dirname, join, resolve } from 'node:path';
import assert from 'node:assert/strict';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

export const freePort = () => new Promise((resolve, reject) => {
  const srv = createServer();
  srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  srv.on('error', reject);
});

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Listens on a fixed port of 127.0.0.1 (one the app of build-e2e was built to talk to). A second run
// of the same script beside this one (another clone's tests on the same machine) holds the port
// until it ends: the port is waited for, not taken as a failure.
export async function listenWhenFree(server, port, ms = 20 * 60 * 1000) {
  for (const end = Date.now() + ms; ;) {
    const error = await new Promise((resolve) => {
      const failed = (e) => resolve(e);
      server.once('error', failed);
      server.listen(port, '127.0.0.1', () => {
        server.off('error', failed);
        resolve(null);
      });
    });
    if (!error) return;
    if (error.code !== 'EADDRINUSE' || Date.now() > end) throw error;
    console.log(`port ${port} is in use by another run; waiting for it`);
    await sleep(1000);
  }
}

export async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); });
  try { return await Promise.race([promise, timeout]); } finally { clearTimeout(timer); }
}

// The web view's browser endpoint, once its remote-debugging port answers (within `ms`: a start on
// a loaded machine takes tens of seconds).
export async function debuggerEndpoint(port, ms = 120000) {
  for (const until = Date.now() + ms; Date.now() < until;) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (res.ok) return (await res.json()).webSocketDebuggerUrl;
    } catch (_) { /* not up yet */ }
    await sleep(100);
  }
  throw new Error('remote-debugging port never answered');
}

export async function pageWhere(browser, test, what) {
  for (const until = Date.now() + 120000; Date.now() < until;) {
    for (const target of browser.targets()) {
      if (target.type() === 'page' && test(target.url())) return target.page();
    }
    await sleep(100);
  }
  throw new Error(`no page ${what}`);
}

export const invokeIn = (page, command, args) => page.evaluate(async (command, args) => {
  const { invoke } = await import('/native/core.js');
  try { return { ok: true, value: await invoke(command, args) }; } catch (e) { return { ok: false, error: e }; }
}, command, args);

// A desktop command that must answer with its ok envelope; resolves with the envelope's data.
export const commandData = (page) => async (command, args = {}) => {
  const r = await invokeIn(page, command, args);
  assert.equal(r.ok, true, `${command}: ${JSON.stringify(r)}`);
  assert.equal(r.value.status, 'ok', `${command}: ${JSON.stringify(r.value)}`);
  return r.value.data;
};

// Polls `test` every `every` ms until it answers something truthy, which it returns, and fails naming
// `what` once `ms` of real time have passed: a check that itself takes long (reading a recording
// grown large on a busy machine) does not stretch the ceiling.
export async function waitFor(test, what, ms, every = 100) {
  for (const end = Date.now() + ms; ;) {
    const value = await test();
    if (value) return value;
    if (Date.now() >= end) assert.fail(`timed out: ${what}`);
    await sleep(every);
  }
}

// Polls `test` every `every` ms until it answers something truthy, which it returns; a throw counts
// as not yet (a file half written, a page between documents). Fails naming `what` and the last
// answer once `ms` of real time have passed.
export async function until(what, test, ms = 60000, every = 100) {
  let last;
  for (const end = Date.now() + ms; ;) {
    try {
      last = await test();
    } catch (e) {
      last = String(e);
    }
    if (last) return last;
    if (Date.now() >= end) throw new Error(`timed out: ${what} (last: ${JSON.stringify(last)})`);
    await sleep(every);
  }
}

// The records of a JSON-lines log; none while the file is not there yet. A log being written may
// end in a line not yet whole: only the lines ended by a newline are read.
export const jsonLines = (path) => (existsSync(path)
  ? readFileSync(path, 'utf8').split('\n').slice(0, -1).filter((l) => l !== '').map((l) => JSON.parse(l))
  : []);

// The start-up log's lines without their time stamps.
export const initLogLines = (profile) => readFileSync(join(profile.logs, 'init.log'), 'utf8').split('\n')
  .filter((l) => l !== '').map((l) => l.replace(/^\[[^\]]+\] /, ''));

export function privateFolder(path) {
  mkdirSync(path, { recursive: true, mode: 0o700 });
  chmodSync(path, 0o700);
  return path;
}

const profiles = [];
const started = [];
let deadline;

// Hard links where the file system allows, else copies.
function linkTree(from, to) {
  mkdirSync(to, { recursive: true, mode: 0o700 });
  for (const entry of readdirSync(from, { withFileTypes: true })) {
    const source = join(from, entry.name);
    const target = join(to, entry.name);
    if (entry.isDirectory()) linkTree(source, target);
    else {
      try { linkSync(source, target); } catch { copyFileSync(source, target); }
    }
  }
}

const programCopies = new Map();

// This script's own copy of the folder velmor ships in (velmor, its engine and scanner, the
// instruments), below its own temporary folder. A velmor's start-up sweep ends the engines and
// scanners started from its own folder, so runs side by side, each from its copy, never end each
// other's. Returns the copy's velmor; the same one for every call of a script.
export function ownPrograms(velmor) {
  const source = resolve(velmor);
  if (!programCopies.has(source)) {
    const root = mkdtempSync(join(tmpdir(), 'velmor-programs-'));
    profiles.push(root);
    linkTree(dirname(source), join(root, 'bin'));
    programCopies.set(source, join(root, 'bin', basename(source)));
  }
  return programCopies.get(source);
}

// An environment with extra entries; an entry set to undefined is removed.
function withEnv(base, extra = {}) {
  const env = { ...base, ...extra };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  return env;
}

// A private profile for the starts of one script: its own home, XDG folders and a 0700 runtime
// folder below a fresh temporary folder, and the environment that points velmor at them. No
// engine mode or shared-memory folder comes in from outside, and no PDF viewer opens.
// `env` adds to (or, with undefined, removes from) that environment; `driver` writes a simulated
// audio driver ({ name, sampleRates }) the engine lists.
export function desktopProfile(name, { env = {}, driver } = {}) {
  const root = mkdtempSync(join(tmpdir(), `velmor-${name.replace(/[^A-Za-z0-9]+/g, '-')}-`));
  profiles.push(root);
  const runtime = privateFolder(join(root, 'run'));
  const base = {
    ...process.env,
    HOME: join(root, 'home'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    VELMOR_NO_PDF_VIEWER: '1',
    VELMOR_ENGINE_MODE: undefined,
    VELMOR_SHM_DIR: undefined,
  };
  if (driver) {
    const file = join(root, 'sim-driver.json');
    writeFileSync(file, JSON.stringify({
      name: driver.name, inputs: 2, outputs: 2, buffer: { min: 64, max: 2048, preferred: 256, granularity: -1 },
      sampleRates: driver.sampleRates ?? [48000], clock: 'realtime',
    }), { mode: 0o600 });
    base.VELMOR_ASIO_DRIVERS = file;
  }
  return { name, root, runtime, env: withEnv(base, env), logs: join(root, 'data', 'com.velmor.app', 'logs') };
}

const running = (child) => child.exitCode === null && child.signalCode === null;

// Keeps a started process for the end of the script: its stderr, and when it ended.
export function track(child) {
  const proc = { child, stderrText: '', exited: new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal }))) };
  child.on('error', (e) => { proc.stderrText += `could not start: ${e.message}\n`; });
  if (child.stderr) {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (d) => { proc.stderrText += d; });
  }
  started.push(proc);
  return proc;
}

// Starts velmor on a private profile and, unless `connect` is false, connects puppeteer-core to
// its web view over a free remote-debugging port and finds the main page, then waits for the web
// UI's boot. Resolves with { child, exited, stderrText, profile, browser, main, boot, pageErrors,
// disconnect(), close() }.
// Options:
//   name         names the run in its folder and its time-out message ('commands e2e')
//   profile      starts against an earlier start's profile (its folders and environment) again;
//                without it a new one is made from `name`, `env` and `driver` (see desktopProfile)
//   env          with `profile`, extra environment for this start alone
//   args         velmor's command line
//   cwd          the folder velmor is started in (the run's own by default)
//   wrapper      a command velmor is started under, as [command, ...its arguments]
//   connect      false for a start that is not driven: a second start, or one that cannot boot
//   boot         false to leave waiting for the page to the script
//   stdout       'inherit' (default) or 'ignore'
//   deadlineMs   the whole script's deadline, set by the first start that gives one: then every
//                started process is ended and the script fails
export async function launchDesktop(velmor, options = {}) {
  const { args = [], wrapper = [], connect = true, boot = true, stdout = 'inherit', deadlineMs } = options;
  const profile = options.profile ?? desktopProfile(options.name ?? 'e2e', { env: options.env, driver: options.driver });
  if (deadlineMs !== undefined && !deadline) {
    deadline = setTimeout(() => {
      console.error(`${profile.name}: timed out`);
      process.exit(1);
    }, deadlineMs);
    deadline.unref();
  }
  const port = connect ? await freePort() : undefined;
  const env = withEnv(profile.env, {
    ...(options.profile ? options.env : {}),
    QTWEBENGINE_REMOTE_DEBUGGING: connect ? `127.0.0.1:${port}` : undefined,
  });
  const [command, ...commandArgs] = [...wrapper, ownPrograms(velmor), ...args];
  const app = track(spawn(command, commandArgs, { env, cwd: options.cwd, stdio: ['ignore', stdout, 'pipe'] }));
  Object.assign(app, { profile, pageErrors: [] });
  app.disconnect = async () => {
    const { browser } = app;
    app.browser = undefined;
    if (browser) await browser.disconnect();
  };
  // Asks velmor to end and waits for it; one that does not end in time is killed.
  app.close = async () => {
    await app.disconnect();
    if (!running(app.child)) return;
    app.child.kill('SIGCONT');
    app.child.kill('SIGTERM');
    await within(app.exited, 15000, 'velmor to exit').catch(() => {
      app.child.kill('SIGKILL');
      return app.exited;
    });
  };
  if (!connect) return app;

  const ready = (async () => {
    app.browser = await puppeteer.connect({ browserWSEndpoint: await debuggerEndpoint(port), defaultViewport: null });
    app.main = await pageWhere(app.browser, (u) => u.startsWith('velmor-app://localhost/'), 'on the application origin');
    app.main.on('pageerror', (e) => app.pageErrors.push(String(e?.stack ?? e?.message ?? e)));
    app.main.on('console', (m) => { if (m.type() === 'error') app.pageErrors.push(m.text()); });
    if (boot) {
      await app.main.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 120000 });
      app.boot = await app.main.evaluate(() => window.velmorBoot);
    }
  })();
  // A velmor that ends on the way fails the start at once, not when the waits run out.
  const ended = app.exited.then((end) => { throw new Error(`velmor ended before its page was ready: ${JSON.stringify(end)}`); });
  ready.catch(() => {});
  ended.catch(() => {});
  await Promise.race([ready, ended]);
  return app;
}

// A profile whose saved device is a simulated driver of that name (stereo in and out, 48 kHz,
// 256 frames, real-time clock) recording the engine's output to the returned WAV.
export function recordingDriverProfile(label, driverName, env = {}) {
  const profile = desktopProfile(label, { driver: { name: driverName }, env });
  const wav = join(profile.root, 'engine-output.wav');
  writeFileSync(profile.env.VELMOR_ASIO_DRIVERS, JSON.stringify({
    name: driverName, inputs: 2, outputs: 2, buffer: { min: 64, max: 2048, preferred: 256, granularity: -1 },
    sampleRates: [48000], clock: 'realtime', record: wav,
  }), { mode: 0o600 });
  const config = privateFolder(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'));
  writeFileSync(join(config, 'audio-config.json'), JSON.stringify({
    settings: { v: 1, device: { driverName, inputIndex: 0, inputCount: 2, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 }, scannedPlugins: [] },
  }), { mode: 0o600 });
  return { profile, wav };
}

// Resolves once the window's size has held for a second. In its first seconds the main window
// is still being laid out: the workspace is maximised, and without a window manager (Xvfb) the
// page sizes it itself a second later, then nudges it; a click aimed before that lands where the
// control was.
export const windowSettled = (page) => page.evaluate(() => new Promise((settled) => {
  let quiet;
  const rearm = () => { clearTimeout(quiet); quiet = setTimeout(done, 1000); };
  const done = () => { window.removeEventListener('resize', rearm); settled(); };
  window.addEventListener('resize', rearm);
  rearm();
}));

// A launch link that opens a score, as the desktop's scheme handler passes it.
export const openLink = (path) => `velmor://open?path=${encodeURIComponent(path)}`;

// A second start on the running one's profile: it hands its arguments over and ends.
export async function secondStart(velmor, profile, args, { cwd } = {}) {
  const second = await launchDesktop(velmor, { profile, args, cwd, connect: false, stdout: 'ignore' });
  const { code } = await within(second.exited, 120000, 'the second start to hand over');
  assert.equal(code, 0, 'the second start hands over and exits');
}

// Opens `path` by a launch link from a second start and waits until the view shows it ready to
// play: its tab in front, drawn from that tab, and alphaTab's player loaded. The score shown
// before (a new one) is ready as well, so readiness alone says nothing of the linked one.
export async function openByLinkAndWaitReady(page, velmor, profile, path, timeout = 180000) {
  await secondStart(velmor, profile, [openLink(path)]);
  await page.waitForFunction((paths) => {
    const s = window.velmorScore?.state();
    const front = s?.tabs.find((t) => t.id === s.activeTabId);
    return !!front && paths.includes(front.path) && window.velmorScore.renderedTabId === s.activeTabId
      && document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true;
  }, { timeout, polling: 50 }, [path, realpathSync(path)]);
}

// Drops a local file on the middle of the page's window from a second X client (velmor_xdnd_source),
// as a file manager's drag does, and checks that the window took it.
export async function dropOnWindow(page, xdndSource, env, path) {
  const position = (await invokeIn(page, 'window:inner_position', {})).value;
  const size = (await invokeIn(page, 'window:inner_size', {})).value;
  const point = [Math.round(position.x + size.width / 2), Math.round(position.y + size.height / 2)];
  const r = spawnSync(xdndSource, [String(point[0]), String(point[1]), 'drop', pathToFileURL(path).href],
    { env, encoding: 'utf8', timeout: 120000 });
  assert.equal(r.status, 0, `drop of ${path}: ${r.stdout} ${r.stderr}`);
  assert.equal(r.stdout.trim().split('\n').at(-1), 'finished accepted=1', `the window took the drop of ${path}`);
}

// xdotool on the X display the script runs on, and the ids of the visible windows titled `title`.
export const xdotool = (...args) => spawnSync('xdotool', args, { encoding: 'utf8' });
export const visibleWindows = (title) => xdotool('search', '--onlyvisible', '--name', `^${title}$`).stdout.split('\n').filter(Boolean);

// Presses keys on the app's main window as the keyboard does: real key events from the X server
// (xdotool), which go through the desktop's own key handling and the web view before the page sees
// them, unlike the debugging protocol's keys, which the page gets directly. The window is given the
// keyboard first. `combo` is xdotool's: "ctrl+z", "ctrl+shift+s", "5".
export async function pressOnWindow(app, combo, { timeoutMs = 60000 } = {}) {
  const x = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 60000 });
  const title = (await invokeIn(app.main, 'window:title', {})).value;
  const until = Date.now() + timeoutMs;
  for (;;) {
    const id = x('search', '--onlyvisible', '--pid', app.child.pid, '--name', `^${title}$`).stdout.split('\n').filter(Boolean).at(-1);
    if (id && x('getwindowfocus').stdout.trim() !== id) x('windowfocus', '--sync', id);
    if (id && x('getwindowfocus').stdout.trim() === id) {
      x('key', '--clearmodifiers', combo);
      return;
    }
    if (Date.now() > until) throw new Error(`the main window never took the keyboard for ${combo}`);
    await sleep(100);
  }
}

// Answers the desktop's file dialog as a user does, on the X display the script runs on: waits
// for the window titled `title` ("Open", "Save As"), gives it the keyboard, types the path and
// presses Enter, until the dialog is gone. The keys are real ones (a key pressed through one way
// and released through another stays down and repeats), typed once the dialog has the focus. A
// busy machine takes seconds over a typed path (the dialog looks up every prefix); while the
// dialog stays well past that (Enter taken by the completion list) the path is typed again, each
// time after a longer wait for the dialog to go.
export async function answerFileDialog(path, { title = 'Open', timeoutMs = 120000 } = {}) {
  const until = Date.now() + timeoutMs;
  // xdotool's --sync waits have no end of their own.
  const x = (...args) => spawnSync('xdotool', args, { encoding: 'utf8', timeout: 60000 });
  let id;
  while (!(id = visibleWindows(title).at(-1))) {
    if (Date.now() > until) throw new Error(`no "${title}" file dialog appeared`);
    await sleep(100);
  }
  const open = () => visibleWindows(title).includes(id);
  const focused = () => x('getwindowfocus').stdout.trim() === id;
  for (let patience = 10000; open(); patience = Math.min(2 * patience, 30000)) {
    while (open() && !focused()) {
      if (Date.now() > until) throw new Error(`the "${title}" dialog never took the keyboard`);
      x('windowfocus', '--sync', id);
      if (!focused()) await sleep(100);
    }
    if (!open()) break;
    if (Date.now() > until) throw new Error(`the "${title}" dialog did not take ${path}`);
    x('key', '--clearmodifiers', 'ctrl+a');
    x('type', '--delay', '3', path);
    x('key', 'Return');
    for (const end = Date.now() + patience; open() && Date.now() < end;) await sleep(100);
  }
}

// Chooses an item of the top menu bar with the pointer: the menu's title, then the item, and for
// a submenu its entry. Items are found by their visible text and clicked once they hold still
// where they are drawn (a menu is placed after its first frame); a switch row by its switch. A
// click that misses (its target moved on the way) is made again; the choice is made once its click
// reached the item and, for any item but a switch, the menu has closed.
export async function chooseMenuItem(page, menu, item, subItem) {
  const timeout = 30000;
  const until = Date.now() + timeout;
  const steady = async (selector, text) => {
    const handle = await page.waitForFunction((sel, wanted) => {
      const el = [...document.querySelectorAll(sel)]
        .find((e) => e.textContent.trim().startsWith(wanted) && !e.hasAttribute('data-disabled'));
      if (!el) return null;
      const box = () => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].join();
      };
      const before = box();
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
        const r = el.getBoundingClientRect();
        const shown = el.isConnected && r.width > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
        resolve(shown && box() === before ? el : null);
      })));
    }, { timeout }, selector, text);
    return handle.asElement();
  };
  // Clicks with the pointer; true when the event `type` of the click reached the element.
  const clicked = async (handle, type) => {
    await handle.evaluate((el, t) => {
      el.velmorReached = false;
      el.addEventListener(t, () => { el.velmorReached = true; }, { once: true, capture: true });
    }, type);
    await handle.click();
    return handle.evaluate((el) => el.velmorReached);
  };
  const isOpen = (handle) => handle.evaluate((el) => el.getAttribute('data-state') === 'open');
  const opened = (handle, open) => page.waitForFunction((el, o) => (el.getAttribute('data-state') === 'open') === o, { timeout }, handle, open);
  for (;;) {
    if (Date.now() > until) throw new Error(`could not choose ${[menu, item, subItem].filter(Boolean).join(' > ')}`);
    const trigger = await steady('[data-velmor-menu-bar-trigger]', menu);
    if (!(await isOpen(trigger)) && !(await clicked(trigger, 'pointerdown'))) continue;
    await opened(trigger, true);
    let row = await steady('[role="menuitem"]', item);
    if (subItem !== undefined) {
      await row.hover();
      await row.press('ArrowRight');
      await opened(row, true);
      row = await steady('[role="menuitem"]', subItem);
    }
    // A switch row is chosen by its switch and keeps its menu open; any other choice closes it.
    const toggle = await row.$('[role="switch"]');
    if (!(await clicked(toggle ?? row, 'click'))) continue;
    if (!toggle) await opened(trigger, false);
    return;
  }
}

// Clicks a card of a dialog that closes the dialog, once the card stands still: a dialog that has
// just opened may still be laid out (its pictures and fonts coming in on a busy machine), and a
// click aimed at where the card was lands beside it. A click that missed leaves the card in place
// and is made again, as a user would.
export async function clickWhenInPlace(page, selector) {
  const element = await page.waitForSelector(selector, { timeout: 120000 });
  for (let attempt = 1; ; attempt++) {
    await page.waitForFunction((el) => {
      const r = el.getBoundingClientRect();
      const place = `${r.x},${r.y},${r.width},${r.height}`;
      const still = el.e2ePlace === place && r.width > 0;
      el.e2ePlace = place;
      return still;
    }, { timeout: 120000, polling: 'raf' }, element);
    await element.click();
    const gone = await page.waitForFunction((el) => !el.isConnected, { timeout: 60000, polling: 100 }, element).then(() => true, () => false);
    if (gone) return;
    if (attempt === 3) throw new Error(`a click on ${selector} closes its dialog`);
  }
}

// The texts of the toasts the page shows, noted as each one comes: a toast goes after a few seconds,
// which a busy machine may spend elsewhere before it looks.
export const noteToasts = (page) => page.evaluate(() => {
  window.toastsShown = [];
  new MutationObserver((changes) => {
    for (const { addedNodes } of changes) {
      for (const node of addedNodes) if (node.nodeType === 1 && node.matches('li[data-swipe-direction]')) window.toastsShown.push(node.textContent);
    }
  }).observe(document.body, { childList: true, subtree: true });
});
export const toastShown = (page, text, timeout = 60000) => page.waitForFunction((t) => window.toastsShown.some((s) => s.includes(t)), { timeout }, text);

// Lines of the web engine's and the GL stack's start-up chatter, left out of failure reports.
const NOISE = /^\s*\*|qt.webenginecontext|^\s*$|GL|Surface|QSG|Init Param/;

function report() {
  for (const proc of started) {
    const lines = proc.stderrText.split('\n').filter((l) => !NOISE.test(l));
    const what = `${proc.child.spawnfile} (pid ${proc.child.pid})`;
    if (lines.length > 0) console.error(`--- stderr of ${what}\n${lines.join('\n')}`);
    if (proc.pageErrors?.length > 0) console.error(`--- errors of the main page of ${what}\n${proc.pageErrors.join('\n')}`);
  }
}

process.on('exit', (code) => {
  for (const { child } of started) if (running(child)) child.kill('SIGKILL');
  // 77 is a skipped run, which says why itself.
  if (code !== 0 && code !== 77) report();
  for (const root of profiles) rmSync(root, { recursive: true, force: true });
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(1));

/**
 * A module of the page's own sources (`path` under ui/src), bundled by esbuild and imported here, so
 * that a run reads the page's constants rather than keeping copies of them.
 */
export async function importPageModule(path) {
  const esbuild = require('esbuild');
  const { outputFiles } = await esbuild.build({
    entryPoints: [new URL(`../../ui/src/${path}`, import.meta.url).pathname],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
    logLevel: 'silent',
  });
  return import(`data:text/javascript;base64,${Buffer.from(outputFiles[0].text).toString('base64')}`);
}
