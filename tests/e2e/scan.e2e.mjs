// End to end: a plug-in scan started from the page of the real velmor runs the real
// scanner over the test bundles; the page receives the scan events, and a bundle that
// crashes the scanner fails only that scan. Bad folders in a request are each reported and
// passed over; a cancel of a scan held in a hanging module ends it cancelled.
// Usage: node scan.e2e.mjs <velmor executable> <test bundle folder>
import { cpSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { desktopProfile, launchDesktop, invokeIn, commandData, jsonLines, within } from './support.mjs';

const [velmor, bundles] = process.argv.slice(2);
if (!velmor || !bundles) throw new Error('usage: scan.e2e.mjs <velmor> <test bundle folder>');

const profile = desktopProfile('scan e2e');
const { root } = profile;
const good = join(root, 'good');
const crashing = join(root, 'crashing');
cpSync(join(bundles, 'Synth.vst3'), join(good, 'Synth.vst3'), { recursive: true });
cpSync(join(bundles, 'Echo.vst3'), join(good, 'fx', 'Echo.vst3'), { recursive: true });
cpSync(join(bundles, 'Crash.vst3'), join(crashing, 'Crash.vst3'), { recursive: true });
const hanging = join(root, 'hanging');
cpSync(join(bundles, 'Hang.vst3'), join(hanging, 'Hang.vst3'), { recursive: true });

const app = await launchDesktop(velmor, { profile, deadlineMs: 480000 });
const { main } = app;

const kinds = ['scan_started', 'scan_progress', 'plugin_found', 'scan_cancelling', 'scan_cancelled', 'scan_finished', 'scan_failed',
  'scan_warning'];
const scannerRecords = () => jsonLines(join(profile.logs, 'scanner.jsonl'));

await main.evaluate(async (kinds) => {
  const { listen } = await import('/native/core.js');
  window.scanEvents = [];
  for (const kind of kinds) await listen(kind, (e) => window.scanEvents.push({ event: kind, payload: e.payload }));
}, kinds);
const data = commandData(main);
const scan = async (folder, jobId, end) => {
  assert.deepEqual(await data('start_vst_scan', { directories: [` ${folder} `], includeDefault: false }),
    { accepted: true, job_id: jobId });
  await main.waitForFunction((jobId, end) => window.scanEvents.some((e) => e.event === end && e.payload.job_id === jobId),
    { timeout: 240000 }, jobId, end);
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

// One request with a folder of each bad kind and a good one: each bad one is a warning
// naming it, the good one is scanned.
const bad = [[`${good}\u0000x`, 'the folder name contains a NUL character'], ['plugins/vst3', 'not an absolute path'],
  [join(root, 'missing'), 'no such folder']];
const ended = (jobId, end) => main.waitForFunction((jobId, end) => window.scanEvents.some((e) => e.event === end &&
  e.payload.job_id === jobId), { timeout: 240000 }, jobId, end);
assert.deepEqual(await data('start_vst_scan', { directories: [...bad.map(([f]) => f), good], includeDefault: false }),
  { accepted: true, job_id: 4 });
await ended(4, 'scan_finished');
const fourth = (await main.evaluate(() => window.scanEvents)).filter((e) => e.payload.job_id === 4);
assert.deepEqual(fourth.filter((e) => e.event === 'scan_warning').map((e) => [e.payload.payload.folder, e.payload.payload.reason]),
  bad);
assert.equal(fourth.filter((e) => e.event === 'plugin_found').length, 3);
// Nothing usable left: the scan fails, saying which folders were refused and why.
assert.deepEqual(await data('start_vst_scan', { directories: bad.map(([f]) => f), includeDefault: false }),
  { accepted: true, job_id: 5 });
await ended(5, 'scan_failed');
const refused = (await main.evaluate(() => window.scanEvents)).find((e) => e.event === 'scan_failed' && e.payload.job_id === 5);
assert.equal(refused.payload.error, `Nothing to scan: every folder given was refused: ${good}\\0x (the folder name contains `
  + `a NUL character); plugins/vst3 (not an absolute path); ${join(root, 'missing')} (no such folder)`);

// A scan held inside a module that never returns: the cancel is accepted and the scan ends cancelled.
assert.deepEqual(await data('start_vst_scan', { directories: [hanging], includeDefault: false }), { accepted: true, job_id: 6 });
const hangModule = join(hanging, 'Hang.vst3');
for (const until = Date.now() + 90000; !scannerRecords().some((r) => r.event === 'scan.module.loading'
  && r.payload.path === hangModule);) {
  assert.ok(Date.now() < until, 'the scanner never went into the hanging module');
  await new Promise((r) => setTimeout(r, 50));
}
assert.deepEqual(await data('cancel_vst_scan'), { accepted: true });
await ended(6, 'scan_cancelled');
const sixth = (await main.evaluate(() => window.scanEvents)).filter((e) => e.payload.job_id === 6).map((e) => e.event);
assert.deepEqual(sixth.filter((n) => n !== 'scan_progress'), ['scan_started', 'scan_cancelling', 'scan_cancelled']);
assert.equal((await data('vst_scan_status')).status, 'cancelled');

await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
await app.disconnect();
assert.deepEqual(await within(app.exited, 60000, 'velmor to exit'), { code: 0, signal: null });
console.log('scan e2e: ok');
