// The bug report's diagnostics archive in the real web view of velmor under Xvfb (`make bench` runs
// it): five logs of 5 MiB each in the profile's log folder, read through the shell's tail command
// (the newest 2 MiB of each) and zipped in memory with the settings and the machine record.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root): node diagnostics-archive.bench.mjs <velmor> [runs]
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { desktopProfile, launchDesktop, privateFolder } from './support.mjs';

const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: diagnostics-archive.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 7);
const LOG_BYTES = 5 * 1024 * 1024;
const LOGS = ['init.log', 'desktop_IPC.jsonl', 'engine.jsonl', 'scanner.jsonl', 'frontend_prod_logs.jsonl'];
const TARGET_MS = 1000;

// Log lines as the shell writes them: a timestamp, a level, a message and a few changing fields,
// so that the compressor sees text of a real log's repetition, not one repeated line.
function logText(name, bytes) {
  const lines = [];
  let size = 0;
  let seed = name.length * 7919;
  for (let i = 0; size < bytes; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    const line = `${JSON.stringify({
      ts: new Date(Date.UTC(2026, 0, 1) + i * 137).toISOString(),
      level: ['info', 'debug', 'warn'][seed % 3],
      source: name,
      message: `request ${i} ${['score.open', 'engine.transport', 'plugins.scan', 'settings.save'][seed % 4]}`,
      id: seed.toString(16),
      elapsedMs: (seed % 10000) / 10,
    })}\n`;
    lines.push(line);
    size += line.length;
  }
  return lines.join('').slice(0, bytes);
}

const profile = desktopProfile('diagnostics archive bench');
privateFolder(profile.logs);
for (const name of LOGS) writeFileSync(join(profile.logs, name), logText(name, LOG_BYTES), { mode: 0o600 });

const app = await launchDesktop(velmor, { profile, name: 'diagnostics archive bench', deadlineMs: 3 * 60 * 1000 });
try {
  await app.main.waitForFunction(() => !!window.velmorPageFunctions?.buildDiagnosticsArchive, { timeout: 30000 });
  const result = await app.main.evaluate(async (runs) => {
    const { buildDiagnosticsArchive } = window.velmorPageFunctions;
    const times = [];
    let size = 0;
    for (let r = 0; r < runs; r++) {
      const t = performance.now();
      const archive = await buildDiagnosticsArchive();
      times.push(performance.now() - t);
      if (!archive) throw new Error('no diagnostics archive was built');
      size = archive.size;
    }
    return { median: [...times].sort((a, b) => a - b)[times.length >> 1], size };
  }, runs);
  console.log(`diagnostics-archive bench: buildDiagnosticsArchive over ${LOGS.length} logs of ${LOG_BYTES / 1024 / 1024} MiB `
    + `${result.median.toFixed(1)} ms (target under ${TARGET_MS} ms) (median of ${runs}; archive ${(result.size / 1024).toFixed(0)} KiB)`);
} finally {
  await app.close();
}
process.exit(0);
