// End to end: a plug-in scan started from the page of the real velmor runs the real
// scanner over the test bundles; the page receives the scan events, and a bundle that
// crashes the scanner fails only that scan.
// Usage: node scan.e2e.mjs <velmor executable> <test bundle folder>
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, cpSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { freePort, debuggerEndpoint, pageWhere, invokeIn } from './support.mjs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const [velmor, bundles] = process.argv.slice(2);
if (!velmor || !bundles) throw new Error('usage: scan.e2e.mjs <velmor> <test bundle folder>');

const root = mkdtempSync(join(tmpdir(), 'velmor-scan-e2e-'));
const runtime = join(root, 'run');
mkdirSync(runtime, { mode: 0o700 });
chmodSync(runtime, 0o700);
const good = join(root, 'good');
const crashing = join(root, 'crashing');
cpSync(join(bundles, 'Synth.vst3'), join(good, 'Synth.vst3'), { recursive: true });
cpSync(join(bundles, 'Echo.vst3'), join(good, 'fx', 'Echo.vst3'), { recursive: true });
cpSync(join(bundles, 'Crash.vst3'), join(crashing, 'Crash.vst3'), { recursive: true });
const env = {
  ...process.env,
  HOME: join(root, 'home'),
  XDG_CONFIG_HOME: join(root, 'config'),
  XDG_DATA_HOME: join(root, 'data'),
  XDG_CACHE_HOME: join(root, 'cache'),
  XDG_RUNTIME_DIR: runtime,
  QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${await freePort()}`,
};
delete env.VELMOR_SHM_DIR;

const child = spawn(velmor, [], { env, stdio: ['ignore', 'inherit', 'pipe'] });
let stderrText = '';
child.stderr.on('data', (d) => { stderrText += d; });
const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
const deadline = setTimeout(() => {
  console.error('scan e2e: timed out');
  if (child.exitCode === null) child.kill('SIGKILL');
  process.exit(1);
}, 120000);
deadline.unref();

const kinds = ['scan_started', 'scan_progress', 'plugin_found', 'scan_cancelling', 'scan_cancelled', 'scan_finished', 'scan_failed'];

let browser;
try {
  browser = await puppeteer.connect({ browserWSEndpoint: await debuggerEndpoint(env.QTWEBENGINE_REMOTE_DEBUGGING.split(':')[1]),
    defaultViewport: null });
  const main = await pageWhere(browser, (url) => url.startsWith('velmor-app://localhost/'), 'on the application origin');
  await main.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 20000 });
  await main.evaluate(async (kinds) => {
    const { listen } = await import('/native/core.js');
    window.scanEvents = [];
    for (const kind of kinds) await listen(kind, (e) => window.scanEvents.push({ event: kind, payload: e.payload }));
  }, kinds);
  const data = async (command, args = {}) => {
    const r = await invokeIn(main, command, args);
    assert.equal(r.ok, true, `${command}: ${JSON.stringify(r)}`);
    assert.equal(r.value.status, 'ok', `${command}: ${JSON.stringify(r.value)}`);
    return r.value.data;
  };
  const scan = async (folder, jobId, end) => {
    assert.deepEqual(await data('start_vst_scan', { directories: [` ${folder} `], includeDefault: false }),
      { accepted: true, job_id: jobId });
    await main.waitForFunction((jobId, end) => window.scanEvents.some((e) => e.event === end && e.payload.job_id === jobId),
      { timeout: 30000 }, jobId, end);
    return (await main.evaluate(() => window.scanEvents)).filter((e) => e.payload.job_id === jobId);
  };

  const first = await scan(good, 1, 'scan_finished');
  const names = first.map((e) => e.event);
  assert.equal(names[0], 'scan_started', JSON.stringify(names));
  assert.equal(typeof first[0].payload.pid, 'number');
  assert.equal(names.filter((n) => n === 'plugin_found').length, 3, JSON.stringify(names));
  assert.equal(names.at(-1), 'scan_finished');
  const finished = first.at(-1).payload;
  assert.deepEqual(finished.payload, { scanId: 1, total: 3, unique: 3 });
  assert.deepEqual(finished.plugins, await data('vst_scan_results'));
  assert.deepEqual(finished.plugins.map((p) => p.name), ['Velmor Echo', 'Velmor Synth', 'Velmor Synth Pad Ü']);
  assert.deepEqual(Object.keys(finished.plugins[0]), ['format', 'identifier', 'name', 'path']);
  const synth = join(good, 'Synth.vst3');
  assert.deepEqual(await data('get_plugin_category', { path: synth }), { category: 'virtual_instrument' });
  assert.deepEqual(await data('get_plugin_category', { path: join(good, 'fx', 'Echo.vst3') }), { category: '' });
  // One entry per file: the bundle's second class, reported last, gave the vendor.
  assert.deepEqual(await data('get_plugin_vendor', { path: synth }), { vendor: 'Velmor Test Factory' });

  const second = await scan(crashing, 2, 'scan_failed');
  const failed = second.find((e) => e.event === 'scan_failed').payload;
  assert.match(failed.error, /^scanner exited with status signal: 11 \(SIGSEGV\)$/);
  assert.equal(failed.error_payload.i18n_key, 'error.scan.process_exit_failed');
  assert.equal((await data('vst_scan_status')).status, 'failed');

  // The desktop goes on: the next scan runs a new scanner.
  await scan(good, 3, 'scan_finished');
  assert.equal((await data('vst_scan_status')).discovered_count, 3);

  await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
  browser.disconnect();
  browser = undefined;
  assert.deepEqual(await exited, { code: 0, signal: null });
  console.log('scan e2e: ok');
} catch (e) {
  console.error(stderrText.split('\n').filter((l) => !/^\s*\*|qt.webenginecontext|^\s*$|GL|Surface|QSG|Init Param/.test(l)).join('\n'));
  throw e;
} finally {
  if (browser) browser.disconnect();
  if (child.exitCode === null) child.kill('SIGKILL');
  clearTimeout(deadline);
  rmSync(root, { recursive: true, force: true });
}
