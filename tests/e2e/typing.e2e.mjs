// End to end: a riff typed through the keyboard in the real velmor under Xvfb, as fast as a
// guitarist types: frets and arrow keys sent 0, 50 and 200 ms apart, on an 8-bar score and on a
// 216-bar one, without waiting for the view to draw what a key did. Every fret must land on its
// beat in the model, the edit cursor must end where the keys took it (a render that lands late
// never moves it back), the file saved with Save As must hold every fret on its beat, and the
// auditions each typed fret plays must raise no page error. On the 8-bar score a hammer-on is also
// pressed before its next note exists, which must join that note once it is typed, and be saved;
// last, digits typed on a MusicXML staff of notation only must change nothing. Screenshots go to
// build/tests/e2e/typing-screenshots/.
// Usage: node typing.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, launchDesktop, sleep } from './support.mjs';
import { DIGIT_PAIR_MS, keyPresser } from './support/keys.mjs';
import { scoreView, until } from './support/scoreView.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: typing.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const longSource = join(scores, 'guitarpro4', 'fade-to-black.gp4');
if (!existsSync(longSource)) {
  console.log(`typing e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const uiRequire = createRequire(new URL('../../ui/package.json', import.meta.url));
const alphaTab = await import(uiRequire.resolve('@coderline/alphatab'));
const shots = resolve(new URL('../../build/tests/e2e/typing-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'velmor-typing-'));

// Eight 4/4 bars of quarter rests on a six-string guitar, written as a Guitar Pro 7 file.
const eightBars = join(work, 'eight-bars.gp');
{
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(`\\tuning (E4 B3 G3 D3 A2 E2) ${Array(8).fill(':4 r r r r').join(' | ')}`, settings);
  writeFileSync(eightBars, new alphaTab.exporter.Gp7Exporter().export(importer.readScore(), settings));
}
const longScore = join(work, 'fade-to-black.gp4');
copyFileSync(longSource, longScore);

const profile = desktopProfile('typing e2e', { driver: { name: 'Sim Typing' }, env: { VELMOR_ENGINE_MODE: 'off' } });
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 25 * 60 * 1000 });
const page = app.main;
await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
const { quiet, openByLink } = scoreView(app, velmor, { ceilingMs: 180000 });

// ---- helpers ---------------------------------------------------------------------------------

// The edit cursor as the score view's probe gives it (bar counted from 1), as a place in the model:
// master bar index, voice, beat index in the voice, string. The riffs are typed in the first voice.
const cursor = () =>
  page.evaluate(() => {
    const c = window.velmorScore.state().cursor;
    return c && { bar: c.bar - 1, voice: 0, beat: c.beat, string: c.string };
  });
const sameCursor = (a, b) => !!a && !!b && a.bar === b.bar && a.voice === b.voice && a.beat === b.beat && a.string === b.string;

// A real click on a drawn beat of track 0 (on its first note when it has one), the viewport first
// scrolled to it with the wheel as the user would; done once the editor's cursor is on the beat.
async function clickBeat(barIndex, beatIndex) {
  const locate = () =>
    page.evaluate(({ barIndex, beatIndex }) => {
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
    }, { barIndex, beatIndex });
  const inView = (p) => p.y >= p.viewportTop + 60 && p.y <= p.viewportTop + p.viewportHeight - 60;
  for (let attempt = 1; ; attempt++) {
    let p = await locate();
    if (!inView(p)) {
      await page.mouse.move(p.x, p.viewportTop + p.viewportHeight / 2);
      await page.mouse.wheel({ deltaY: p.y - (p.viewportTop + p.viewportHeight / 2) });
      await until(async () => inView(await locate()), 60000);
      p = await locate();
    }
    await page.mouse.click(p.x, p.y);
    const on = await until(async () => {
      const c = await cursor();
      return !!c && c.bar === barIndex && c.beat === beatIndex;
    }, 30000);
    if (on || attempt === 3) return;
  }
}

// Presses a key and waits until the cursor has moved (a set-up step, not the timed riff).
async function moveCursor(key) {
  const before = await cursor();
  await page.keyboard.press(key);
  await until(async () => !sameCursor(await cursor(), before), 30000);
}

async function cursorToString(string) {
  for (let i = 0; i < 8 && (await cursor()).string !== string; i++) await moveCursor((await cursor()).string < string ? 'ArrowUp' : 'ArrowDown');
  assert.equal((await cursor()).string, string, 'the cursor is on the string the riff starts on');
}

// The riff: a fret (its digits pressed together, as one types a two-digit number) or a key.
const RIFF = ['5', 'ArrowRight', '7', 'ArrowRight', '9', 'ArrowRight', '2', 'ArrowRight', 'ArrowUp', '12', 'ArrowRight', '9', 'ArrowRight', '10'];
// Where its frets land: beats after the first, strings above the first.
const RIFF_FRETS = [
  { step: 0, up: 0, fret: 5 },
  { step: 1, up: 0, fret: 7 },
  { step: 2, up: 0, fret: 9 },
  { step: 3, up: 0, fret: 2 },
  { step: 4, up: 1, fret: 12 },
  { step: 5, up: 1, fret: 9 },
  { step: 6, up: 1, fret: 10 },
];
const RIFF_STEPS = 6;

// The places the riff will take from the cursor, walked in the model as the right arrow walks (the
// bars it crosses are full, so no beat is added): master bar, voice, beat index and string.
const riffPlaces = (start) =>
  page.evaluate(({ start, frets }) => {
    const at = document.querySelector('[data-score-host]').at;
    let beat = at.score.tracks[0].staves[0].bars[start.bar].voices[start.voice].beats[start.beat];
    const walked = [];
    for (let step = 0; step <= frets.at(-1).step; step++, beat = beat.nextBeat) {
      walked.push({ bar: beat.voice.bar.index, voice: beat.voice.index, beat: beat.voice.beats.indexOf(beat) });
    }
    return frets.map((f) => ({ ...walked[f.step], string: start.string + f.up, fret: f.fret }));
  }, { start, frets: RIFF_FRETS });

// What the page's model holds at those places.
const fretsInView = (places) =>
  page.evaluate((places) => {
    const at = document.querySelector('[data-score-host]').at;
    return places.map((p) => at.score.tracks[0].staves[0].bars[p.bar]?.voices[p.voice]?.beats[p.beat]?.getNoteOnString(p.string)?.fret ?? null);
  }, places);

const pressAt = await keyPresser(page);

// Types the riff with `gap` ms between one entry and the next, without waiting for the view.
async function typeRiff(gap) {
  const sent = [];
  let last = 0;
  for (const [i, entry] of RIFF.entries()) {
    if (i > 0 && gap > 0) await sleep(gap);
    const keys = /^[0-9]+$/.test(entry) ? [...entry] : [entry];
    // Pressed in the order sent, however close together.
    const at = Math.max(Date.now(), last + 1);
    keys.forEach((key, k) => sent.push(...pressAt(key, (last = at + k * DIGIT_PAIR_MS))));
  }
  await Promise.all(sent);
}

// Types the riff at each gap from where the cursor stands, each riff one beat after the last; gives
// the places every fret must be found at.
async function riffsAtEveryGap(label) {
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 180000 });
  const expected = [];
  for (const gap of [0, 50, 200]) {
    await quiet();
    const start = await cursor();
    const places = await riffPlaces(start);
    const last = places.at(-1);
    const end = { bar: last.bar, voice: last.voice, beat: last.beat, string: start.string + 1 };
    await typeRiff(gap);
    // The view catches up: until every render the keys asked for has landed.
    await quiet();
    await until(async () => sameCursor(await cursor(), end) && JSON.stringify(await fretsInView(places)) === JSON.stringify(places.map((p) => p.fret)), 120000);
    await quiet();
    assert.deepEqual(await fretsInView(places), places.map((p) => p.fret), `${label}, keys ${gap} ms apart: every fret on its beat (${JSON.stringify(places)})`);
    assert.deepEqual(await cursor(), end, `${label}, keys ${gap} ms apart: the cursor stays where the keys took it`);
    await page.screenshot({ path: join(shots, `${label.replace(/[^a-z0-9]+/gi, '-')}-${gap}ms.png`) });
    console.log(`typing e2e: ${label}, keys ${gap} ms apart: ${places.length} frets on their beats`);
    expected.push(...places);
    // The next riff starts one beat on, on the riff's first string.
    await moveCursor('ArrowRight');
    await moveCursor('ArrowDown');
  }
  return expected;
}

// Saves the active tab with Save As and reads the file back with alphaTab.
async function saveAndRead(name) {
  mkdirSync(app.profile.env.HOME, { recursive: true });
  const saved = join(app.profile.env.HOME, `${name}.gp`);
  await chooseMenuItem(page, 'File', 'Save As…');
  await answerFileDialog(saved, { title: 'Save As' });
  await page.waitForFunction((label) => window.velmorScore.state().tabs.some((t) => t.label === label && !t.dirty), { timeout: 180000 }, name);
  return alphaTab.importer.ScoreLoader.loadScoreFromBytes(readFileSync(saved), new alphaTab.Settings());
}

const fretsIn = (read, places) => places.map((p) => read.tracks[0].staves[0].bars[p.bar]?.voices[p.voice]?.beats[p.beat]?.getNoteOnString(p.string)?.fret ?? null);

const tool = (id) =>
  page.evaluate((id) => document.querySelector(`[data-edit-tools-palette] [data-edit-tool="${id}"]`)?.getAttribute('aria-pressed') ?? null, id);

// The note on `string` of the first beats of a bar in the page's model: its fret and what its
// hammer-on joins it to.
const hammerInView = (bar, string) =>
  page.evaluate(({ bar, string }) => {
    const beats = document.querySelector('[data-score-host]').at.score.tracks[0].staves[0].bars[bar].voices[0].beats;
    const [first, second] = [beats[0], beats[1]].map((b) => b?.getNoteOnString(string));
    return { fret: first?.fret ?? null, joined: !!first && !!second && first.hammerPullDestination === second, next: second?.fret ?? null };
  }, { bar, string });

// ---- eight bars ---------------------------------------------------------------------------------

await openByLink(eightBars);
await page.waitForFunction(() => window.innerWidth === screen.width && window.innerHeight === screen.height, { timeout: 120000, polling: 100 });
await quiet();
await clickBeat(0, 0);
await cursorToString(3);
const eightPlaces = await riffsAtEveryGap('eight bars');

// A hammer-on pressed on the last note typed, before the note it leads to exists: the tool stays
// pressed, and the note typed next is joined to it, in the view and in the saved file.
const HAMMER_BAR = 5;
await clickBeat(HAMMER_BAR, 0);
await cursorToString(3);
await page.keyboard.press('5');
await until(async () => (await hammerInView(HAMMER_BAR, 3)).fret === 5, 60000);
await page.keyboard.press('h');
await until(async () => (await tool('hammerPullOff')) === 'true', 60000);
assert.equal(await tool('hammerPullOff'), 'true', 'the hammer-on waiting for its next note shows pressed');
await page.keyboard.press('ArrowRight');
await page.keyboard.press('7');
await until(async () => (await hammerInView(HAMMER_BAR, 3)).joined, 60000);
await quiet();
assert.deepEqual(await hammerInView(HAMMER_BAR, 3), { fret: 5, joined: true, next: 7 }, 'the hammer-on joins the note typed after it');

const eightRead = await saveAndRead('eight-bars-typed');
assert.deepEqual(fretsIn(eightRead, eightPlaces), eightPlaces.map((p) => p.fret), 'the saved eight bars hold every fret on its beat');
const savedHammer = eightRead.tracks[0].staves[0].bars[HAMMER_BAR].voices[0].beats[0].getNoteOnString(3);
assert.equal(savedHammer?.isHammerPullOrigin && savedHammer.hammerPullDestination?.fret, 7, 'the saved file holds the hammer-on into the note typed after it');
console.log('typing e2e: a hammer-on pressed before its next note joined it, in the view and in the saved file');

// ---- a long score -------------------------------------------------------------------------------

await openByLink(longScore);
await quiet();
// Bar 77 of the first guitar, two thirds down the score's drawn systems.
await clickBeat(76, 0);
await cursorToString(3);
const longPlaces = await riffsAtEveryGap('216 bars');
assert.deepEqual(fretsIn(await saveAndRead('fade-to-black-typed'), longPlaces), longPlaces.map((p) => p.fret), 'the saved long score holds every fret on its beat');

// ---- a staff of notation only ------------------------------------------------------------------

// A MusicXML part without strings: digits typed on it change nothing. The arrow key after them
// tells when the page has taken them (keys act in order).
const notationOnly = join(work, 'pitches.xml');
copyFileSync(join(scores, 'musicxml-testsuite', '01a-Pitches-Pitches.xml'), notationOnly);
await openByLink(notationOnly);
await quiet();
await clickBeat(0, 0);
const notesOf = () =>
  page.evaluate(() =>
    document.querySelector('[data-score-host]').at.score.tracks[0].staves[0].bars[0].voices[0].beats.map((b) => b.notes.map((n) => n.realValue)),
  );
const notationBefore = await notesOf();
const clicked = await cursor();
// Two digits: a fret of two digits would be entered as soon as its second digit comes.
await page.keyboard.press('1');
await page.keyboard.press('2');
await page.keyboard.press('ArrowRight');
await until(async () => !sameCursor(await cursor(), clicked), 30000);
await quiet();
assert.deepEqual(await notesOf(), notationBefore, 'digits typed on a staff without tablature change no note');
const activeTab = () => page.evaluate(() => { const st = window.velmorScore.state(); return st.tabs.find((t) => t.id === st.activeTabId) ?? null; });
assert.equal((await activeTab())?.path, notationOnly, 'the notation-only score is the tab typed into');
assert.equal((await activeTab())?.dirty, false, 'nor mark the score changed');
console.log('typing e2e: digits on a staff of notation only changed nothing');

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the auditions of the typed frets raise no page error');
await app.close();
console.log('typing e2e: ok');
process.exit(0);
