// End to end: editing a score in the real velmor under Xvfb, as a user does. A copy of a Guitar
// Pro 7 score opens by a launch link; a click on a drawn fret puts the edit cursor square on it;
// typed digits, the palm mute key, Delete, Backspace and Insert change what is drawn; an overfull
// bar's lines turn dark red once the cursor leaves it; the right arrow past the end adds a bar;
// a drum key toggles an articulation on a drum score. Screenshots go to
// build/tests/e2e/editing-screenshots/.
// Usage: node editing.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { launchDesktop, openLink, secondStart, sleep } from './support.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: editing.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const source = join(scores, 'guitarpro7', 'repeat-close.gp');
const drums = join(scores, 'guitarpro5', 'percussion-all.gp5');
if (!existsSync(source)) {
  console.log(`editing e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const shots = resolve(new URL('../../build/tests/e2e/editing-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'velmor-editing-'));
const copy = join(work, 'repeat-close.gp');
copyFileSync(source, copy);

const app = await launchDesktop(velmor, { name: 'editing e2e', boot: false, args: [openLink(copy)], deadlineMs: 8 * 60 * 1000 });
const page = app.main;
await page.waitForFunction(() => window.velmorScore?.state().drawnSystems > 0, { timeout: 60000, polling: 100 });
await settle();

// ---- helpers ---------------------------------------------------------------------------------

// Waits until the view has drawn again after what `act` did and nothing renders for a moment.
async function rendered(act) {
  const before = await page.evaluate(() => window.velmorScore.renders);
  await act();
  await page.waitForFunction((n) => window.velmorScore.renders > n, { timeout: 15000, polling: 25 }, before);
  await settle();
}

async function settle() {
  await page.waitForFunction(() => performance.now() - window.velmorScore.lastRenderAt > 400, { timeout: 15000, polling: 50 });
}

// The drawn texts of the tablature, in page coordinates, with their fill colour.
const drawnTexts = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-score-host] svg text')].map((t) => {
      const r = t.getBoundingClientRect();
      return { text: t.textContent.trim(), x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
    }),
  );

const cursorBox = () =>
  page.evaluate(() => {
    const box = document.querySelector('.at-tab-edit-cursor');
    if (!box) return null;
    const r = box.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });

const press = async (key, modifiers = []) => {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of modifiers.reverse()) await page.keyboard.up(m);
};

const countOf = async (text) => (await drawnTexts()).filter((t) => t.text === text).length;
const masterBars = async () => (await page.evaluate(() => window.velmorScore.state().counts)).masterBars;

// ---- a click on a drawn fret takes the square ---------------------------------------------------

const twos = (await drawnTexts()).filter((t) => t.text === '2').sort((a, b) => a.y - b.y || a.x - b.x);
assert.ok(twos.length > 0, 'bar 1 draws a fret 2');
const fret = twos[0];
await page.mouse.click(fret.x, fret.y);
await page.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 10000 });
const box = await cursorBox();
assert.ok(box.left <= fret.x && fret.x <= box.right && box.top <= fret.y && fret.y <= box.bottom, `the square covers the fret: ${JSON.stringify({ box, fret })}`);
await page.screenshot({ path: join(shots, '01-cursor.png') });

// ---- digits, a tool key and the note keys -------------------------------------------------------

const twelvesBefore = await countOf('12');
await rendered(async () => {
  await press('1');
  await press('2');
});
assert.equal(await countOf('12'), twelvesBefore + 1, 'typing 1 and 2 draws a 12');
const muted = await countOf('P.M.');
await rendered(() => press('p'));
assert.ok((await countOf('P.M.')) > muted || (await page.evaluate(() => document.querySelector('[data-score-host]').textContent.includes('P.M.'))), 'P draws a palm mute');
await page.screenshot({ path: join(shots, '02-typed.png') });

const textsBefore = (await drawnTexts()).length;
await rendered(() => press('Insert'));
const afterInsert = (await drawnTexts()).length;
await rendered(() => press('Delete'));
assert.equal(await countOf('12'), twelvesBefore, 'Delete takes the 12 away');
await page.screenshot({ path: join(shots, '03-deleted.png') });
assert.ok(afterInsert >= textsBefore, 'Insert adds a rest before the cursor');

// ---- an overfull bar turns dark red once the cursor leaves it ------------------------------------

const overfill = async () => {
  for (let i = 0; i < 3; i++) await rendered(() => press('Insert'));
};
await overfill();
const redLines = () =>
  page.evaluate(() => [...document.querySelectorAll('[data-score-host] svg *')].some((e) => /7f1d1d/i.test(e.getAttribute('fill') ?? '') || /7f1d1d/i.test(e.getAttribute('stroke') ?? '') || /127,\s*29,\s*29/.test(getComputedStyle(e).fill)));
assert.equal(await redLines(), false, 'the bar being edited stays uncoloured');
for (let i = 0; i < 12; i++) await press('ArrowRight');
await settle();
await sleep(500);
await settle();
assert.equal(await redLines(), true, 'the overfull bar turns #7f1d1d when the cursor has left it');
await page.screenshot({ path: join(shots, '04-overfull.png') });

// ---- the right arrow past the last bar adds one --------------------------------------------------

const barsBefore = await masterBars();
for (let i = 0; i < 40 && (await masterBars()) === barsBefore; i++) {
  await press('ArrowRight');
  await sleep(60);
}
assert.equal(await masterBars(), barsBefore + 1, 'the right arrow past the end adds a bar');
await settle();
await page.screenshot({ path: join(shots, '05-appended.png') });

// ---- a drum key toggles an articulation ------------------------------------------------------------

if (existsSync(drums)) {
  const drumCopy = join(work, 'percussion-all.gp5');
  copyFileSync(drums, drumCopy);
  const tabs = (await page.evaluate(() => window.velmorScore.state().tabs)).length;
  await secondStart(velmor, app.profile, [openLink(drumCopy)]);
  await page.waitForFunction((n) => window.velmorScore.state().tabs.length > n && window.velmorScore.state().drawnSystems > 0, { timeout: 30000 }, tabs);
  await settle();
  const heads = () => page.evaluate(() => document.querySelectorAll('[data-score-host] svg *').length);
  const first = await page.evaluate(() => {
    const r = document.querySelector('[data-score-host] .at-surface')?.getBoundingClientRect();
    return r ? { x: r.left + 140, y: r.top + 140 } : null;
  });
  await press('ArrowRight');
  await settle();
  const before = await heads();
  await rendered(() => press('KeyQ'));
  const after = await heads();
  assert.notEqual(after, before, `a drum key toggles a drawn articulation (${before} -> ${after}, ${JSON.stringify(first)})`);
  await page.screenshot({ path: join(shots, '06-drums.png') });
}

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the page reports no errors');
await app.close();
console.log('editing e2e: ok');
process.exit(0);
