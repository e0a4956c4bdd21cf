// End to end: the edit-tools palette and the bar rhythm line in the real velmor under Xvfb, with the
// engine playing through a simulated driver. A copy of a Guitar Pro 7 score (3 bars of 4/4 quarters)
// opens by a launch link; Play and Stop move the highlighted beat; a click on the drawn fret 1 puts
// the square on it at three zooms and the rhythm line reads the bar; P presses the palm-mute button
// and draws P.M.; the tremolo menu's "16 - note" draws a tremolo; Insert overfills the bar; a
// multi-beat selection makes bend unavailable; 1714 and 1715 px wide windows lay the palette out as
// rows above or as a grid beside the score; Save As and a launch link draw both edits again.
// Screenshots go to build/tests/e2e/edit-tools-screenshots/.
// Usage: node edit-tools.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, importPageModule, invokeIn, launchDesktop } from './support.mjs';
import { scoreView, until } from './support/scoreView.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: edit-tools.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const source = join(scores, 'guitarpro7', 'repeat-close.gp');
if (!existsSync(source)) {
  console.log(`edit-tools e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const shots = resolve(new URL('../../build/tests/e2e/edit-tools-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'velmor-edit-tools-'));
const copy = join(work, 'repeat-close.gp');
copyFileSync(source, copy);

const profile = desktopProfile('edit-tools e2e', { driver: { name: 'Sim Edit Tools' } });
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 25 * 60 * 1000 });
const page = app.main;
await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
// The welcome window takes its own size first: a size asked for before that would be undone.
const { welcomeSplashSize } = await importPageModule('app/boot/splashSizes.ts');
await page.waitForFunction(({ width, height }) => window.innerWidth === width && window.innerHeight === height, { timeout: 180000, polling: 50 }, welcomeSplashSize);
await sizeWindow(1600, 1000);

// ---- helpers ---------------------------------------------------------------------------------------

// Asks for a window size and waits until the page has it (as far as the screen allows).
async function sizeWindow(width, height) {
  await invokeIn(page, 'window:set_size', { width, height });
  await page.waitForFunction((w, h) => window.innerWidth === Math.min(w, screen.width) && window.innerHeight === Math.min(h, screen.height), { timeout: 120000, polling: 50 }, width, height).catch(async () => {
    throw new Error(`the window did not become ${width}x${height}: ${await page.evaluate(() => [window.innerWidth, window.innerHeight, screen.width, screen.height])}`);
  });
}

// The view's renders, waited for with generous ceilings; quiet means drawn with the edit-tools palette beside it.
const { rendered, quiet, openByLink } = scoreView(app, velmor);

const drawnTexts = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-score-host] svg text')].map((t) => {
      const r = t.getBoundingClientRect();
      return { text: t.textContent.trim(), x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }),
  );

// The frets of the tab line of the first system, left to right.
async function tabFrets() {
  const left = await page.evaluate(() => document.querySelector('[data-score-host]').getBoundingClientRect().left);
  const texts = (await drawnTexts()).filter((t) => t.x > left && /^[0-9]+$/.test(t.text));
  const top = Math.min(...texts.map((t) => t.y));
  const system = texts.filter((t) => t.y < top + 260);
  const row = Math.max(...system.map((t) => t.y));
  return system.filter((t) => Math.abs(t.y - row) < 6).sort((a, b) => a.x - b.x);
}

const cursorBox = () =>
  page.evaluate(() => {
    const box = document.querySelector('.at-tab-edit-cursor');
    if (!box) return null;
    const r = box.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });

const rhythmLine = () =>
  page.evaluate(() => {
    const q = (s) => document.querySelector(s)?.textContent ?? null;
    return [q('[data-bar-rhythm-bars]'), q('[data-bar-rhythm-status]'), q('[data-bar-rhythm-beats]')].join(' | ');
  });

const tool = (id) =>
  page.evaluate((id) => {
    const b = document.querySelector(`[data-edit-tools-palette] [data-edit-tool="${id}"]`);
    return b ? { pressed: b.getAttribute('aria-pressed'), label: b.getAttribute('aria-label'), disabled: b.disabled } : null;
  }, id);

const scoreHas = (text) => page.evaluate((t) => [...document.querySelectorAll('[data-score-host] svg text')].some((e) => e.textContent.includes(t)), text);

const squareCovers = ({ x, y }) => {
  const r = document.querySelector('.at-tab-edit-cursor')?.getBoundingClientRect();
  return !!r && r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
};

// Clicks fret `index` of the first system's tab line and waits until the square lies on it. A fret
// that moved under the pointer meanwhile (the view laid out again) is looked up and clicked again.
async function clickFret(index) {
  for (let attempt = 1; ; attempt++) {
    const fret = (await tabFrets())[index];
    assert.ok(fret, `the first system draws fret ${index + 1} of its tab line`);
    await page.mouse.click(fret.x, fret.y);
    const covered = await page.waitForFunction(squareCovers, { timeout: 60000, polling: 50 }, fret).then(() => true, () => false);
    const now = (await tabFrets())[index];
    const stayed = !!now && Math.abs(now.x - fret.x) < 1 && Math.abs(now.y - fret.y) < 1;
    if (covered || stayed || attempt === 3) return fret;
  }
}

const menuGone = (selector) => page.waitForFunction((s) => !document.querySelector(s), { timeout: 60000, polling: 50 }, selector).catch(() => {});

const undo = async () => {
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyZ');
  await page.keyboard.up('Control');
};

// ---- the score opened by a launch link ---------------------------------------------------------------

await openByLink(copy);

// ---- Play, then Stop: the highlighted beat moves ----------------------------------------------------

const highlighted = () =>
  page.evaluate(() => [...document.querySelectorAll('[data-score-host] .at-highlight')].map((e) => Math.round(e.getBoundingClientRect().left)).join(','));
await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 180000 });
const beforePlay = await highlighted();
await page.click('[data-action="play-pause"]');
// The engine starts playing when it is ready: the highlight is watched until it has moved.
const movedTo = await page
  .waitForFunction(
    (before) => {
      const now = [...document.querySelectorAll('[data-score-host] .at-highlight')].map((e) => Math.round(e.getBoundingClientRect().left)).join(',');
      return now !== '' && now !== before && now;
    },
    { timeout: 180000, polling: 20 },
    beforePlay,
  )
  .then((found) => found.jsonValue(), () => null);
await page.click('[data-action="stop"]');
await page.waitForFunction(() => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Play', { timeout: 120000, polling: 50 });
assert.ok(movedTo !== null, `playing moves the highlighted beat (before ${beforePlay})`);
await quiet();

// ---- a click on fret 1: the rhythm line and the square at three zooms --------------------------------

await clickFret(0);
const firstBar = '001:003 | Bar Complete | 4,000 : 4,000';
await until(async () => (await rhythmLine()) === firstBar);
assert.equal(await rhythmLine(), firstBar, 'the rhythm line reads the first bar');
await page.screenshot({ path: join(shots, '01-fret-1.png') });
for (const zoom of [50, 200, 100]) {
  await rendered(() => page.evaluate((z) => window.velmorScore.setZoom(z), zoom));
  // The square is placed again once the view has drawn at the new zoom.
  const squareOnOne = async () => {
    const box = await cursorBox();
    const ones = (await drawnTexts()).filter((t) => t.text === '1');
    const covered = box && ones.find((t) => box.left <= t.x && t.x <= box.right && box.top <= t.y && t.y <= box.bottom);
    return { box, ones, covered, size: box && Math.round(box.right - box.left) };
  };
  await until(async () => {
    const { covered, size } = await squareOnOne();
    return !!covered && size === (16 * zoom) / 100;
  });
  const { box, ones, covered, size } = await squareOnOne();
  assert.ok(covered, `the square lies on fret 1 at ${zoom} %: ${JSON.stringify({ box, ones })}`);
  assert.equal(size, (16 * zoom) / 100, `the square is ${(16 * zoom) / 100} px at ${zoom} %`);
  await page.screenshot({ path: join(shots, `02-zoom-${zoom}.png`) });
}


// ---- P: the palm-mute button pressed, P.M. drawn --------------------------------------------------------

assert.equal((await tool('palmMute')).pressed, 'false');
await rendered(() => page.keyboard.press('p'));
await until(async () => (await tool('palmMute')).pressed === 'true' && (await scoreHas('P.M.')));
assert.equal((await tool('palmMute')).pressed, 'true', 'the palm-mute button is pressed');
assert.ok(await scoreHas('P.M.'), 'P.M. is drawn');

// ---- beat 4: the tremolo menu's "16 - note" --------------------------------------------------------------

const fourth = await clickFret(3);
const tremolo = await page.evaluate(() => {
  const r = document.querySelector('[data-edit-tools-palette] [data-edit-tool="tremolo"]').getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
});
await page.mouse.click(tremolo.x, tremolo.y, { button: 'right' });
await page.waitForSelector('[data-edit-tools-dropdown] [data-edit-tool-option="tremolo16"]', { timeout: 60000 });
await page.screenshot({ path: join(shots, '03-tremolo-menu.png') });
// The music font draws two tremolo strokes as one glyph.
const TREMOLO_16 = '\uE221';
assert.equal(await scoreHas(TREMOLO_16), false);
await rendered(() => page.click('[data-edit-tools-dropdown] [data-edit-tool-option="tremolo16"]'));
const tremoloMarks = () => page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks[0].staves[0].bars[0].voices[0].beats[3].tremoloPicking?.marks);
await menuGone('[data-edit-tools-dropdown]');
await until(async () => (await tool('tremolo')).pressed === 'true' && (await scoreHas(TREMOLO_16)));
assert.equal(await page.$('[data-edit-tools-dropdown]'), null, 'the menu closes after a choice');
assert.equal((await tool('tremolo')).pressed, 'true', 'the tremolo button is pressed');
{
  const byBeat = await page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks[0].staves[0].bars[0].voices[0].beats.map((b) => b.tremoloPicking?.marks ?? 0));
  assert.equal(await tremoloMarks(), 2, `beat 4 carries a sixteenth tremolo (marks by beat of bar 1: ${byBeat}, the square ${JSON.stringify(await cursorBox())} on ${JSON.stringify(fourth)})`);
}
assert.ok(await scoreHas(TREMOLO_16), 'the tremolo is drawn');
await page.screenshot({ path: join(shots, '04-tremolo.png') });

// ---- Insert: the bar overflows ----------------------------------------------------------------------------

await rendered(() => page.keyboard.press('Insert'));
await page.waitForFunction(() => document.querySelector('[data-bar-rhythm-status]')?.textContent === 'Overflow', { timeout: 60000 });
await page.screenshot({ path: join(shots, '05-overflow.png') });
// Undo takes the inserted rest away again.
await rendered(undo);
await page.waitForFunction(() => document.querySelector('[data-bar-rhythm-status]')?.textContent === 'Bar Complete', { timeout: 60000 });

// ---- Shift-click beats 1-3: bend is unavailable ---------------------------------------------------------------

{
  await clickFret(0);
  const frets = await tabFrets();
  await page.keyboard.down('Shift');
  await page.mouse.click(frets[2].x, frets[2].y);
  await page.keyboard.up('Shift');
  await until(async () => (await tool('bend')).disabled === true);
  const bend = await tool('bend');
  assert.ok(bend.disabled, 'bend is disabled for several beats');
  assert.equal(bend.label, 'Bend (B) is unavailable for multi-beat selection');
  assert.equal((await tool('tremolo')).disabled, false, 'the tremolo button stays usable');
  await page.screenshot({ path: join(shots, '06-multi-beat.png') });
  await clickFret(1);
}

// ---- a right click opens the edit menu, not the browser's; Escape closes it --------------------------------

{
  const frets = await tabFrets();
  const barsBefore = await page.evaluate(() => window.velmorScore.state().counts.masterBars);
  await page.mouse.click(frets[2].x, frets[2].y, { button: 'right' });
  await page.waitForSelector('[data-tab-edit-context-menu]', { timeout: 60000 });
  const items = await page.evaluate(() => [...document.querySelectorAll('[data-tab-edit-context-menu] [role="menuitem"]')].map((e) => e.textContent));
  assert.deepEqual(items, ['Note', 'Cut', 'Copy', 'Paste', 'Insert a Bar', 'Clear Bars']);
  await page.screenshot({ path: join(shots, '06b-context-menu.png') });
  await rendered(() => page.click('[data-tab-edit-context-menu] [data-tab-edit-action="insertBar"]'));
  assert.equal(await page.evaluate(() => window.velmorScore.state().counts.masterBars), barsBefore + 1, 'Insert a Bar adds a bar');
  await menuGone('[data-tab-edit-context-menu]');
  assert.equal(await page.$('[data-tab-edit-context-menu]'), null, 'the menu closes after a choice');
  await rendered(undo);
  assert.equal(await page.evaluate(() => window.velmorScore.state().counts.masterBars), barsBefore, 'undo takes the bar away');
  const again = await tabFrets();
  await page.mouse.click(again[1].x, again[1].y, { button: 'right' });
  await page.waitForSelector('[data-tab-edit-context-menu]', { timeout: 60000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[data-tab-edit-context-menu]'), { timeout: 60000 });
}

// ---- 1714 / 1715 px: rows above the score, a grid beside it ------------------------------------------------

// The window made `width` px wide; resolves once the palette has taken the layout that width is
// for and the view is drawn for it.
async function layoutAt(width, layout) {
  if ((await invokeIn(page, 'window:is_maximized', {})).value) {
    await invokeIn(page, 'window:toggle_maximize', {});
    await until(async () => !(await invokeIn(page, 'window:is_maximized', {})).value);
  }
  await sizeWindow(width, 1000);
  await page.waitForFunction((l) => document.querySelector('[data-edit-tools-palette]')?.dataset.layout === l, { timeout: 120000, polling: 50 }, layout).catch(() => {});
  await quiet();
  return page.evaluate(() => {
    const plain = ({ left, top, right, bottom }) => ({ left, top, right, bottom });
    const palette = plain(document.querySelector('[data-edit-tools-palette]').getBoundingClientRect());
    const score = plain(document.querySelector('[data-score-host]').parentElement.getBoundingClientRect());
    return { layout: document.querySelector('[data-edit-tools-palette]').dataset.layout, palette, score };
  });
}
{
  const narrow = await layoutAt(1714, 'rows');
  assert.equal(narrow.layout, 'rows');
  assert.ok(narrow.palette.bottom <= narrow.score.top + 1, `at 1714 px the rows stand above the score: ${JSON.stringify(narrow)}`);
  await page.screenshot({ path: join(shots, '07-1714.png') });
  const wide = await layoutAt(1715, 'grid');
  assert.equal(wide.layout, 'grid');
  assert.ok(wide.palette.right <= wide.score.left + 1 && wide.palette.top < wide.score.bottom, `at 1715 px the grid stands left of the score: ${JSON.stringify(wide)}`);
  await page.screenshot({ path: join(shots, '08-1715.png') });
}

// ---- Save As, reopened by a launch link: both edits drawn ---------------------------------------------------

{
  const saved = join(app.profile.env.HOME, 'edit-tools.gp');
  mkdirSync(app.profile.env.HOME, { recursive: true });
  await chooseMenuItem(page, 'File', 'Save As…');
  await answerFileDialog(saved, { title: 'Save As' });
  // The tab takes the file's name once the file is written.
  await page.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'edit-tools' && !t.dirty), { timeout: 120000 });
  const reopened = join(work, 'reopened.gp');
  copyFileSync(saved, reopened);
  await openByLink(reopened);
  await until(async () => (await scoreHas('P.M.')) && (await scoreHas(TREMOLO_16)));
  assert.ok(await scoreHas('P.M.'), 'the reopened score draws the palm mute');
  const marks = await tremoloMarks();
  await page.screenshot({ path: join(shots, '09-reopened.png') });
  assert.equal(marks, 2, 'the reopened score keeps the tremolo');
  assert.ok(await scoreHas(TREMOLO_16), 'the reopened score draws the tremolo');

}

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the page reports no errors');
await app.close();
console.log('edit-tools e2e: ok');
process.exit(0);
