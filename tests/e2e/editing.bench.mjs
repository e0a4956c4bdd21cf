// How quickly an edit shows, in the real velmor under Xvfb (`make bench` runs it): on a generated
// 300-bar, 2-track score the second digit of a fret and a Delete, each from the key to the
// finished render, beside a plain re-render of the same score (the score-area theme switched),
// and the editor's own work in the key handler before the render starts.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node editing.bench.mjs <velmor executable> [runs]
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { launchDesktop, openLink, sleep } from './support.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: editing.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 5);

// Targets: an edit within 1.5 times a plain re-render; the handler's work before it under 50 ms.
const RENDER_RATIO_TARGET = 1.5;
const HANDLER_TARGET_MS = 50;

const alphaTab = await import(require.resolve('@coderline/alphatab'));
const settings = new alphaTab.Settings();
const bar = ':8 0.1 2.2 3.3 5.4 0.5 3.6 2.1 0.2';
const body = ['\\track "Lead"', Array(300).fill(bar).join(' | '), '\\track "Rhythm"', Array(300).fill(bar).join(' | ')].join(' ');
const importer = new alphaTab.importer.AlphaTexImporter();
importer.initFromString(body, settings);
const score = importer.readScore();
const file = join(mkdtempSync(join(tmpdir(), 'velmor-editing-bench-')), 'generated-300.gp');
writeFileSync(file, new alphaTab.exporter.Gp7Exporter().export(score, settings));

const app = await launchDesktop(velmor, { name: 'editing bench', boot: false, args: [openLink(file)], deadlineMs: 10 * 60 * 1000 });
const page = app.main;
await page.waitForFunction(() => window.velmorScore?.state().drawnSystems > 0, { timeout: 120000, polling: 100 });
const settle = () => page.waitForFunction(() => performance.now() - window.velmorScore.lastRenderAt > 800, { timeout: 60000, polling: 50 });
await settle();
// The window may still be laid out after the first render: wait until the drawn frets stay put.
await page.waitForFunction(
  () => {
    const x = document.querySelector('[data-score-host] svg text')?.getBoundingClientRect().left;
    const stable = x !== undefined && x === window.__lastFretX;
    window.__lastFretX = x;
    return stable && performance.now() - window.velmorScore.lastRenderAt > 800;
  },
  { timeout: 60000, polling: 500 },
);

// Times in the page: the key's event time, the end of the synchronous key handling (a listener
// after the score view's capture handler), and the end of the next render.
await page.evaluate(() => {
  window.__editTiming = [];
  document.addEventListener('keydown', (e) => window.__editTiming.push({ at: e.timeStamp, handled: performance.now(), renders: window.velmorScore.renders }), true);
});

const nextRenderAfter = (renders) =>
  page.waitForFunction((n) => window.velmorScore.renders > n && window.velmorScore.lastRenderAt, { timeout: 60000, polling: 5 }, renders).then((h) => h.jsonValue());

async function timedKey(key) {
  const mark = await page.evaluate(() => window.__editTiming.length);
  await page.keyboard.press(key);
  const timing = await page.waitForFunction((m) => window.__editTiming[m], { timeout: 60000 }, mark).then((h) => h.jsonValue());
  const done = await nextRenderAfter(timing.renders);
  await settle();
  return { total: done - timing.at, handler: timing.handled - timing.at };
}

async function plainRender() {
  const renders = await page.evaluate(() => window.velmorScore.renders);
  const started = await page.evaluate(() => {
    const now = performance.now();
    document.querySelector('[aria-label][role="switch"], button[role="switch"]')?.click();
    return now;
  });
  const done = await nextRenderAfter(renders);
  await settle();
  return done - started;
}

// The cursor on the first tab fret of the first bar.
const fret = await page.evaluate(() => {
  const texts = [...document.querySelectorAll('[data-score-host] svg text')].filter((t) => /^[0-9]+$/.test(t.textContent.trim()));
  const r = texts.sort((a, b) => b.getBoundingClientRect().top - a.getBoundingClientRect().top)[0]?.getBoundingClientRect();
  return r && { x: r.left + r.width / 2, y: r.top + r.height / 2 };
});
await page.mouse.click(fret.x, fret.y);
await sleep(300);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const digits = [];
const deletes = [];
const plain = [];
for (let i = 0; i < runs; i++) {
  await page.keyboard.press('1');
  digits.push(await timedKey(String(i % 10)));
  deletes.push(await timedKey('Delete'));
  plain.push(await plainRender());
}
await app.close();

let missed = 0;
const plainMs = median(plain);
for (const [name, times] of [['second digit', digits], ['Delete', deletes]]) {
  const total = median(times.map((t) => t.total));
  const handler = median(times.map((t) => t.handler));
  const ratio = total / plainMs;
  if (ratio > RENDER_RATIO_TARGET) missed += 1;
  if (handler > HANDLER_TARGET_MS) missed += 1;
  console.log(
    `${name} to drawn: ${total.toFixed(0)} ms, plain re-render ${plainMs.toFixed(0)} ms: ratio ${ratio.toFixed(2)}, target under ${RENDER_RATIO_TARGET}; ` +
      `work before the render ${handler.toFixed(1)} ms, target under ${HANDLER_TARGET_MS} ms (median of ${runs})`,
  );
}
console.log(`editing bench: ${missed === 0 ? 'every target met' : `${missed} target(s) missed`}`);
process.exit(0);
