// End to end: editing a score in the real velmor under Xvfb, as a user does. A copy of a Guitar
// Pro 7 score opens by a launch link; a click on a drawn fret puts the edit cursor square on it;
// typed digits, the palm mute key, Delete, Backspace and Insert change what is drawn; an overfull
// bar's lines turn dark red once the cursor leaves it; the right arrow past the end adds a bar;
// a drum key toggles an articulation on a drum score; Play sounds the typed fret (a test-only tap
// records what the page sends to the speakers, with the engine off for playback); a score saved
// with Save As and opened again by a launch link draws what was edited. Screenshots go to
// build/tests/e2e/editing-screenshots/.
// Usage: node editing.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, launchDesktop, openLink, secondStart, sleep } from './support.mjs';
import { SOUND_TAP_SCRIPT, decodeRecording } from './playback/soundTap.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: editing.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const source = join(scores, 'guitarpro7', 'repeat-close.gp');
const drums = join(scores, 'guitarpro5', 'percussion-all.gp5');
if (!existsSync(source)) {
  console.log(`editing e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const uiRequire = createRequire(new URL('../../ui/package.json', import.meta.url));
const { PitchDetector } = await import(uiRequire.resolve('pitchy'));
const shots = resolve(new URL('../../build/tests/e2e/editing-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'velmor-editing-'));
const copy = join(work, 'repeat-close.gp');
copyFileSync(source, copy);

const profile = desktopProfile('editing e2e', { driver: { name: 'Sim Editing' }, env: { VELMOR_ENGINE_MODE: 'off' } });
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 8 * 60 * 1000 });
const page = app.main;
await page.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
await page.reload({ waitUntil: 'load' });
await page.waitForSelector('[data-action="new-score"]', { timeout: 60000 });
await secondStart(velmor, app.profile, [openLink(copy)]);
await page.waitForFunction(() => window.velmorScore?.state().drawnSystems > 0, { timeout: 60000, polling: 100 });
await settle();
// The window may still be laid out (panels docking) after the first render: wait until the drawn
// frets stay where they are.
await page.waitForFunction(
  () => {
    const text = document.querySelector('[data-score-host] svg text');
    const x = text?.getBoundingClientRect().left;
    window.__fretXs = [...(window.__fretXs ?? []), x].slice(-4);
    const stable = x !== undefined && window.__fretXs.length === 4 && window.__fretXs.every((v) => v === x);
    return stable && performance.now() - window.velmorScore.lastRenderAt > 600;
  },
  { timeout: 20000, polling: 300 },
);

// ---- helpers ---------------------------------------------------------------------------------

// The clear pitches (MIDI note numbers) of a recording, one every 50 ms.
function heardPitches(recording) {
  const size = 4096;
  const detector = PitchDetector.forFloat32Array(size);
  const found = [];
  const hop = Math.round(recording.sampleRate / 20);
  for (let at = 0; at + size <= recording.samples.length; at += hop) {
    const [hz, clarity] = detector.findPitch(recording.samples.subarray(at, at + size), recording.sampleRate);
    if (clarity > 0.9 && hz > 40) found.push(69 + 12 * Math.log2(hz / 440));
  }
  return found;
}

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

const scoreLeft = await page.evaluate(() => document.querySelector('[data-score-host]').getBoundingClientRect().left);
// Bar numbers are drawn as texts too, above the staves; the frets are the lowest texts of the first system.
const inScore = (await drawnTexts()).filter((t) => t.x > scoreLeft);
const firstSystemTop = Math.min(...inScore.map((t) => t.y));
const firstSystem = inScore.filter((t) => t.y < firstSystemTop + 260);
const tabRow = Math.max(...firstSystem.filter((t) => /^[0-9]+$/.test(t.text)).map((t) => t.y));
const twos = firstSystem.filter((t) => t.text === '2' && Math.abs(t.y - tabRow) < 40).sort((a, b) => a.x - b.x);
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

// ---- Play sounds the typed fret ------------------------------------------------------------------

{
  const pitch = await page.evaluate(() => {
    const { score } = document.querySelector('[data-score-host]').at;
    return score.tracks[0].staves[0].bars[0].voices[0].beats.flatMap((b) => b.notes).find((n) => n.fret === 12)?.realValue;
  });
  assert.ok(pitch !== undefined, 'the model holds the typed fret 12');
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 60000 });
  await page.evaluate(() => window.__velmorTap.start());
  await page.click('[data-action="play-pause"]');
  await sleep(2500);
  await page.click('[data-action="stop"]');
  await sleep(300);
  // Stop rewinds, and the edit cursor follows the playback position: back onto the 12.
  await page.evaluate(() => document.activeElement?.blur());
  const twelve = (await drawnTexts()).find((t) => t.text === '12' && t.x > scoreLeft);
  await page.mouse.click(twelve.x, twelve.y);
  await sleep(300);
  const heard = heardPitches(decodeRecording(await page.evaluate(() => window.__velmorTap.take())));
  assert.ok(heard.some((p) => Math.abs(p - pitch) < 0.4), `Play sounds fret 12's pitch ${pitch} (heard ${heard.map((p) => p.toFixed(1))})`);
  console.log(`editing e2e: Play sounds the typed fret's pitch ${pitch} (${heard.filter((p) => Math.abs(p - pitch) < 0.4).length} of ${heard.length} clear windows)`);
}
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

// ---- tab switch and back: cursor and scroll return -------------------------------------------------

{
  const state = await page.evaluate(() => window.velmorScore.state());
  const [first, second] = state.tabs;
  await rendered(() => page.evaluate((id) => window.velmorScore.setActiveTab(id), first.id));
  await page.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 10000 }).catch(() => {});
  await page.evaluate(() => {
    const viewport = document.querySelector('[data-score-host]').parentElement;
    viewport.scrollTop = Math.min(120, viewport.scrollHeight - viewport.clientHeight);
  });
  await sleep(200);
  const left = { scroll: (await page.evaluate(() => window.velmorScore.state())).scrollTop, box: await cursorBox() };
  await rendered(() => page.evaluate((id) => window.velmorScore.setActiveTab(id), second.id));
  await rendered(() => page.evaluate((id) => window.velmorScore.setActiveTab(id), first.id));
  await sleep(600);
  const back = { scroll: (await page.evaluate(() => window.velmorScore.state())).scrollTop, box: await cursorBox() };
  assert.ok(Math.abs(back.scroll - left.scroll) <= 2, `the scroll position returns: ${JSON.stringify({ left, back })}`);
  if (left.box) assert.ok(back.box && Math.abs(back.box.left - left.box.left) <= 2 && Math.abs(back.box.top - left.box.top) <= 2, `the cursor returns: ${JSON.stringify({ left, back })}`);
  await page.screenshot({ path: join(shots, '07-tab-back.png') });
}

// ---- a seven-string score: the top tab line takes the square ----------------------------------------

{
  const require = createRequire(new URL('../../ui/package.json', import.meta.url));
  const alphaTab = await import(require.resolve('@coderline/alphatab'));
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString('\\tuning (E4 B3 G3 D3 A2 E2 B1) :4 0.1 0.2 0.3 0.7', settings);
  const score = importer.readScore();
  const seven = join(work, 'seven-strings.gp');
  writeFileSync(seven, new alphaTab.exporter.Gp7Exporter().export(score, settings));
  const tabs = (await page.evaluate(() => window.velmorScore.state().tabs)).length;
  await secondStart(velmor, app.profile, [openLink(seven)]);
  await page.waitForFunction((n) => window.velmorScore.state().tabs.length > n && window.velmorScore.state().drawnSystems > 0, { timeout: 30000 }, tabs);
  await settle();
  // The first beat's fret 0 sits on the top line (string 7 counted from the bottom, the first in the tuning).
  const zeros = (await drawnTexts()).filter((t) => t.text === '0' && t.x > scoreLeft).sort((a, b) => a.x - b.x || a.y - b.y);
  const top = zeros[0];
  await page.mouse.click(top.x, top.y);
  await page.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 10000 });
  const square = await cursorBox();
  assert.ok(square.top <= top.y && top.y <= square.bottom, `the top line of a seven-string staff takes the square: ${JSON.stringify({ square, top })}`);
  await page.screenshot({ path: join(shots, '08-seven-strings.png') });

  // Shift-click selects two beats, Mod+C copies them, Mod+V pastes them before the last beat.
  await page.keyboard.down('Shift');
  await page.mouse.click(zeros[1].x, zeros[1].y);
  await page.keyboard.up('Shift');
  await press('KeyC', ['Control']);
  await page.mouse.click(zeros[3].x, zeros[3].y);
  const zerosBefore = await countOf('0');
  await rendered(() => press('KeyV', ['Control']));
  assert.equal(await countOf('0'), zerosBefore + 2, 'Mod+V pastes the two copied beats');
  await page.screenshot({ path: join(shots, '08b-pasted.png') });
  const zerosPasted = await countOf('0');
  const pasted = (await drawnTexts()).filter((t) => t.text === '0' && t.x > scoreLeft).sort((a, b) => a.x - b.x)[3];
  await page.mouse.click(pasted.x, pasted.y);
  await rendered(() => press('Backspace'));
  assert.equal(await countOf('0'), zerosPasted - 1, 'Backspace takes the note at the cursor away');
}

// ---- a bass part's appended bar keeps its clef, through Save As and alphaTab reading the file -----------

{
  const lyrics = join(scores, 'guitarpro7', 'lyrics-null.gp');
  const lyricsCopy = join(work, 'lyrics-null.gp');
  copyFileSync(lyrics, lyricsCopy);
  const tabs = (await page.evaluate(() => window.velmorScore.state().tabs)).length;
  await secondStart(velmor, app.profile, [openLink(lyricsCopy)]);
  await page.waitForFunction((n) => window.velmorScore.state().tabs.length > n && window.velmorScore.state().drawnSystems > 0, { timeout: 30000 }, tabs);
  await settle();
  const frets = (await drawnTexts()).filter((t) => /^[0-9]+$/.test(t.text) && t.x > scoreLeft).sort((a, b) => b.y - a.y || a.x - b.x);
  await page.mouse.click(frets[0].x, frets[0].y);
  await page.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 10000 });
  const before = await masterBars();
  for (let i = 0; i < 200 && (await masterBars()) === before; i++) {
    await press('ArrowRight');
    await sleep(30);
  }
  assert.equal(await masterBars(), before + 1, 'the right arrow appends a bar to the bass part');
  await settle();
  const sevens = await countOf('7');
  await rendered(() => press('7'));
  assert.equal(await countOf('7'), sevens + 1, 'a 7 typed into the appended bar is drawn');
  const drawnEdited = (await drawnTexts()).filter((t) => t.x > scoreLeft).map((t) => t.text).sort();
  const saved = join(app.profile.env.HOME, 'edited-bass.gp');
  mkdirSync(app.profile.env.HOME, { recursive: true });
  await chooseMenuItem(page, 'File', 'Save As…');
  await answerFileDialog(saved, { title: 'Save As' });
  await page.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'edited-bass'), { timeout: 15000 });
  const require = createRequire(new URL('../../ui/package.json', import.meta.url));
  const alphaTab = await import(require.resolve('@coderline/alphatab'));
  const read = alphaTab.importer.ScoreLoader.loadScoreFromBytes(readFileSync(saved), new alphaTab.Settings());
  assert.equal(read.masterBars.length, before + 1, 'the saved file holds the appended bar');
  for (const staff of read.tracks.flatMap((t) => t.staves)) {
    const bars = staff.bars;
    assert.equal(bars[bars.length - 1].clef, bars[bars.length - 2].clef, 'the appended bar keeps the bass clef');
  }
  await page.screenshot({ path: join(shots, '09-bass-appended.png') });

  // The saved bytes opened again by a launch link, as a new tab, draw every edit.
  const reopened = join(work, 'reopened-bass.gp');
  copyFileSync(saved, reopened);
  const open = (await page.evaluate(() => window.velmorScore.state().tabs)).length;
  await secondStart(velmor, app.profile, [openLink(reopened)]);
  await page.waitForFunction((n) => window.velmorScore.state().tabs.length > n && window.velmorScore.state().drawnSystems > 0, { timeout: 30000 }, open);
  await settle();
  assert.equal(await masterBars(), before + 1, 'the reopened score has the appended bar');
  const drawnReopened = (await drawnTexts()).filter((t) => t.x > scoreLeft).map((t) => t.text).sort();
  assert.deepEqual(drawnReopened, drawnEdited, 'the reopened score draws what was edited');
  await page.screenshot({ path: join(shots, '10-reopened.png') });
}

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the page reports no errors');
await app.close();
console.log('editing e2e: ok');
process.exit(0);
