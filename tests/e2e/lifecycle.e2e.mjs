// End to end: how the real velmor starts and ends. A start without a display, a
// start as root without any sandbox setting of ours, a malformed message on the
// instance socket, second starts that cannot hand over (a command line too long,
// a stopped first instance), and closing the main window while a printed print
// window stays open.
// Usage: node lifecycle.e2e.mjs <velmor executable>   (inside `xvfb-run -a`)
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import assert from 'node:assert/strict';
import { freePort, sleep, within, debuggerEndpoint, pageWhere, invokeIn } from './support.mjs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: lifecycle.e2e.mjs <velmor>');

const root = mkdtempSync(join(tmpdir(), 'velmor-life-'));
const runtime = join(root, 'run');
mkdirSync(runtime, { mode: 0o700 });
chmodSync(runtime, 0o700);
const env = {
  ...process.env,
  HOME: join(root, 'home'),
  XDG_CONFIG_HOME: join(root, 'config'),
  XDG_DATA_HOME: join(root, 'data'),
  XDG_CACHE_HOME: join(root, 'cache'),
  XDG_RUNTIME_DIR: runtime,
  VELMOR_NO_PDF_VIEWER: '1',
};
for (const name of ['VELMOR_ENGINE_MODE', 'VELMOR_SHM_DIR', 'QTWEBENGINE_DISABLE_SANDBOX', 'QT_QPA_PLATFORM']) delete env[name];
const logs = join(env.XDG_DATA_HOME, 'com.velmor.app', 'logs');
const ipcEvents = () => (existsSync(join(logs, 'desktop_IPC.jsonl'))
  ? readFileSync(join(logs, 'desktop_IPC.jsonl'), 'utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l))
  : []);
const initLines = () => readFileSync(join(logs, 'init.log'), 'utf8').split('\n').filter((l) => l !== '')
  .map((l) => l.replace(/^\[[^\]]+\] /, ''));
const asRoot = process.getuid() === 0;
const rootWarning = "velmor: warning: running as root, the web engine's sandbox is off";


const children = [];
function start(args, childEnv = env) {
  const child = spawn(velmor, args, { env: childEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (d) => { child.stderrText += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  children.push(child);
  return child;
}
const connect = async (port) => puppeteer.connect({ browserWSEndpoint: await debuggerEndpoint(port, 300), defaultViewport: null });
const mainPage = (browser) => pageWhere(browser, (url) => url.startsWith('velmor-app://localhost/'), 'main');
const booted = (page) => page.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 20000 });
// One raw frame on the instance socket; resolves with the one-byte answer, or '' when dropped.
const sendFrame = (body) => new Promise((resolve) => {
  const socket = createConnection(join(runtime, 'com.velmor.app.instance'));
  let answer = '';
  socket.on('connect', () => {
    const bytes = Buffer.from(body);
    const head = Buffer.alloc(4);
    head.writeUInt32BE(bytes.length);
    socket.write(Buffer.concat([head, bytes]));
  });
  socket.on('data', (d) => { answer += d.toString(); });
  socket.on('close', () => resolve(answer));
  socket.on('error', () => {});
});

const deadline = setTimeout(() => {
  console.error('lifecycle e2e: timed out');
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  process.exit(1);
}, 170000);
deadline.unref();

let browser;
try {
  // No display at all: a clear line on stderr and in init.log, exit 101, not an abort.
  {
    const bare = { ...env, XDG_DATA_HOME: join(root, 'data-nodisplay') };
    delete bare.DISPLAY;
    delete bare.WAYLAND_DISPLAY;
    const child = start([], bare);
    assert.deepEqual(await within(child.exited, 20000, 'start without a display'), { code: 101, signal: null });
    assert.match(child.stderrText, /^velmor: cannot start: no display \(neither DISPLAY nor WAYLAND_DISPLAY is set\)$/m);
    const lines = readFileSync(join(root, 'data-nodisplay', 'com.velmor.app', 'logs', 'init.log'), 'utf8');
    assert.match(lines, /velmor: cannot start: no display/);
  }

  // An orphaned engine of an earlier run, from the folder the three programs share.
  const orphan = spawn(join(dirname(velmor), 'velmor_engine'), ['--json'],
    { env: { ...env, VELMOR_LOG_DIR: join(root, 'orphan-logs') }, stdio: ['pipe', 'ignore', 'ignore'] });
  const orphanEnded = new Promise((resolve) => orphan.on('exit', (code, signal) => resolve({ code, signal })));
  children.push(orphan);
  await sleep(500);
  assert.equal(orphan.exitCode, null, 'the orphan engine runs');

  // The first instance, started as the user is (root on CI) with no sandbox setting of ours.
  const port = await freePort();
  const first = start([], { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` });
  browser = await connect(port);
  let main = await mainPage(browser);
  await booted(main);
  if (asRoot) assert.ok(first.stderrText.includes(rootWarning), first.stderrText);
  assert.equal(initLines().filter((l) => l.startsWith('engine mode: ')).length, 1);
  // The engine the boot starts logs its own lines; the root warning stays out of init.log.
  assert.equal(initLines().filter((l) => l.includes('sandbox')).length, 0, 'the root warning stays out of init.log');
  // Its sweep found the orphan beside velmor and ended it.
  await within(orphanEnded, 10000, 'the orphan to end');
  const check = ipcEvents().find((e) => e.event === 'sidecar.orphan.check');
  assert.deepEqual(check.payload, { killed: 1, processes: [{ name: 'velmor_engine', pid: orphan.pid }] });

  // A malformed message on the instance socket is refused and logged; the first lives on.
  assert.equal(await sendFrame('{"argv":["/x"],"cwd":5}'), '0');
  await sleep(200);
  assert.equal(first.exitCode, null, 'the first instance is alive');
  const ignored = ipcEvents().find((e) => e.event === 'single_instance.message_ignored');
  assert.deepEqual(ignored && ignored.payload, { reason: '"cwd" is not a string' });

  // A command line too long to hand over is refused by the second start itself.
  {
    const long = Array.from({ length: 10 }, () => 'a'.repeat(110000));
    const second = start(long);
    const ended = await within(second.exited, 20000, 'second start with a long command line');
    assert.equal(ended.code, 1, second.stderrText);
    assert.match(second.stderrText, /velmor: cannot hand over to the running instance: the command line is too long/);
  }

  // A stopped first instance: the second start says so and exits non-zero, without
  // the sweep (which would end the first one's engine and remove its entries).
  const live = join(runtime, 'velmor', 'velmor-shm', 'nodes', 'live-1.node');
  mkdirSync(join(runtime, 'velmor', 'velmor-shm', 'nodes'), { recursive: true, mode: 0o700 });
  writeFileSync(live, 'pid 1 start 1\n', { mode: 0o600 });
  const checksBefore = ipcEvents().filter((e) => e.event === 'sidecar.orphan.check').length;
  process.kill(first.pid, 'SIGSTOP');
  let stopped;
  try {
    const second = start(['velmor://open/stopped']);
    stopped = { ended: await within(second.exited, 30000, 'second start against a stopped first'), stderr: second.stderrText };
  } finally {
    process.kill(first.pid, 'SIGCONT');
  }
  assert.equal(stopped.ended.code, 1, stopped.stderr);
  assert.match(stopped.stderr, /^velmor: cannot hand over to the running instance: an instance is running but did not answer/m);
  assert.equal(existsSync(live), true, "the first one's entry is left alone");
  assert.equal(ipcEvents().filter((e) => e.event === 'sidecar.orphan.check').length, checksBefore, 'no second sweep');

  // A printed print window stays open; closing main still ends the application.
  const printed = await main.evaluate(async (pdf) => {
    const { invoke } = await import('/native/core.js');
    const w = window.open('', '', 'width=900,height=1200');
    w.document.write('<!doctype html><h1>Velmor</h1>');
    w.document.close();
    await new Promise((r) => setTimeout(r, 300));
    return invoke('save_alphatab_print_pdf', { path: pdf, title: 't', windowLabel: 'alphatab-print-1' })
      .then(() => 'ok', (e) => String(e));
  }, join(root, 'out', 'kept-open.pdf'));
  assert.equal(printed, 'ok');
  await invokeIn(main, 'window:close', {}).catch(() => {});
  browser.disconnect();
  browser = undefined;
  assert.deepEqual(await within(first.exited, 20000, 'velmor to end with its main window'), { code: 0, signal: null });

  // And the next start is a full instance again, with its window.
  const port2 = await freePort();
  const next = start([], { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port2}` });
  browser = await connect(port2);
  main = await mainPage(browser);
  await booted(main);
  assert.deepEqual(await invokeIn(main, 'window:is_visible', {}), { ok: true, value: true });
  await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
  browser.disconnect();
  browser = undefined;
  assert.deepEqual(await within(next.exited, 20000, 'the next start to exit'), { code: 0, signal: null });
  console.log('lifecycle e2e: ok');
} catch (e) {
  for (const c of children) if (c.stderrText) console.error(c.stderrText.split('\n').filter((l) => /velmor|Error|error/.test(l)).join('\n'));
  throw e;
} finally {
  if (browser) browser.disconnect();
  for (const c of children) if (c.exitCode === null) { try { process.kill(c.pid, 'SIGCONT'); } catch (_) {} c.kill('SIGKILL'); }
  clearTimeout(deadline);
  rmSync(root, { recursive: true, force: true });
}
