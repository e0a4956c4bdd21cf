// How quickly a bar edit shows, in the real velmor under Xvfb (`make bench` runs it): on a generated
// 300-bar, 4-track score, Insert a Bar from the context menu and a paste of 4 bars of every track
// through the Edit menu's dialog, each from the click to the last render it causes, beside a plain
// re-render of the same score (the score-area theme switched).
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node bar-editing.bench.mjs <velmor executable> [runs]
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { chooseMenuItem, launchDesktop, openLink, sleep } from './support.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: bar-editing.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 3);

// Target: a bar edit within 1.5 times a plain re-render.
const RENDER_RATIO_TARGET = 1.5;

const alphaTab = await import(require.resolve('@coderline/alphatab'));
const settings = new alphaTab.Settings();
const bar = ':8 0.1 2.2 3.3 5.4 0.5 3.6 2.1 0.2';
const body = ['Lead', 'Rhythm', 'Bass', 'Pad'].map((name) => `\\track "${name}" ${Array(300).fill(bar).join(' | ')}`).join(' ');
const importer = new alphaTab.importer.AlphaTexImporter();
importer.initFromString(body, settings);
const score = importer.readScore();
const file = join(mkdtempSync(join(tmpdir(), 'velmor-bar-editing-bench-')), 'generated-300x4.gp');
writeFileSync(file, new alphaTab.exporter.Gp7Exporter().export(score, settings));

const app = await launchDesktop(velmor, { name: 'bar-editing bench', boot: false, args: [openLink(file)], deadlineMs: 15 * 60 * 1000 });
const page = app.main;
await page.waitForFunction(() => window.velmorScore?.state().drawnSystems > 0, { timeout: 120000, polling: 100 });
const settle = () => page.waitForFunction(() => performance.now() - window.velmorScore.lastRenderAt > 1000, { timeout: 120000, polling: 50 });
await settle();
await page.waitForFunction(
  () => {
    const x = document.querySelector('[data-score-host] svg text')?.getBoundingClientRect().left;
    const stable = x !== undefined && x === window.__lastFretX;
    window.__lastFretX = x;
    return stable && performance.now() - window.velmorScore.lastRenderAt > 1000;
  },
  { timeout: 120000, polling: 500 },
);
await page.evaluate(() => {
  window.__clicks = [];
  document.addEventListener('click', (e) => window.__clicks.push(e.timeStamp), true);
});

// From the click to the end of the last render it caused; how many renders each edit caused.
const renderCounts = [];
async function timedClick(selector) {
  const mark = await page.evaluate(() => ({ clicks: window.__clicks.length, renders: window.velmorScore.renders }));
  await page.click(selector);
  const at = await page.waitForFunction((m) => window.__clicks[m], { timeout: 60000 }, mark.clicks).then((h) => h.jsonValue());
  await page.waitForFunction((n) => window.velmorScore.renders > n, { timeout: 120000, polling: 5 }, mark.renders);
  await settle();
  const end = await page.evaluate(() => ({ at: window.velmorScore.lastRenderAt, renders: window.velmorScore.renders }));
  renderCounts.push(end.renders - mark.renders);
  return end.at - at;
}

async function plainRender() {
  const renders = await page.evaluate(() => window.velmorScore.renders);
  const started = await page.evaluate(() => {
    const now = performance.now();
    document.querySelector('[aria-label][role="switch"], button[role="switch"]')?.click();
    return now;
  });
  await page.waitForFunction((n) => window.velmorScore.renders > n, { timeout: 120000, polling: 5 }, renders);
  await settle();
  return (await page.evaluate(() => window.velmorScore.lastRenderAt)) - started;
}

async function clickText(selector, text) {
  const handle = await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].find((e) => e.textContent.trim() === t), { timeout: 10000 }, selector, text);
  await handle.asElement().click();
}

// The first note of the first bar, read again before each click: the palette above the score may
// wrap to more rows once the panels settle, which moves the score down.
const firstNote = () =>
  page.evaluate(() => {
    const host = document.querySelector('[data-score-host]');
    const beat = host.at.score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    const bounds = host.at.boundsLookup.findBeats(beat).reduce((a, b) => (b.realBounds.y > a.realBounds.y ? b : a));
    const head = bounds.notes[0].noteHeadBounds;
    const r = host.getBoundingClientRect();
    return { x: r.left + head.x + head.w / 2, y: r.top + head.y + head.h / 2 };
  });
let fret = await firstNote();
await page.mouse.click(fret.x, fret.y);
await sleep(300);

// Bars 1-4 of every track on the bar clipboard.
await chooseMenuItem(page, 'Edit', 'Copy');
await page.waitForSelector('[role="dialog"] [data-dialog="edit-bars"]', { timeout: 10000 });
const setField = async (label, value) => {
  const input = await page.waitForSelector(`[role="dialog"] input[aria-label="${label}"]`);
  await input.click({ clickCount: 3 });
  await input.type(String(value));
  await input.press('Enter');
};
await setField('From bar', 1);
await setField('To bar', 4);
await clickText('[role="dialog"] button', 'All the tracks');
await clickText('[role="dialog"] button', 'Apply');
await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 30000 });
await sleep(300);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const inserts = [];
const pastes = [];
const plain = [];
for (let i = 0; i < runs; i++) {
  fret = await firstNote();
  await page.mouse.click(fret.x, fret.y);
  await sleep(300);
  await page.mouse.click(fret.x, fret.y, { button: 'right' });
  await page.waitForSelector('[data-tab-edit-context-menu] [data-tab-edit-action="insertBar"]', { timeout: 20000 }).catch(async (error) => {
    await page.screenshot({ path: resolve(new URL('../../build/tests/e2e/bar-editing-bench-failure.png', import.meta.url).pathname) });
    throw error;
  });
  inserts.push(await timedClick('[data-tab-edit-context-menu] [data-tab-edit-action="insertBar"]'));
  await chooseMenuItem(page, 'Edit', 'Paste');
  await page.waitForSelector('[role="dialog"] [data-dialog="edit-bars"]', { timeout: 10000 });
  await clickText('[role="dialog"] button', 'Insert the clipboard before selection');
  const apply = await page.evaluateHandle(() => [...document.querySelectorAll('[role="dialog"] button')].find((e) => e.textContent.trim() === 'Apply'));
  await apply.evaluate((e) => e.setAttribute('data-bench-apply', ''));
  pastes.push(await timedClick('[data-bench-apply]'));
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 30000 });
  plain.push(await plainRender());
}
const bars = await page.evaluate(() => window.velmorScore.state().counts.masterBars);
await app.close();

let missed = 0;
const plainMs = median(plain);
for (const [name, times] of [['Insert a Bar', inserts], ['4-bar paste', pastes]]) {
  const total = median(times);
  const ratio = total / plainMs;
  if (ratio > RENDER_RATIO_TARGET) missed += 1;
  console.log(`${name} to drawn: ${total.toFixed(0)} ms, plain re-render ${plainMs.toFixed(0)} ms: ratio ${ratio.toFixed(2)}, target under ${RENDER_RATIO_TARGET} (median of ${runs})`);
}
console.log(`renders per edit: ${Math.min(...renderCounts)}-${Math.max(...renderCounts)}`);
console.log(`bar-editing bench: ${bars} bars at the end; ${missed === 0 ? 'every target met' : `${missed} target(s) missed`}`);
process.exit(0);
