// How much each cursor move costs the edit-tools palette, the bar rhythm line and the cursor
// overlay, in the real velmor under Xvfb (`make bench` runs it): the right arrow pressed again and
// again across a 216-bar score, each component's render (from its start to the end of its own
// subtree, components drawn after it in the same update not counted) read from its performance
// measures; the 95th percentile per move is held against the target.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node edit-tools.bench.mjs <velmor executable> [moves]
import { copyFileSync, existsSync, mkdtempSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { launchDesktop, openLink, sleep } from './support.mjs';

const [velmor, movesText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: edit-tools.bench.mjs <velmor> [moves]');
const moves = Number(movesText ?? 400);
// Target: every component under 3 ms per move (95th percentile).
const TARGET_MS = 3;
const NAMES = ['velmor:edit-tools-palette', 'velmor:bar-rhythm-info', 'velmor:tab-edit-cursor-overlay'];

const source = resolve(new URL('../../../shared/testdata/scores/guitarpro4/fade-to-black.gp4', import.meta.url).pathname);
if (!existsSync(source)) {
  console.log(`edit-tools bench: skipped, no score at ${source}`);
  process.exit(0);
}
const file = join(mkdtempSync(join(tmpdir(), 'velmor-edit-tools-bench-')), 'fade-to-black.gp4');
copyFileSync(source, file);

const app = await launchDesktop(velmor, { name: 'edit-tools bench', boot: false, args: [openLink(file)], deadlineMs: 10 * 60 * 1000 });
const page = app.main;
await page.waitForFunction(() => window.velmorScore?.state().drawnSystems > 0, { timeout: 120000, polling: 100 });
await page.waitForSelector('[data-edit-tools-palette]', { timeout: 60000 });
await page.waitForFunction(
  () => {
    const x = document.querySelector('[data-score-host] svg text')?.getBoundingClientRect().left;
    const stable = x !== undefined && x === window.__lastFretX;
    window.__lastFretX = x;
    return stable && performance.now() - window.velmorScore.lastRenderAt > 800;
  },
  { timeout: 60000, polling: 500 },
);

// The cursor on the lowest drawn fret of the first system.
const fret = await page.evaluate(() => {
  const texts = [...document.querySelectorAll('[data-score-host] svg text')].filter((t) => /^[0-9]+$/.test(t.textContent.trim()));
  const r = texts.sort((a, b) => b.getBoundingClientRect().top - a.getBoundingClientRect().top)[0]?.getBoundingClientRect();
  return r && { x: r.left + r.width / 2, y: r.top + r.height / 2 };
});
await page.mouse.click(fret.x, fret.y);
await sleep(500);

await page.evaluate((names) => {
  window.__moveMeasures = [];
  let current = null;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (names.includes(e.name) && current) current[e.name] = (current[e.name] ?? 0) + e.duration;
  }).observe({ entryTypes: ['measure'] });
  document.addEventListener(
    'keydown',
    () => {
      current = {};
      window.__moveMeasures.push(current);
    },
    true,
  );
}, NAMES);

for (let i = 0; i < moves; i++) {
  await page.keyboard.press('ArrowRight');
  await sleep(15);
}
await sleep(500);
const measured = await page.evaluate(() => window.__moveMeasures);
const bars = await page.evaluate(() => document.querySelector('[data-bar-rhythm-bars]')?.textContent);
await app.close();

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length === 0 ? 0 : sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
let missed = 0;
for (const name of NAMES) {
  const times = measured.map((m) => m[name] ?? 0);
  const p95 = percentile(times, 0.95);
  if (p95 > TARGET_MS) missed += 1;
  console.log(
    `${name.replace('velmor:', '')} per move: median ${percentile(times, 0.5).toFixed(2)} ms, 95th ${p95.toFixed(2)} ms, ` +
      `max ${Math.max(...times).toFixed(2)} ms, target under ${TARGET_MS} ms (${times.length} moves, cursor at bar ${bars})`,
  );
}
console.log(`edit-tools bench: ${missed === 0 ? 'every target met' : `${missed} target(s) missed`}`);
process.exit(0);
