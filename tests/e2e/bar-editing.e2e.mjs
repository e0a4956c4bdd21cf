// End to end: bar editing in the real velmor under Xvfb. Copies of test scores open by launch links;
// real clicks on drawn beats, the palette, the dialogs, the context menu and the Edit menu:
// - repeat-close.gp: B on beat 2 opens the bend dialog for that note, "1 1/2 tone" "Bend Release"
//   draws the bend; the tempo tool on beat 1 with 160 over "4 beats" draws "= 160" at bar 2;
// - serenade.gp5: bar sizes 3/4 at bar 4 and 6/8 at bar 2, a repeat close on bar 8 with its open,
//   endings 1 and 3, Insert a Bar from the context menu, Edit > Copy bars 3-5 of all tracks and a paste
//   before bar 10 twice over;
// - 43a-PianoStaff.xml: bar 1 pasted at the end twice keeps notes in both staves;
// - key-signatures.gp5: an inserted bar keeps its neighbour's key; chords.gp: cutting every bar
//   leaves one blank bar.
// Each edited score is saved with File > Save As…, reopened by a launch link and read back by alphaTab
// in Node. Screenshots go to build/tests/e2e/bar-editing-screenshots/.
// Usage: node bar-editing.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, importPageModule, invokeIn, launchDesktop } from './support.mjs';
import { scoreView, until } from './support/scoreView.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: bar-editing.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const sources = {
  repeat: join(scores, 'guitarpro7', 'repeat-close.gp'),
  serenade: join(scores, 'guitarpro5', 'serenade.gp5'),
  piano: join(scores, 'musicxml-testsuite', '43a-PianoStaff.xml'),
  keys: join(scores, 'guitarpro5', 'key-signatures.gp5'),
  chords: join(scores, 'guitarpro7', 'chords.gp'),
};
if (!Object.values(sources).every(existsSync)) {
  console.log(`bar-editing e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const alphaTab = await import(resolve(new URL('../../ui/node_modules/@coderline/alphatab/dist/alphaTab.mjs', import.meta.url).pathname));
const shots = resolve(new URL('../../build/tests/e2e/bar-editing-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'velmor-bar-editing-'));

const profile = desktopProfile('bar-editing e2e', { driver: { name: 'Sim Bar Editing' } });
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 50 * 60 * 1000 });
const page = app.main;
await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
// The welcome window takes its own size first: a size asked for before that would be undone.
const { welcomeSplashSize } = await importPageModule('app/boot/splashSizes.ts');
await page.waitForFunction(({ width, height }) => window.innerWidth === width && window.innerHeight === height, { timeout: 180000, polling: 50 }, welcomeSplashSize);
await invokeIn(page, 'window:set_size', { width: 1600, height: 1000 });
// The window takes that size as far as the screen allows.
await page.waitForFunction(() => window.innerWidth === Math.min(1600, screen.width) && window.innerHeight === Math.min(1000, screen.height), { timeout: 120000, polling: 50 });

// ---- helpers ---------------------------------------------------------------------------------------

// The view's renders, waited for with generous ceilings; quiet means drawn with the edit-tools palette beside it.
const { rendered, quiet, openByLink } = scoreView(app, velmor);

// Opens a copy of `source` by a launch link from a second start and waits until its tab is the
// active one and the view has drawn it.
async function openCopy(source, name = basename(source)) {
  const copy = join(work, name);
  copyFileSync(source, copy);
  await openByLink(copy);
}

const model = (fn, arg) => page.evaluate(`(${fn})(document.querySelector('[data-score-host]').at.score, ${JSON.stringify(arg ?? null)})`);
const masterBarCount = () => page.evaluate(() => window.velmorScore.state().counts.masterBars);
const signatures = () => model((score) => score.masterBars.map((m) => `${m.timeSignatureNumerator}/${m.timeSignatureDenominator}`));
const scoreTexts = () => page.evaluate(() => [...document.querySelectorAll('[data-score-host] svg text')].map((e) => e.textContent));

// A real click on a drawn beat of track 0 (on the note of the given string when it has one), the
// viewport first scrolled to it as the user would. A left click is done once the square stands on
// the beat; a beat that moved under the pointer meanwhile (the view laid out again) is clicked again.
async function clickBeat(barIndex, beatIndex = 0, { button = 'left' } = {}) {
  const locate = () =>
    page.evaluate(
      ({ barIndex, beatIndex }) => {
        const host = document.querySelector('[data-score-host]');
        const at = host.at;
        const beat = at.score.tracks[0].staves[0].bars[barIndex].voices[0].beats[beatIndex];
        const all = at.boundsLookup.findBeats(beat) ?? [at.boundsLookup.findBeat(beat)];
        const bounds = all.filter(Boolean).reduce((a, b) => (b.realBounds.y > a.realBounds.y ? b : a));
        const head = bounds.notes?.[0]?.noteHeadBounds;
        const x = head ? head.x + head.w / 2 : bounds.onNotesX;
        const y = head ? head.y + head.h / 2 : bounds.realBounds.y + bounds.realBounds.h / 2;
        const r = host.getBoundingClientRect();
        return { x: r.left + x, y: r.top + y, viewportTop: host.parentElement.getBoundingClientRect().top, viewportHeight: host.parentElement.clientHeight };
      },
      { barIndex, beatIndex },
    );
  const inView = (p) => p.y >= p.viewportTop + 40 && p.y <= p.viewportTop + p.viewportHeight - 40;
  for (let attempt = 1; ; attempt++) {
    let p = await locate();
    if (!inView(p)) {
      await page.mouse.move(p.x, p.viewportTop + p.viewportHeight / 2);
      await page.mouse.wheel({ deltaY: p.y - (p.viewportTop + p.viewportHeight / 2) });
      // The wheel scrolls the viewport (smoothly, over some frames): the beat is found again once
      // it has come into view.
      await until(async () => inView(await locate()));
      p = await locate();
    }
    await page.mouse.click(p.x, p.y, { button });
    if (button !== 'left') return;
    const onBeat = await page
      .waitForFunction(({ x }) => {
        const r = document.querySelector('.at-tab-edit-cursor')?.getBoundingClientRect();
        return !!r && r.left - 1 <= x && x <= r.right + 1;
      }, { timeout: 60000, polling: 50 }, p)
      .then(() => true, () => false);
    const now = await locate();
    const stayed = Math.abs(now.x - p.x) < 1 && Math.abs(now.y - p.y) < 1;
    if (onBeat || stayed || attempt === 3) return;
  }
}

async function clickByText(selector, text) {
  const handle = await page.waitForFunction(
    (sel, wanted) => [...document.querySelectorAll(sel)].find((el) => el.textContent.trim() === wanted && !el.disabled),
    { timeout: 120000 },
    selector,
    text,
  );
  await handle.asElement().click();
}

const dialog = (name) => `[role="dialog"] [data-dialog="${name}"]`;

// Types a value into a dialog's stepper and presses Enter; done once the stepper has taken it (the
// field left, showing the value).
async function setStepper(label, value) {
  const selector = `[role="dialog"] input[aria-label="${label}"]`;
  const input = await page.waitForSelector(selector, { timeout: 60000 });
  await input.click({ clickCount: 3 });
  await input.type(String(value));
  await input.press('Enter');
  await page
    .waitForFunction((s, v) => {
      const field = document.querySelector(s);
      return !!field && document.activeElement !== field && field.value === v;
    }, { timeout: 60000, polling: 50 }, selector, String(value))
    .catch(async () => {
      throw new Error(`the stepper "${label}" did not take ${value}: ${await page.$eval(selector, (e) => e.value).catch(() => 'gone')}`);
    });
}

// Chooses an option of a dialog's list; done once the list has closed and the field shows it.
async function choose(triggerSelector, optionText) {
  await page.click(triggerSelector);
  await clickByText('[role="option"]', optionText);
  await page.waitForFunction((s, t) => !document.querySelector('[role="option"]') && document.querySelector(s)?.textContent.includes(t), { timeout: 60000, polling: 50 }, triggerSelector, optionText);
}

const dialogGone = () => page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 60000, polling: 50 });

// Applies the open dialog and waits until it has closed and the view has drawn the change. A change
// that leaves the score as it was need not draw: `draws: false` then waits for the dialog to close
// and the view to be at rest.
async function applyDialog({ draws = true } = {}) {
  const apply = () => clickByText('[role="dialog"] button', 'Apply');
  if (draws) await rendered(apply);
  else await apply();
  await dialogGone();
  if (!draws) await quiet();
}

async function tool(id) {
  await page.click(`[data-edit-tools-palette] [data-edit-tool="${id}"]`);
}

async function saveAsAndReopen(name) {
  const saved = join(app.profile.env.HOME, `${name}.gp`);
  mkdirSync(app.profile.env.HOME, { recursive: true });
  await chooseMenuItem(page, 'File', 'Save As…');
  await answerFileDialog(saved, { title: 'Save As' });
  // The tab takes the file's name once the file is written.
  await page.waitForFunction((n) => window.velmorScore.state().tabs.some((t) => t.label === n && !t.dirty), { timeout: 120000 }, name);
  const reopened = join(work, `${name}-reopened.gp`);
  copyFileSync(saved, reopened);
  await openCopy(reopened, `${name}-reopened.gp`);
  return alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(saved)), new alphaTab.Settings());
}

async function editBars(menuItem, fill) {
  await chooseMenuItem(page, 'Edit', menuItem);
  await page.waitForSelector(dialog('edit-bars'), { timeout: 60000 });
  await fill();
  await page.screenshot({ path: join(shots, `edit-bars-${menuItem.toLowerCase()}.png`) });
}

// ---- repeat-close.gp: a bend and a tempo change ------------------------------------------------------

await openCopy(sources.repeat);
await clickBeat(0, 1);
await page.keyboard.press('b');
await page.waitForSelector(dialog('bend-tremolo-bar'), { timeout: 60000 });
const heading = await page.$eval('[data-bend-heading]', (e) => e.textContent);
assert.equal(heading, 'F#2 \u2022 1/4 note \u2022 Bar 1', 'the bend dialog names the note, its length and its bar');
await choose(`${dialog('bend-tremolo-bar')} [role="combobox"]`, '1 1/2 tone');
await page.click('[role="dialog"] [data-kind="bendRelease"]');
await page.screenshot({ path: join(shots, '01-bend-dialog.png') });
await applyDialog();
const bend = () => model((score) => score.tracks[0].staves[0].bars[0].voices[0].beats[1].notes[0].bendPoints?.map((p) => [p.offset, p.value]));
assert.deepEqual(await bend(), [[0, 0], [30, 6], [30, 6], [60, 0]], 'the note carries the bend');
await page.screenshot({ path: join(shots, '02-bend.png') });

await clickBeat(0, 0);
await tool('tempo');
await page.waitForSelector(dialog('bar-tempo'), { timeout: 60000 });
await setStepper('Tempo', 160);
await choose(`${dialog('bar-tempo')} [role="combobox"]`, '4 beats');
await applyDialog();
await until(async () => (await scoreTexts()).some((t) => t.includes('= 160')));
assert.ok((await scoreTexts()).some((t) => t.includes('= 160')), 'the tempo change is drawn');
await page.screenshot({ path: join(shots, '03-tempo.png') });
{
  const read = await saveAsAndReopen('bend-tempo');
  const points = read.tracks[0].staves[0].bars[0].voices[0].beats[1].notes[0].bendPoints.map((p) => [p.offset, p.value]);
  assert.deepEqual(points, [[0, 0], [30, 6], [30, 6], [60, 0]], 'the saved file keeps the bend');
  // The file also states the score's tempo at the start of bar 1.
  const hidden = read.masterBars[0].tempoAutomations.filter((a) => a.ratioPosition > 0).map((a) => [a.value, a.ratioPosition]);
  assert.deepEqual(hidden, [[130, 0.25], [140, 0.5], [150, 0.75]], 'the ramp is stored as hidden steps');
  assert.equal(read.masterBars[1].tempoAutomations[0]?.value, 160);
  assert.deepEqual(await bend(), [[0, 0], [30, 6], [30, 6], [60, 0]], 'the reopened score draws the bend');
  assert.ok((await scoreTexts()).some((t) => t.includes('= 160')), 'the reopened score draws the tempo');
}

// ---- serenade.gp5: bar sizes, repeats, endings, insertion, copy and paste ---------------------------

await openCopy(sources.serenade);
const before = await masterBarCount();
await clickBeat(3, 0);
await tool('barSize');
await page.waitForSelector(dialog('bar-size'), { timeout: 60000 });
await setStepper('Beats per bar', 3);
await setStepper('Note value', 4);
await applyDialog();
await clickBeat(1, 0);
await tool('barSize');
await page.waitForSelector(dialog('bar-size'), { timeout: 60000 });
await setStepper('Beats per bar', 6);
await setStepper('Note value', 8);
// Bar 2 is in 6/8 already: the score stays as it was.
await applyDialog({ draws: false });
{
  const sig = await signatures();
  assert.deepEqual(sig.slice(0, 5), ['6/8', '6/8', '6/8', '3/4', '3/4'], `bars 2-3 stay 6/8 and bar 4 on 3/4: ${sig.slice(0, 6)}`);
}
await clickBeat(7, 0);
await tool('repeatClose');
await page.waitForSelector(dialog('repeat-close'), { timeout: 60000 });
await page.click('[role="dialog"] [aria-label="Increase repeat count"]');
await applyDialog();
{
  const repeats = await model((score) => score.masterBars.slice(0, 8).map((m) => [m.isRepeatStart, m.repeatCount]));
  assert.deepEqual(repeats[7][1], 3, 'bar 8 closes a repeat played 3 times');
  assert.ok(repeats.some(([open]) => open), `a repeat open starts the section: ${JSON.stringify(repeats)}`);
}
await clickBeat(5, 0);
await tool('altEnding');
await page.waitForSelector(dialog('alt-ending'), { timeout: 60000 });
await page.click('[role="dialog"] [aria-label="Ending 1"]');
await page.click('[role="dialog"] [aria-label="Ending 3"]');
await applyDialog();
assert.equal(await model((score) => score.masterBars[5].alternateEndings), 5, 'bar 6 carries endings 1 and 3');
await page.screenshot({ path: join(shots, '04-serenade-bars.png') });

// A right click leaves the cursor where it is: a left click puts it on bar 3 first.
await clickBeat(2, 0);
await clickBeat(2, 0, { button: 'right' });
await page.waitForSelector('[data-tab-edit-context-menu]', { timeout: 60000 });
await rendered(() => page.click('[data-tab-edit-context-menu] [data-tab-edit-action="insertBar"]'));
assert.equal(await masterBarCount(), before + 1, 'Insert a Bar adds one bar');

await clickBeat(2, 0);
await editBars('Copy', async () => {
  await setStepper('From bar', 3);
  await setStepper('To bar', 5);
  await clickByText('[role="dialog"] button', 'All the tracks');
});
await clickByText('[role="dialog"] button', 'Apply');
await dialogGone();
await editBars('Paste', async () => {
  await clickByText('[role="dialog"] button', 'Insert the clipboard before selection');
  await setStepper('Paste target bar', 10);
  await setStepper('Paste repeat count', 2);
});
await applyDialog();
assert.equal(await masterBarCount(), before + 7, 'the paste adds six bars');
await page.screenshot({ path: join(shots, '05-serenade-paste.png') });
{
  const read = await saveAsAndReopen('serenade-edited');
  assert.equal(read.masterBars.length, before + 7);
  assert.equal(read.masterBars[3].timeSignatureNumerator, 3);
  // The bar inserted after bar 3 moved the repeat close to bar 9.
  assert.equal(read.masterBars[8].repeatCount, 3);
  assert.equal(await masterBarCount(), before + 7, 'the reopened score has the pasted bars');
}

// ---- 43a-PianoStaff.xml: bar 1 pasted at the end twice ---------------------------------------------

await openCopy(sources.piano);
await editBars('Copy', async () => {
  await setStepper('From bar', 1);
  await setStepper('To bar', 1);
});
await clickByText('[role="dialog"] button', 'Apply');
await dialogGone();
for (let i = 0; i < 2; i++) {
  await editBars('Paste', async () => {
    await clickByText('[role="dialog"] button', 'Add the clipboard at the end of the score');
  });
  await applyDialog();
}
const staffNotes = () => model((score) => score.tracks[0].staves.map((s) => s.bars.map((b) => b.voices.some((v) => v.beats.some((x) => x.notes.length > 0)))));
assert.deepEqual(await staffNotes(), [[true, true, true], [true, true, true]], 'both staves hold notes in the pasted bars');
await page.screenshot({ path: join(shots, '06-piano.png') });
{
  const read = await saveAsAndReopen('piano-edited');
  assert.deepEqual(read.tracks[0].staves.map((s) => s.bars.length), [3, 3]);
  assert.deepEqual(await staffNotes(), [[true, true, true], [true, true, true]], 'the reopened score keeps both staves');
}

// ---- key-signatures.gp5: an inserted bar keeps the key beside it -------------------------------------

await openCopy(sources.keys);
// A right click leaves the cursor where it is: a left click puts it on bar 3 first.
await clickBeat(2, 0);
await clickBeat(2, 0, { button: 'right' });
await page.waitForSelector('[data-tab-edit-context-menu]', { timeout: 60000 });
await rendered(() => page.click('[data-tab-edit-context-menu] [data-tab-edit-action="insertBar"]'));
{
  const keys = await model((score) => score.tracks[0].staves[0].bars.slice(0, 5).map((b) => b.keySignature));
  assert.equal(keys[3], keys[2], `the inserted bar 4 keeps the key of bar 3: ${keys}`);
  const read = await saveAsAndReopen('keys-edited');
  assert.equal(read.tracks[0].staves[0].bars[3].keySignature, keys[2]);
}

// ---- chords.gp: every bar cut, one blank bar stays ----------------------------------------------------

await openCopy(sources.chords);
const chordBars = await masterBarCount();
await clickBeat(0, 0);
await editBars('Cut', async () => {
  await setStepper('From bar', 1);
  await setStepper('To bar', chordBars);
});
await applyDialog();
assert.equal(await masterBarCount(), 1, 'one bar stays');
assert.equal(await model((score) => score.tracks[0].staves[0].bars[0].voices[0].beats.every((b) => b.notes.length === 0)), true, 'it is blank');
await page.screenshot({ path: join(shots, '07-chords-cut.png') });
{
  const read = await saveAsAndReopen('chords-cut');
  assert.equal(read.masterBars.length, 1, 'the saved score holds the blank bar');
}

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the page reports no errors');
await app.close();
console.log('bar-editing e2e: ok');
process.exit(0);
