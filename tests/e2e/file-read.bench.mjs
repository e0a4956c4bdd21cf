// The page's fs.readFile in the real web view of velmor under Xvfb (`make bench` runs it): the 745 KB
// syncpoints-testfile.gp and a generated 16 MB file, each read as binary (the held bytes fetched by
// XHR) and the base64 way (the desktop's answer as text in the bridge's message, decoded by the
// page). The base64 reads go through the same fs.readFile: the bridge object's invoke leaves out
// `binary`, so the desktop answers text as it did before and the page decodes it as it did then.
// For each: the median time from the call to the bytes, and the median time the page's thread was
// busy meanwhile (the web view's own task time, read over the debugging connection, less what a
// call that reads nothing costs).
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root): node file-read.bench.mjs <velmor> [runs]
import { randomBytes } from 'node:crypto';
import { existsSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { desktopProfile, launchDesktop, privateFolder } from './support.mjs';

const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: file-read.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 9);
const score = resolve(new URL('../../../shared/testdata/scores/audio/syncpoints-testfile.gp', import.meta.url).pathname);
if (!existsSync(score)) {
  console.log(`file-read bench: skipped, the test score is not at ${score}`);
  process.exit(0);
}

const profile = desktopProfile('file read bench');
const large = join(privateFolder(join(profile.root, 'work')), 'generated-16mb.bin');
writeFileSync(large, randomBytes(16 << 20), { mode: 0o600 });
const files = [['syncpoints-testfile.gp (745 KB)', score], ['a generated 16 MB file', large]];

const app = await launchDesktop(velmor, { profile, deadlineMs: 5 * 60 * 1000 });
const { main } = app;
await main.evaluate(async () => {
  const bridge = await window.__VELMOR_BRIDGE__;
  const invoke = bridge.invoke;
  window.benchBase64 = false;
  bridge.invoke = (command, argsJson, callId) => {
    if (!window.benchBase64 || command !== 'fs:read_file') return invoke.call(bridge, command, argsJson, callId);
    const { binary: _, ...args } = JSON.parse(argsJson);
    return invoke.call(bridge, command, JSON.stringify(args), callId);
  };
});

const taskMs = async () => (await main.metrics()).TaskDuration * 1000;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// One read of `path` (none without a path), with the length read so that a wrong path fails the
// run instead of timing it.
async function timedRead(path, base64) {
  const before = await taskMs();
  const { ms, length } = await main.evaluate(async (path, base64) => {
    window.benchBase64 = base64;
    const { fs } = await import('/native/plugins.js');
    const t = performance.now();
    const bytes = path ? await fs.readFile(path) : new Uint8Array(1);
    const ms = performance.now() - t;
    window.benchBase64 = false;
    return { ms, length: bytes.length };
  }, path, base64);
  return { ms, busy: (await taskMs()) - before, length };
}

try {
  // What the page's thread spends on a call that reads nothing (the debugging connection's
  // evaluation, the module lookup): taken off every read's figure.
  const floor = [];
  for (let r = 0; r < runs; r++) floor.push((await timedRead(null, false)).busy);
  const floorMs = median(floor);
  console.log(`file-read bench: page thread figures are beyond an empty call's ${floorMs.toFixed(1)} ms`);
  for (const [name, path] of files) {
    const figures = {};
    for (const [way, base64] of [['binary', false], ['base64', true]]) {
      await timedRead(path, base64);  // the first read of a run warms the page's code and the file cache
      const times = [];
      const busy = [];
      for (let r = 0; r < runs; r++) {
        const read = await timedRead(path, base64);
        assert.ok(read.length > 0, `${name} read nothing`);
        times.push(read.ms);
        busy.push(read.busy - floorMs);
      }
      figures[way] = { ms: median(times), busy: median(busy) };
    }
    const { binary, base64 } = figures;
    console.log(`file-read bench: ${name}: binary ${binary.ms.toFixed(1)} ms (page thread ${binary.busy.toFixed(1)} ms), `
      + `base64 ${base64.ms.toFixed(1)} ms (page thread ${base64.busy.toFixed(1)} ms) (medians of ${runs})`);
  }
} finally {
  await app.close();
}
process.exit(0);
