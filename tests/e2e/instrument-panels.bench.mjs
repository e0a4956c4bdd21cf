// How much the fretboard and the piano roll cost per played beat, in the real velmor under Xvfb
// (`make bench` runs it): fade-to-black.gp4 plays in the page's own player with the fretboard (scale
// shown) and the piano roll both open; each panel's marker rebuild and redraw (its render, from its
// start to the end of its own subtree) is read from its performance measures, and the 95th percentile
// per render is held against the target.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node instrument-panels.bench.mjs <velmor executable> [seconds]
import { copyFileSync, existsSync, mkdtempSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { desktopProfile, invokeIn, launchDesktop, openLink, sleep } from './support.mjs';

const [velmor, secondsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: instrument-panels.bench.mjs <velmor> [seconds]');
const seconds = Number(secondsText ?? 20);
// Target: each panel under 4 ms per played beat (95th percentile).
const TARGET_MS = 4;
const NAMES = ['velmor:fretboard-panel', 'velmor:piano-roll-panel'];

const source = resolve(new URL('../../../shared/testdata/scores/guitarpro4/fade-to-black.gp4', import.meta.url).pathname);
if (!existsSync(source)) {
  console.log(`instrument-panels bench: skipped, no score at ${source}`);
  process.exit(0);
}
const file = join(mkdtempSync(join(tmpdir(), 'velmor-instrument-panels-bench-')), 'fade-to-black.gp4');
copyFileSync(source, file);

const profile = desktopProfile('instrument-panels bench', { env: { VELMOR_ENGINE_MODE: 'off' } });
const app = await launchDesktop(velmor, { profile, boot: false, args: [openLink(file)], deadlineMs: 10 * 60 * 1000 });
const page = app.main;
await invokeIn(page, 'window:set_size', { width: 1600, height: 1000 });
await page.waitForFunction(() => window.velmorScore?.state().drawnSystems > 0, { timeout: 150000, polling: 100 });
await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 150000 });
await page.waitForSelector('[data-panel="fretboardPanel"] [role="application"]', { timeout: 60000 });

// The scale overlay on, through the view settings dialog; then the piano roll next to the fretboard.
// The score's first renders settle first: a dialog opened while the opened tab still restores its
// view is closed again.
await page.waitForFunction(() => performance.now() - window.velmorScore.lastRenderAt > 1500, { timeout: 120000, polling: 100 });
for (let attempt = 1; ; attempt++) {
  await page.click('[data-panel="fretboardPanel"] button[aria-label="View settings"]');
  const opened = await page.waitForSelector('[role="dialog"] [role="checkbox"]', { timeout: 5000 }).then(() => true, () => false);
  if (opened) break;
  if (attempt === 3) {
    await page.screenshot({ path: resolve(new URL('../../build/tests/e2e/instrument-panels-bench-failure.png', import.meta.url).pathname) });
    throw new Error('the fretboard view settings dialog did not open');
  }
}
await page.click('[role="dialog"] [role="checkbox"]');
await page.keyboard.press('Escape');
// The track list may be folded into its tools menu in a narrow window.
if (await page.$('[data-tool="pianoRoll"]')) {
  await page.click('[data-tool="pianoRoll"]');
} else {
  await page.click('button[aria-label="Track panel tools"]');
  const item = await page.waitForSelector('xpath///*[@role="menuitem"][normalize-space()="Piano roll"]', { timeout: 5000 });
  await item.click();
}
await page.waitForSelector('[data-panel="pianoRollPanel"] [role="application"]', { timeout: 10000 });
await sleep(800);

await page.evaluate((names) => {
  window.__panelMeasures = Object.fromEntries(names.map((n) => [n, []]));
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (names.includes(e.name)) window.__panelMeasures[e.name].push(e.duration);
  }).observe({ entryTypes: ['measure'] });
}, NAMES);
await page.click('[data-action="play-pause"]');
await sleep(seconds * 1000);
await page.click('[data-action="play-pause"]');
await sleep(300);
const measured = await page.evaluate(() => window.__panelMeasures);
const scaleShown = await page.evaluate(() => document.querySelectorAll('[data-panel="fretboardPanel"] [data-marker="scale"]').length);
await app.close();

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length === 0 ? 0 : sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
let missed = 0;
for (const name of NAMES) {
  const times = measured[name] ?? [];
  const p95 = percentile(times, 0.95);
  if (times.length === 0 || p95 > TARGET_MS) missed += 1;
  console.log(
    `${name.replace('velmor:', '')} per played beat: median ${percentile(times, 0.5).toFixed(2)} ms, 95th ${p95.toFixed(2)} ms, ` +
      `max ${Math.max(0, ...times).toFixed(2)} ms, target under ${TARGET_MS} ms (${times.length} renders in ${seconds} s)`,
  );
}
console.log(`instrument-panels bench: ${scaleShown} scale markers shown; ${missed === 0 ? 'every target met' : `${missed} target(s) missed`}`);
process.exit(0);
