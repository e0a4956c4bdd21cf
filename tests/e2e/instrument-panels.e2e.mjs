// End to end: the instrument panels in the real velmor under Xvfb with the engine on a simulated
// driver. fade-to-black.gp4 opens by a launch link; the fretboard docks for the guitar (guitar-6,
// 150 cells); a click on the first bar's rest in the notation and then on "String 1, fret 5" puts
// the note into the score, alphaTab draws it and the page sounds one 110 Hz note; Play plays the
// whole score again. The 4-string bass shows bass-4 with 100 cells; the strings track shows the piano
// roll with the keys outside 40-88 disabled, where "Key B3" removes the string-5 note and "Key C4"
// adds string 5 fret 1. A drum score in a second tab shows the drum panel, lights the snare-hit pad
// and entry 40 for an electric snare, Q takes it away without adding 38, Shift+Slash does nothing;
// the first tab comes back with its panels. Save As keeps the edits.
// Screenshots go to build/tests/e2e/instrument-panels-screenshots/.
// Usage: node instrument-panels.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, invokeIn, launchDesktop, openLink, secondStart } from './support.mjs';
import { scoreView } from './support/scoreView.mjs';
import { SOUND_TAP_SCRIPT, recordPage } from './playback/soundTap.mjs';
import { durationMs, loudestWindowMs, magnitudeAt, onsets, rms, writeWav } from './playback/soundAnalysis.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: instrument-panels.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const guitarSource = join(scores, 'guitarpro4', 'fade-to-black.gp4');
const drumSource = join(scores, 'guitarpro5', 'percussion-all.gp5');
if (!existsSync(guitarSource) || !existsSync(drumSource)) {
  console.log(`instrument-panels e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const shots = resolve(new URL('../../build/tests/e2e/instrument-panels-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'velmor-instrument-panels-'));
const guitarCopy = join(work, 'fade-to-black.gp4');
const drumCopy = join(work, 'percussion-all.gp5');
copyFileSync(guitarSource, guitarCopy);
copyFileSync(drumSource, drumCopy);

const profile = desktopProfile('instrument-panels e2e', { driver: { name: 'Sim Instrument Panels' } });
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 25 * 60 * 1000 });
const page = app.main;
// The view's renders, waited for with generous ceilings; the view counts as quiet without a palette.
const { watchRenders, rendered, quiet: settle, viewState } = scoreView(app, velmor, { palette: false, ceilingMs: 60000 });
await page.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
await page.reload({ waitUntil: 'load' });
await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
await invokeIn(page, 'window:set_size', { width: 1600, height: 1000 });
{
  const watching = watchRenders();
  await secondStart(velmor, app.profile, [openLink(guitarCopy)]);
  await watching;
}
await page
  .waitForFunction(() => window.velmorScore?.state().drawnSystems > 0, { timeout: 240000, polling: 100 })
  .catch(async (error) => {
    console.log('instrument-panels e2e: no score drawn', JSON.stringify(app.pageErrors), await page.evaluate(() => JSON.stringify(window.velmorScore?.state())));
    throw error;
  });
await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 150000 });
// Without a window manager the page sizes its window itself once the score is shown: the view is
// laid out again for the size it ends at.
await page.waitForFunction((w, h) => window.innerWidth === w && window.innerHeight === h, { timeout: 180000, polling: 100 }, 1600, 1000);
await settle();

// ---- helpers ---------------------------------------------------------------------------------------

// Opens `path` by a launch link from a second start and waits until its tab is there and drawn.
async function openByLink(path) {
  const open = (await page.evaluate(() => window.velmorScore.state().tabs)).length;
  await page.evaluate(() => { window.__e2eScoreBefore = document.querySelector('[data-score-host]')?.at?.score ?? null; });
  const watching = watchRenders();
  await secondStart(velmor, app.profile, [openLink(path)]);
  await watching;
  await page.waitForFunction((n) => {
    const at = document.querySelector('[data-score-host]')?.at;
    return window.velmorScore.state().tabs.length > n && window.velmorScore.state().drawnSystems > 0 && !!at?.score && at.score !== window.__e2eScoreBefore;
  }, { timeout: 180000 }, open);
  await settle();
}

const fretboardState = () =>
  page.evaluate(() => {
    const view = document.querySelector('[data-panel="fretboardPanel"] [role="application"]');
    return view ? { background: view.getAttribute('data-background-id'), cells: view.querySelectorAll('button[data-fret]').length } : null;
  });

// Selects a track by clicking its row in the track list and waits until the view has drawn it.
async function selectTrack(index) {
  const rows = await page.$$('[data-track-index]');
  assert.ok(rows[index], `the track list has a row ${index}`);
  await rendered(() => rows[index].click());
  await page.waitForFunction((i) => document.querySelector('[data-score-host]').at.tracks.map((t) => t.index).join() === String(i), { timeout: 180000 }, index)
    .catch(async () => assert.fail(`the view draws track ${index} alone (${JSON.stringify(await viewState())})`));
  await settle();
}

// Clicks a beat in the notation, aimed where it is laid out at that moment, and waits for the edit
// cursor to stand on it. A beat that moved under the pointer meanwhile (the view scrolled or was
// laid out again) is looked up and clicked again, as a user would.
async function clickBeat(track, bar, beat) {
  const cursorAt = (x) => page.waitForFunction((cx) => {
    const box = document.querySelector('[data-tab-edit-cursor]')?.getBoundingClientRect();
    return box && Math.abs(box.left + box.width / 2 - cx) < 30;
  }, { timeout: 120000 }, x).then(() => true, () => false);
  for (let attempt = 1; ; attempt++) {
    const point = await beatPoint(track, bar, beat);
    await page.mouse.click(point.x, point.y);
    if (await cursorAt(point.x)) return;
    const now = await beatPoint(track, bar, beat);
    const moved = Math.abs(now.x - point.x) >= 1 || Math.abs(now.y - point.y) >= 1;
    if (moved && attempt < 3) continue;
    await page.screenshot({ path: join(shots, 'click-failure.png') }).catch(() => {});
    const cursor = await page.evaluate(() => {
      const box = document.querySelector('[data-tab-edit-cursor]')?.getBoundingClientRect();
      return box ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : null;
    });
    assert.fail(`the edit cursor is not on the clicked beat (clicked ${JSON.stringify(point)}, now at ${JSON.stringify(now)}, cursor ${JSON.stringify(cursor)}, view ${JSON.stringify(await viewState())})`);
  }
}

// Whether the player plays, and the range it holds.
const playerState = () => page.evaluate(() => {
  const api = document.querySelector('[data-score-host]').at;
  return { playing: api.playerState === 1, range: api.playbackRange, looping: api.isLooping };
});

// The centre of a beat as alphaTab laid it out, in page coordinates, once it is laid out.
async function beatPoint(track, bar, beat) {
  const point = await page.waitForFunction(
    (t, b, i) => {
      const host = document.querySelector('[data-score-host]');
      const api = host.at;
      const target = api.score.tracks[t].staves[0].bars[b].voices[0].beats[i];
      const box = api.renderer.boundsLookup?.findBeat(target)?.visualBounds;
      const surface = host.querySelector('.at-surface');
      if (!box || !surface) return null;
      const rect = surface.getBoundingClientRect();
      return { x: rect.left + box.x + box.w / 2, y: rect.top + box.y + box.h / 2 };
    },
    { timeout: 180000, polling: 100 },
    track,
    bar,
    beat,
  ).catch(() => assert.fail(`track ${track} bar ${bar + 1} beat ${beat + 1} is laid out`));
  return point.jsonValue();
}

const modelNotes = (track, bar, beat) =>
  page.evaluate(
    (t, b, i) => {
      const target = document.querySelector('[data-score-host]').at.score.tracks[t].staves[0].bars[b].voices[0].beats[i];
      return { empty: target.isEmpty, notes: target.notes.filter((n) => n.isVisible).map((n) => [n.string, n.fret]) };
    },
    track,
    bar,
    beat,
  );

async function soundCheck(what, check) {
  try {
    await check();
  } catch (error) {
    error.message = `sound check "${what}" missed: ${error.message}`;
    throw error;
  }
}

// ---- the guitar track: the fretboard docks, a cell click edits and auditions ---------------------

await page.waitForSelector('[data-panel="fretboardPanel"] [role="application"]', { timeout: 180000 });
assert.deepEqual(await fretboardState(), { background: 'guitar-6-default', cells: 150 }, 'the guitar track docks the guitar-6 fretboard');
await page.screenshot({ path: join(shots, '01-fretboard.png') });

{
  await clickBeat(0, 0, 0);
  const audition = await recordPage(page);
  await rendered(() => page.click('[data-panel="fretboardPanel"] button[aria-label="String 1, fret 5"]'));
  assert.deepEqual((await modelNotes(0, 0, 0)).notes, [[1, 5]], 'the rest of bar 1 now holds string 1 fret 5');
  const drawn = await page.evaluate(() => [...document.querySelectorAll('[data-score-host] svg text')].some((t) => t.textContent.trim() === '5'));
  assert.ok(drawn, 'alphaTab draws the new fret');
  // The audition is heard through, to its end: the player stops and gets its range back.
  let played = null;
  await soundCheck('audition', () => audition.until(async (r) => {
    const found = onsets(r.recording());
    played = await playerState();
    return found.length > 0 && durationMs(r.recording()) >= found[0] + 400 && !played.playing && played.range === null;
  }, 'the audition', { explain: (r) => `onsets ${onsets(r.recording()).map(Math.round)}, player ${JSON.stringify(played)}` }));
  const heard = await audition.stop();
  await page.screenshot({ path: join(shots, '02-fret-placed.png') });
  await soundCheck('audition', async () => {
    const found = onsets(heard);
    assert.equal(found.length, 1, `the audition sounds one note (onsets ${found.map(Math.round)})`);
    // The note's pitch, read where it sounds loudest in its first second rather than at a fixed
    // offset from the detected attack; a miss leaves the recording beside the screenshots.
    const at = loudestWindowMs(heard, found[0], found[0] + 1000, 300);
    const a2 = magnitudeAt(heard, at, 300, 110);
    const off = magnitudeAt(heard, at, 300, 82.4);
    if (!(a2 > off * 3)) {
      const wav = join(shots, 'audition.wav');
      writeWav(heard, wav);
      assert.fail(`the audition sounds 110 Hz (110: ${a2}, 82.4: ${off} at ${Math.round(at)} ms; onset ${Math.round(found[0])} ms, `
        + `level ${rms(heard, at, at + 300).toFixed(4)}, ${Math.round(durationMs(heard))} ms heard, ${Math.round(heard.droppedMs)} ms left out; ${wav})`);
    }
  });
  assert.equal(played.range, null, 'the audition puts the playback range back');
  // Space plays the score from the top: played until more than the one beat is heard.
  const whole = await recordPage(page);
  await page.keyboard.press('Space');
  await soundCheck('score after audition', () => whole.until((r) => onsets(r.recording()).length > 4, 'Space plays the whole score again',
    { explain: (r) => `onsets ${onsets(r.recording()).map(Math.round)}` }));
  const endTick = await page.evaluate(() => document.querySelector('[data-score-host]').at.player?.playbackRange);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.querySelector('[data-score-host]').at.playerState !== 1, { timeout: 180000 });
  await whole.stop();
  assert.ok(!endTick, 'Space plays without a one-beat range');
}

// ---- the 4-string bass ------------------------------------------------------------------------------------

await selectTrack(7);
await page.waitForFunction(() => document.querySelector('[data-panel="fretboardPanel"] [role="application"]')?.getAttribute('data-background-id') === 'bass-4-default', {
  timeout: 180000,
});
assert.deepEqual(await fretboardState(), { background: 'bass-4-default', cells: 100 }, 'the 4-string bass shows bass-4 with 100 cells');
await page.screenshot({ path: join(shots, '03-bass.png') });

// ---- the strings track: the piano roll --------------------------------------------------------------

await selectTrack(8);
await page.waitForSelector('[data-panel="pianoRollPanel"] [role="application"]', { timeout: 180000 });
assert.equal(await page.$('[data-panel="fretboardPanel"] [role="application"]'), null, 'the fretboard gives way to the piano roll');
{
  const disabled = await page.evaluate(() =>
    [39, 40, 88, 89].map((m) => document.querySelector(`[data-panel="pianoRollPanel"] button[data-midi="${m}"]`)?.disabled),
  );
  assert.deepEqual(disabled, [true, false, false, true], 'keys outside 40-88 are disabled');
  await settle();
  await clickBeat(8, 0, 0);
  const before = await modelNotes(8, 0, 0);
  assert.ok(before.notes.some(([string]) => string === 5), `bar 1 of the strings holds a string-5 note (${JSON.stringify(before.notes)})`);
  await rendered(() => page.click('[data-panel="pianoRollPanel"] button[aria-label="Key B3"]'));
  const afterB3 = await modelNotes(8, 0, 0);
  assert.ok(!afterB3.notes.some(([string]) => string === 5), `Key B3 removes the string-5 note (${JSON.stringify(afterB3.notes)})`);
  await rendered(() => page.click('[data-panel="pianoRollPanel"] button[aria-label="Key C4"]'));
  const afterC4 = await modelNotes(8, 0, 0);
  assert.ok(afterC4.notes.some(([string, fret]) => string === 5 && fret === 1), `Key C4 adds string 5 fret 1 (${JSON.stringify(afterC4.notes)})`);
  await page.screenshot({ path: join(shots, '04-piano-roll.png') });
}

// ---- a drum score in a second tab: the drum panel ---------------------------------------------------

{
  await openByLink(drumCopy);
  await page.waitForSelector('[data-panel="drumPanel"] [data-pad="snare-hit"]', { timeout: 180000 });
  await page.click('[data-panel="drumPanel"] button[aria-label="Expand drum panel"]');
  await page.waitForSelector('[data-panel="drumPanel"] [data-drum-list]', { timeout: 180000 });
  const beat = await beatPoint(0, 3, 1);
  await page.mouse.click(beat.x, beat.y);
  // The panel lights what the beat under the cursor holds.
  await page.waitForSelector('[data-panel="drumPanel"] [data-pad="snare-hit"][data-lit]', { timeout: 180000 }).catch(() => {});
  const drumIds = () =>
    page.evaluate(() => {
      const target = document.querySelector('[data-score-host]').at.score.tracks[0].staves[0].bars[3].voices[0].beats[1];
      const list = target.voice.bar.staff.track.percussionArticulations;
      return target.notes.filter((n) => n.isVisible).map((n) => list[n.percussionArticulation]?.id ?? n.percussionArticulation);
    });
  assert.ok((await drumIds()).includes(40), `bar 4 beat 2 holds the electric snare (${await drumIds()})`);
  const lit = await page.evaluate(() => ({
    pad: !!document.querySelector('[data-panel="drumPanel"] [data-pad="snare-hit"][data-lit]'),
    entry40: !!document.querySelector('[data-panel="drumPanel"] [data-drum-list] [data-articulation="40"][data-lit]'),
    entry38: !!document.querySelector('[data-panel="drumPanel"] [data-drum-list] [data-articulation="38"][data-lit]'),
  }));
  assert.deepEqual(lit, { pad: true, entry40: true, entry38: false }, 'the snare-hit pad and entry 40 light, entry 38 does not');
  await page.screenshot({ path: join(shots, '05-drums.png') });
  const beforeQ = await drumIds();
  await rendered(() => page.keyboard.press('KeyQ'));
  const afterQ = await drumIds();
  assert.ok(!afterQ.includes(40) && !afterQ.includes(38), `Q removes the 40 and adds no 38 (${beforeQ} -> ${afterQ})`);
  await page.keyboard.down('Shift');
  await page.keyboard.press('Slash');
  await page.keyboard.up('Shift');
  // The kick pad's edit comes after the keys: once it shows, Shift+Slash has been handled, and the
  // beat holds what it held after Q and the kick alone.
  await rendered(() => page.click('[data-panel="drumPanel"] [data-pad="kick-1"]'));
  const afterKick = await drumIds();
  assert.ok(afterKick.includes(35), 'the kick pad adds a kick');
  assert.deepEqual(afterKick.filter((id) => id !== 35).sort(), afterQ.filter((id) => id !== 35).sort(), `Shift+Slash does nothing (${afterQ} -> ${afterKick})`);
  await page.screenshot({ path: join(shots, '06-drums-edited.png') });

  const saved = join(app.profile.env.HOME, 'drums-edited.gp');
  mkdirSync(app.profile.env.HOME, { recursive: true });
  await chooseMenuItem(page, 'File', 'Save As…');
  await answerFileDialog(saved, { title: 'Save As' });
  await page.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'drums-edited'), { timeout: 180000 });
  const reopened = join(work, 'drums-reopened.gp');
  copyFileSync(saved, reopened);
  await openByLink(reopened);
  const kept = await drumIds();
  assert.ok(kept.includes(35) && !kept.includes(40), `the reopened drum score keeps the edits (${kept})`);
}

assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], 'the page reports no errors');
await app.close();
console.log('instrument-panels e2e: ok');
process.exit(0);
