// End to end: how the real velmor starts and ends. A start without a display, a
// start as root without any sandbox setting of ours, a malformed message on the
// instance socket, second starts that cannot hand over (a command line too long,
// a stopped first instance), closing the main window while a printed print
// window stays open, and an exit while a plug-in scan is held in a module that
// never returns; and that every start that ran stopped its snapshot reader (and
// its scan job) before its engine was let go.
// Usage: node lifecycle.e2e.mjs <velmor executable> <test bundle folder>   (inside `xvfb-run -a`)
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createConnection } from 'node:net';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { sleep, within, invokeIn, commandData, jsonLines, initLogLines, desktopProfile, launchDesktop, ownPrograms, track, waitFor } from './support.mjs';

const [velmor, bundles] = process.argv.slice(2);
if (!velmor || !bundles) throw new Error('usage: lifecycle.e2e.mjs <velmor> <test bundle folder>');

const profile = desktopProfile('lifecycle e2e', { env: { QTWEBENGINE_DISABLE_SANDBOX: undefined, QT_QPA_PLATFORM: undefined } });
const { root, runtime, env, logs } = profile;
const ipcEvents = () => jsonLines(join(logs, 'desktop_IPC.jsonl'));
const initLines = () => initLogLines(profile);
const asRoot = process.getuid() === 0;
const rootWarning = "velmor: warning: running as root, the web engine's sandbox is off";
// How each start that ran has ended so far: the snapshot reader and a scan job call into the
// application from their own threads, so they must have stopped before the application's teardown
// let the engine go.
const ending = { 'transport.telemetry.reader.stopped': 'reader stopped', 'scan.job.stopped': 'scan stopped' };
const endings = () => ipcEvents()
  .filter((e) => ending[e.event] || /^engine\.sidecar\.(ended|killed)$/.test(e.event))
  .map((e) => ending[e.event] ?? 'engine let go');

const start = (args, options = {}) => launchDesktop(velmor, { profile, args, stdout: 'ignore', ...options });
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

// No display at all: a clear line on stderr and in init.log, exit 101, not an abort.
{
  const child = await start([], { connect: false, deadlineMs: 540000,
    env: { XDG_DATA_HOME: join(root, 'data-nodisplay'), DISPLAY: undefined, WAYLAND_DISPLAY: undefined } });
  assert.deepEqual(await within(child.exited, 60000, 'start without a display'), { code: 101, signal: null });
  assert.match(child.stderrText, /^velmor: cannot start: no display \(neither DISPLAY nor WAYLAND_DISPLAY is set\)$/m);
  const lines = readFileSync(join(root, 'data-nodisplay', 'com.velmor.app', 'logs', 'init.log'), 'utf8');
  assert.match(lines, /velmor: cannot start: no display/);
}

// An orphaned engine of an earlier run, from the folder the three programs share (this run's copy).
// It runs once it answers a status request on its protocol.
const { child: orphan, exited: orphanEnded } = track(spawn(join(dirname(ownPrograms(velmor)), 'velmor_engine'), ['--json'],
  { env: { ...env, VELMOR_LOG_DIR: join(root, 'orphan-logs') }, stdio: ['pipe', 'pipe', 'ignore'] }));
const orphanAnswered = new Promise((resolve) => {
  createInterface({ input: orphan.stdout }).on('line', (line) => { if (line.includes('"orphan-status"')) resolve(line); });
});
orphan.stdin.write('{"class":"control","cmd":"engine.status","id":"orphan-status","payload":{},"type":"request"}\n');
assert.match(await within(Promise.race([orphanAnswered, orphanEnded.then((end) => JSON.stringify(end))]), 60000,
  'the orphan engine to answer'), /"type":"response"/, 'the orphan engine runs');

// The first instance, started as the user is (root on CI) with no sandbox setting of ours.
const first = await start([]);
let { main } = first;
if (asRoot) assert.ok(first.stderrText.includes(rootWarning), first.stderrText);
assert.equal(initLines().filter((l) => l.startsWith('engine mode: ')).length, 1);
// The engine the boot starts logs its own lines; the root warning stays out of init.log.
assert.equal(initLines().filter((l) => l.includes('sandbox')).length, 0, 'the root warning stays out of init.log');
// Its sweep found the orphan beside velmor and ended it.
await within(orphanEnded, 60000, 'the orphan to end');
const check = ipcEvents().find((e) => e.event === 'sidecar.orphan.check');
assert.deepEqual(check.payload, { killed: 1, processes: [{ name: 'velmor_engine', pid: orphan.pid }] });

// A malformed message on the instance socket is refused and logged; the first lives on and answers.
assert.equal(await sendFrame('{"argv":["/x"],"cwd":5}'), '0');
const ignoredRecord = () => ipcEvents().find((e) => e.event === 'single_instance.message_ignored');
await waitFor(ignoredRecord, 'the malformed message to be logged');
assert.deepEqual(ignoredRecord().payload, { reason: '"cwd" is not a string' });
assert.deepEqual(await invokeIn(main, 'window:is_visible', {}), { ok: true, value: true }, 'the first instance answers');
assert.equal(first.child.exitCode, null, 'the first instance is alive');

// A command line too long to hand over is refused by the second start itself.
{
  const long = Array.from({ length: 10 }, () => 'a'.repeat(110000));
  const second = await start(long, { connect: false });
  const ended = await within(second.exited, 60000, 'second start with a long command line');
  assert.equal(ended.code, 1, second.stderrText);
  assert.match(second.stderrText, /velmor: cannot hand over to the running instance: the command line is too long/);
}

// A stopped first instance: the second start says so and exits non-zero, without
// the sweep (which would end the first one's engine and remove its entries).
const live = join(runtime, 'velmor', 'velmor-shm', 'nodes', 'live-1.node');
mkdirSync(join(runtime, 'velmor', 'velmor-shm', 'nodes'), { recursive: true, mode: 0o700 });
writeFileSync(live, 'pid 1 start 1\n', { mode: 0o600 });
const checksBefore = ipcEvents().filter((e) => e.event === 'sidecar.orphan.check').length;
process.kill(first.child.pid, 'SIGSTOP');
let stopped;
try {
  const second = await start(['velmor://open/stopped'], { connect: false });
  stopped = { ended: await within(second.exited, 90000, 'second start against a stopped first'), stderr: second.stderrText };
} finally {
  process.kill(first.child.pid, 'SIGCONT');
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
  // Printed once the desktop lists it as its print window.
  while (!(await invoke('window:get_all_windows')).includes('alphatab-print-1')) await new Promise((r) => setTimeout(r, 50));
  return invoke('save_alphatab_print_pdf', { path: pdf, title: 't', windowLabel: 'alphatab-print-1' })
    .then(() => 'ok', (e) => String(e));
}, join(root, 'out', 'kept-open.pdf'));
assert.equal(printed, 'ok');
await invokeIn(main, 'window:close', {}).catch(() => {});
await first.disconnect();
assert.deepEqual(await within(first.exited, 60000, 'velmor to end with its main window'), { code: 0, signal: null });
assert.deepEqual(endings(), ['reader stopped', 'engine let go']);

// And the next start is a full instance again, with its window.
const next = await start([]);
({ main } = next);
assert.deepEqual(await invokeIn(main, 'window:is_visible', {}), { ok: true, value: true });

// It exits while a scan is held in a module that never returns: the scan's job ends its scanner
// and stops before the application goes, and the exit does not wait for the module.
const hanging = join(root, 'hanging');
cpSync(join(bundles, 'Hang.vst3'), join(hanging, 'Hang.vst3'), { recursive: true });
const data = commandData(main);
assert.deepEqual(await data('start_vst_scan', { directories: [hanging], includeDefault: false }), { accepted: true, job_id: 1 });
const hangModule = join(hanging, 'Hang.vst3');
await waitFor(() => jsonLines(join(logs, 'scanner.jsonl')).some((r) => r.event === 'scan.module.loading' && r.payload.path === hangModule),
  'the scanner to go into the hanging module');
const scanner = (await data('vst_scan_status')).child_pid;
assert.equal(typeof scanner, 'number');
await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
await next.disconnect();
assert.deepEqual(await within(next.exited, 60000, 'the next start to exit'), { code: 0, signal: null });
assert.deepEqual(endings(), ['reader stopped', 'engine let go', 'reader stopped', 'scan stopped', 'engine let go']);
assert.deepEqual(ipcEvents().find((e) => e.event === 'scan.job.stopped').payload,
  { job_id: 1, pid: scanner, status: 'signal: 15 (SIGTERM)' });
assert.throws(() => process.kill(scanner, 0), { code: 'ESRCH' }, 'the scanner outlived velmor');
console.log('lifecycle e2e: ok');
