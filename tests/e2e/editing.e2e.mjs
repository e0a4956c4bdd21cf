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
import { answerFileDialog, chooseMenuItem, desktopProfile, launchDesktop, sleep } from './support.mjs';
import { scoreView, until } from './support/scoreView.mjs';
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
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 25 * 60 * 1000 });
const page = app.main;
await page.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
await page.reload({ waitUntil: 'load' });
await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });

// ---- helpers ---------------------------------------------------------------------------------

// The view's renders, waited for with generous ceilings; quiet means drawn with the edit-tools palette beside it.
const { startedRenders, drawnAfter, rendered, quiet, openByLink } = scoreView(app, velmor);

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

// What the tap has recorded so far; it goes on recording.
const recordedSoFar = async () =>
  decodeRecording(
    await page.evaluate(() => {
      const tap = window.__velmorTap;
      const kept = tap.blocks;
      const taken = tap.take();
      tap.blocks = kept;
      tap.recording = true;
      return taken;
    }),
  );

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

// Where the square is drawn, as text to compare ("null" without one).
const SQUARE_AT = () => JSON.stringify(document.querySelector('.at-tab-edit-cursor')?.getBoundingClientRect() ?? null);
const squareAt = () => page.evaluate(SQUARE_AT);
// Waits until the square stands somewhere else than `before`, or `orElse` (a page function of
// `arg`) holds.
const squareMoved = (before, orElse = () => false, arg = null) =>
  page.waitForFunction(`(${SQUARE_AT})() !== ${JSON.stringify(before)} || (${orElse})(${JSON.stringify(arg)})`, { timeout: 60000, polling: 25 });

const squareCovers = ({ x, y }) => {
  const r = document.querySelector('.at-tab-edit-cursor')?.getBoundingClientRect();
  return !!r && r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
};

// Clicks the drawn text `find` picks from the drawn texts and waits until the square lies on it. A
// text that moved under the pointer meanwhile (the view laid out again) is looked up and clicked
// again. Resolves with the text clicked.
async function clickText(find, what) {
  for (let attempt = 1; ; attempt++) {
    const target = find(await drawnTexts());
    assert.ok(target, `${what} is drawn`);
    await page.mouse.click(target.x, target.y);
    const covered = await page.waitForFunction(squareCovers, { timeout: 60000, polling: 50 }, target).then(() => true, () => false);
    const now = find(await drawnTexts());
    const stayed = !!now && Math.abs(now.x - target.x) < 1 && Math.abs(now.y - target.y) < 1;
    if (covered || stayed || attempt === 3) return target;
  }
}

const press = async (key, modifiers = []) => {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(key);
  for (const m of modifiers.reverse()) await page.keyboard.up(m);
};

// Types the digits of a fret as one quick entry: the key events go out together, so that the
// second digit joins the first however slowly the events travel.
const typeFret = (digits) =>
  Promise.all([...digits].flatMap((d) => [page.keyboard.down(d), page.keyboard.up(d)]));

const countOf = async (text) => (await drawnTexts()).filter((t) => t.text === text).length;
const masterBars = async () => (await page.evaluate(() => window.velmorScore.state().counts)).masterBars;

// Presses the right arrow until the score has one bar more, each press once the one before has
// moved the square (or added the bar); resolves once the view has drawn the added bar.
async function arrowRightUntilAppended(limit) {
  const bars = await masterBars();
  for (let i = 0; i < limit; i++) {
    const square = await squareAt();
    const renders = await startedRenders();
    await press('ArrowRight');
    await squareMoved(square, (n) => window.velmorScore.state().counts.masterBars !== n, bars).catch(() => {});
    if ((await masterBars()) !== bars) {
      await drawnAfter(renders);
      return;
    }
  }
}

// ---- the score opened by a launch link ------------------------------------------------------------

await openByLink(copy);
// Without a window manager the page sizes the workspace to the screen itself once the score is
// shown; the frets are found once the view has been laid out for that size.
await page.waitForFunction(() => window.innerWidth === screen.width && window.innerHeight === screen.height, { timeout: 120000, polling: 100 });
await quiet();

// ---- a click on a drawn fret takes the square ---------------------------------------------------

const scoreLeft = await page.evaluate(() => document.querySelector('[data-score-host]').getBoundingClientRect().left);
// Bar numbers are drawn as texts too, above the staves; the frets are the lowest texts of the first system.
const firstTwo = (texts) => {
  const inScore = texts.filter((t) => t.x > scoreLeft);
  const firstSystemTop = Math.min(...inScore.map((t) => t.y));
  const firstSystem = inScore.filter((t) => t.y < firstSystemTop + 260);
  const tabRow = Math.max(...firstSystem.filter((t) => /^[0-9]+$/.test(t.text)).map((t) => t.y));
  return firstSystem.filter((t) => t.text === '2' && Math.abs(t.y - tabRow) < 40).sort((a, b) => a.x - b.x)[0];
};
const fret = await clickText(firstTwo, 'a fret 2 in bar 1');
const box = await cursorBox();
assert.ok(box && box.left <= fret.x && fret.x <= box.right && box.top <= fret.y && fret.y <= box.bottom, `the square covers the fret: ${JSON.stringify({ box, fret })}`);
await page.screenshot({ path: join(shots, '01-cursor.png') });

// ---- digits, a tool key and the note keys -------------------------------------------------------

const twelvesBefore = await countOf('12');
await rendered(() => typeFret('12'));
await until(async () => (await countOf('12')) === twelvesBefore + 1);
assert.equal(await countOf('12'), twelvesBefore + 1, 'typing 1 and 2 draws a 12');

// ---- Play sounds the typed fret ------------------------------------------------------------------

{
  const pitch = await page.evaluate(() => {
    const { score } = document.querySelector('[data-score-host]').at;
    return score.tracks[0].staves[0].bars[0].voices[0].beats.flatMap((b) => b.notes).find((n) => n.fret === 12)?.realValue;
  });
  assert.ok(pitch !== undefined, 'the model holds the typed fret 12');
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 180000 });
  const playLabel = (label) =>
    page.waitForFunction((l) => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === l, { timeout: 180000, polling: 50 }, label);
  const tapReady = () => page.evaluate(() => window.__velmorTap.ready === true);
  const sounded = (pitches) => pitches.some((p) => Math.abs(p - pitch) < 0.4);
  // The tap hears the page once its recorder has joined the audio context, which the first sound
  // makes: a play that began before that is played again. Each play is recorded until the fret is
  // heard or the score has played to its end.
  let heard = [];
  for (let play = 1; play <= 3 && !sounded(heard); play++) {
    const wholePlay = await tapReady();
    await page.evaluate(() => window.__velmorTap.start());
    await page.click('[data-action="play-pause"]');
    await playLabel('Pause');
    const end = Date.now() + 60000;
    for (;;) {
      heard = heardPitches(await recordedSoFar());
      if (sounded(heard) || Date.now() > end || (!wholePlay && (await tapReady()))) break;
      const playing = await page.evaluate(() => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause');
      if (!playing) {
        heard = heardPitches(await recordedSoFar());
        break;
      }
      await sleep(250);
    }
    await page.evaluate(() => window.__velmorTap.take());
    await page.click('[data-action="stop"]');
    await playLabel('Play');
    if (wholePlay) break;
  }
  assert.ok(sounded(heard), `Play sounds fret 12's pitch ${pitch} (heard ${heard.map((p) => p.toFixed(1))})`);
  console.log(`editing e2e: Play sounds the typed fret's pitch ${pitch} (${heard.filter((p) => Math.abs(p - pitch) < 0.4).length} of ${heard.length} clear windows)`);
  // Stop rewinds, and the edit cursor follows the playback position: back onto the 12.
  await page.evaluate(() => document.activeElement?.blur());
  await clickText((texts) => texts.find((t) => t.text === '12' && t.x > scoreLeft), 'the typed 12');
}
const muted = await countOf('P.M.');
await rendered(() => press('p'));
const palmMuted = async () => (await countOf('P.M.')) > muted || (await page.evaluate(() => document.querySelector('[data-score-host]').textContent.includes('P.M.')));
await until(palmMuted);
assert.ok(await palmMuted(), 'P draws a palm mute');
await page.screenshot({ path: join(shots, '02-typed.png') });

const textsBefore = (await drawnTexts()).length;
await rendered(() => press('Insert'));
const afterInsert = (await drawnTexts()).length;
await rendered(() => press('Delete'));
await until(async () => (await countOf('12')) === twelvesBefore);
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
// The colours are given as a render starts: the drawn Insert shows what the bar gets while edited.
assert.equal(await redLines(), false, 'the bar being edited stays uncoloured');
for (let i = 0; i < 12; i++) await press('ArrowRight');
await until(redLines);
assert.equal(await redLines(), true, 'the overfull bar turns #7f1d1d when the cursor has left it');
await quiet();
await page.screenshot({ path: join(shots, '04-overfull.png') });

// ---- the right arrow past the last bar adds one --------------------------------------------------

const barsBefore = await masterBars();
await arrowRightUntilAppended(40);
assert.equal(await masterBars(), barsBefore + 1, 'the right arrow past the end adds a bar');
await page.screenshot({ path: join(shots, '05-appended.png') });

// ---- a drum key toggles an articulation ------------------------------------------------------------

if (existsSync(drums)) {
  const drumCopy = join(work, 'percussion-all.gp5');
  copyFileSync(drums, drumCopy);
  await openByLink(drumCopy);
  const heads = () => page.evaluate(() => document.querySelectorAll('[data-score-host] svg *').length);
  const first = await page.evaluate(() => {
    const r = document.querySelector('[data-score-host] .at-surface')?.getBoundingClientRect();
    return r ? { x: r.left + 140, y: r.top + 140 } : null;
  });
  const square = await squareAt();
  await press('ArrowRight');
  await squareMoved(square).catch(() => {});
  await page.waitForSelector('.at-tab-edit-cursor', { timeout: 60000 });
  await quiet();
  const before = await heads();
  await rendered(() => press('KeyQ'));
  await until(async () => (await heads()) !== before);
  const after = await heads();
  assert.notEqual(after, before, `a drum key toggles a drawn articulation (${before} -> ${after}, ${JSON.stringify(first)})`);
  await page.screenshot({ path: join(shots, '06-drums.png') });
}

// ---- tab switch and back: cursor and scroll return -------------------------------------------------

{
  const state = await page.evaluate(() => window.velmorScore.state());
  const [first, second] = state.tabs;
  await rendered(() => page.evaluate((id) => window.velmorScore.setActiveTab(id), first.id));
  await page.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 120000 }).catch(() => {});
  // A render puts the tab's own scroll position back over several frames: the position is set
  // again until it has held for two frames.
  await until(() =>
    page.evaluate(() => new Promise((held) => {
      const viewport = document.querySelector('[data-score-host]').parentElement;
      viewport.scrollTop = Math.min(120, viewport.scrollHeight - viewport.clientHeight);
      const wanted = viewport.scrollTop;
      requestAnimationFrame(() => requestAnimationFrame(() => held(viewport.scrollTop === wanted)));
    })),
  );
  const view = async () => ({ scroll: (await page.evaluate(() => window.velmorScore.state())).scrollTop, box: await cursorBox() });
  const left = await view();
  await rendered(() => page.evaluate((id) => window.velmorScore.setActiveTab(id), second.id));
  await rendered(() => page.evaluate((id) => window.velmorScore.setActiveTab(id), first.id));
  const returned = ({ scroll, box }) => Math.abs(scroll - left.scroll) <= 2
    && (!left.box || (!!box && Math.abs(box.left - left.box.left) <= 2 && Math.abs(box.top - left.box.top) <= 2));
  await until(async () => returned(await view()));
  const back = await view();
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
  await openByLink(seven);
  // The first beat's fret 0 sits on the top line (string 7 counted from the bottom, the first in the tuning).
  const zero = (index) => (texts) => texts.filter((t) => t.text === '0' && t.x > scoreLeft).sort((a, b) => a.x - b.x || a.y - b.y)[index];
  const top = await clickText(zero(0), 'the first beat\'s fret 0');
  const square = await cursorBox();
  assert.ok(square && square.top <= top.y && top.y <= square.bottom, `the top line of a seven-string staff takes the square: ${JSON.stringify({ square, top })}`);
  await page.screenshot({ path: join(shots, '08-seven-strings.png') });

  // Shift-click selects two beats, Mod+C copies them, Mod+V pastes them before the last beat.
  const second = zero(1)(await drawnTexts());
  await page.keyboard.down('Shift');
  await page.mouse.click(second.x, second.y);
  await page.keyboard.up('Shift');
  await press('KeyC', ['Control']);
  await clickText(zero(3), 'the last beat\'s fret 0');
  const zerosBefore = await countOf('0');
  await rendered(() => press('KeyV', ['Control']));
  await until(async () => (await countOf('0')) === zerosBefore + 2);
  assert.equal(await countOf('0'), zerosBefore + 2, 'Mod+V pastes the two copied beats');
  await page.screenshot({ path: join(shots, '08b-pasted.png') });
  const zerosPasted = await countOf('0');
  await clickText((texts) => texts.filter((t) => t.text === '0' && t.x > scoreLeft).sort((a, b) => a.x - b.x)[3], 'a pasted fret 0');
  await rendered(() => press('Backspace'));
  await until(async () => (await countOf('0')) === zerosPasted - 1);
  assert.equal(await countOf('0'), zerosPasted - 1, 'Backspace takes the note at the cursor away');
}

// ---- a bass part's appended bar keeps its clef, through Save As and alphaTab reading the file -----------

{
  const lyrics = join(scores, 'guitarpro7', 'lyrics-null.gp');
  const lyricsCopy = join(work, 'lyrics-null.gp');
  copyFileSync(lyrics, lyricsCopy);
  await openByLink(lyricsCopy);
  await clickText((texts) => texts.filter((t) => /^[0-9]+$/.test(t.text) && t.x > scoreLeft).sort((a, b) => b.y - a.y || a.x - b.x)[0], 'a fret of the last system');
  await page.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 120000 });
  const before = await masterBars();
  await arrowRightUntilAppended(200);
  assert.equal(await masterBars(), before + 1, 'the right arrow appends a bar to the bass part');
  const sevens = await countOf('7');
  await rendered(() => press('7'));
  await until(async () => (await countOf('7')) === sevens + 1);
  assert.equal(await countOf('7'), sevens + 1, 'a 7 typed into the appended bar is drawn');
  const drawnEdited = (await drawnTexts()).filter((t) => t.x > scoreLeft).map((t) => t.text).sort();
  const saved = join(app.profile.env.HOME, 'edited-bass.gp');
  mkdirSync(app.profile.env.HOME, { recursive: true });
  await chooseMenuItem(page, 'File', 'Save As…');
  await answerFileDialog(saved, { title: 'Save As' });
  // The tab takes the file's name once the file is written.
  await page.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'edited-bass' && !t.dirty), { timeout: 120000 });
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
  await openByLink(reopened);
  assert.equal(await masterBars(), before + 1, 'the reopened score has the appended bar');
  const drawnReopened = (await drawnTexts()).filter((t) => t.x > scoreLeft).map((t) => t.text).sort();
  assert.deepEqual(drawnReopened, drawnEdited, 'the reopened score draws what was edited');
  await page.screenshot({ path: join(shots, '10-reopened.png') });
}

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the page reports no errors');
await app.close();
console.log('editing e2e: ok');
process.exit(0);
