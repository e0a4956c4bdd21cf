// End to end: undo and redo on a long score keep the user's place, in the real velmor under Xvfb. A
// copy of a 216-bar Guitar Pro 4 score opens by a launch link; the mouse wheel scrolls the view down
// to bar 115, a click on its tablature puts the edit cursor on a beat there and a typed 5 writes a
// fret. Ctrl+Z, pressed as real keys on the window (xdotool, through the desktop's own key
// handling), takes the fret away while the view stays at bar 115 and the cursor and the playback
// head stay on that beat; Ctrl+Y brings it back the same way, and so do Ctrl+Z and Ctrl+Shift+Z
// again. Screenshots go to build/tests/e2e/undo-place-screenshots/.
// Usage: node undo-place.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { desktopProfile, launchDesktop, pressOnWindow, privateFolder, until, windowSettled } from './support.mjs';
import { scoreView } from './support/scoreView.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: undo-place.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const source = join(scores, 'guitarpro4', 'fade-to-black.gp4');
if (!existsSync(source)) {
  console.log(`undo-place e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const shots = resolve(new URL('../../build/tests/e2e/undo-place-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });

const profile = desktopProfile('undo-place e2e', { env: { VELMOR_ENGINE_MODE: 'off' } });
const copy = join(privateFolder(join(profile.root, 'work')), 'fade-to-black.gp4');
copyFileSync(source, copy);
const BAR = 115;

const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 20 * 60 * 1000 });
const page = app.main;
const shot = (name) => page.screenshot({ path: join(shots, name) });
try {
  await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
  // Generous ceilings: a long score's render takes seconds on a busy machine.
  const { rendered, quiet, openByLink } = scoreView(app, velmor, { ceilingMs: 180000 });
  await openByLink(copy);
  await windowSettled(page);
  await quiet();
  // This score's drawing already reports errors of its own (bend curves with NaN points); the
  // steps below must add none.
  const loadErrors = app.pageErrors.length;

  const state = () => page.evaluate(() => window.velmorScore.state());
  // Where bar `n` of the first shown track's tablature is drawn, in page coordinates, and the
  // viewport's visible rectangle.
  const barOnScreen = (n) => page.evaluate((index) => {
    const at = document.querySelector('[data-score-host]').at;
    const host = document.querySelector('[data-score-host]').getBoundingClientRect();
    const viewport = document.querySelector('[data-score-host]').parentElement.getBoundingClientRect();
    const bars = at.boundsLookup?.findMasterBarByIndex(index)?.bars ?? [];
    const tab = bars.at(-1)?.visualBounds;
    return tab && {
      x: host.left + tab.x, y: host.top + tab.y, w: tab.w, h: tab.h,
      view: { top: viewport.top, bottom: viewport.bottom, left: viewport.left, right: viewport.right },
    };
  }, n - 1);
  const inView = (r) => r.y >= r.view.top && r.y + r.h <= r.view.bottom;
  // The frets of the cursor's beat as the score holds them.
  const cursorFrets = () => page.evaluate(() => {
    const at = document.querySelector('[data-score-host]').at;
    const cursor = window.velmorScore.state().cursor;
    const beat = at.tracks[0].staves[0].bars[cursor.bar - 1].voices[0].beats[cursor.beat];
    return beat.notes.map((n) => `${n.fret}/${n.string}`).sort().join(' ');
  });
  // The beat the playback head stands on (where Play starts), found from its tick as the player
  // has it in the shown track, by bar and place in its voice. The player keeps ticks through its
  // own clock, so a tick put there may read back a tick or so off: the beat is what counts.
  const headBeat = () => page.evaluate(() => {
    const at = document.querySelector('[data-score-host]').at;
    const beat = at.tickCache?.findBeat(new Set(at.tracks.map((t) => t.index)), at.tickPosition)?.beat;
    return beat ? { bar: beat.voice.bar.masterBar.index + 1, beat: beat.index } : null;
  });
  const headOnCursor = async (what) => {
    let head = null;
    let cursor = null;
    // The head follows once the score's MIDI is made again, a moment after its render.
    await until(`${what}: the playback head on the cursor's beat`, async () => {
      [head, cursor] = [await headBeat(), (await state()).cursor];
      return head?.bar === cursor?.bar && head?.beat === cursor?.beat;
    }, 60000).catch(() => undefined);
    assert.deepEqual(head, { bar: cursor?.bar, beat: cursor?.beat }, `${what}: the playback head stands on the cursor's beat`);
  };
  // The square of the edit cursor, and whether the viewport shows it whole.
  const squareShown = () => page.evaluate(() => {
    const square = document.querySelector('.at-tab-edit-cursor')?.getBoundingClientRect();
    const view = document.querySelector('[data-score-host]').parentElement.getBoundingClientRect();
    return !!square && square.width > 0 && square.top >= view.top && square.bottom <= view.bottom;
  });
  // The viewport at rest: its scroll position unchanged over several frames (a restore eases the
  // view over a third of a second).
  const scrollAtRest = () => page.waitForFunction(() => new Promise((resolve) => {
    const viewport = document.querySelector('[data-score-host]').parentElement;
    const first = viewport.scrollTop;
    let frames = 0;
    const step = () => {
      if (viewport.scrollTop !== first) return resolve(false);
      if (++frames === 10) return resolve(true);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }), { timeout: 180000, polling: 100 });

  // ---- the wheel down to bar 115, a click on its tablature, a typed 5 -------------------------------

  // The pointer goes over the middle of the viewport as it is now before each turn of the wheel:
  // the panels around the score may still settle after its first render and move it.
  let pointer = null;
  await until(`bar ${BAR} scrolled into view`, async () => {
    const bar = await barOnScreen(BAR);
    if (bar && inView(bar)) return true;
    const { view } = bar ?? (await barOnScreen(1));
    pointer = { x: (view.left + view.right) / 2, y: (view.top + view.bottom) / 2 };
    await page.mouse.move(pointer.x, pointer.y);
    await page.mouse.wheel({ deltaY: bar && bar.y < bar.view.top ? -200 : 400 });
    return false;
  }, 180000, 50).catch(async (e) => {
    // What the wheel turned over, for the report.
    const under = await page.evaluate(({ x, y }) => {
      const el = document.elementFromPoint(x, y);
      const viewport = document.querySelector('[data-score-host]').parentElement;
      return { under: el && `${el.tagName}.${el.className}`, inViewport: !!el && viewport.contains(el), scrollTop: viewport.scrollTop, scrollHeight: viewport.scrollHeight };
    }, pointer);
    throw new Error(`${e.message}: the pointer at ${JSON.stringify(pointer)} over ${JSON.stringify(under)}`);
  });
  await scrollAtRest();
  const bar = await barOnScreen(BAR);
  await page.mouse.click(bar.x + Math.min(40, bar.w / 3), bar.y + bar.h / 2);
  const placed = await until('the cursor on the clicked bar', async () => (await state()).cursor?.bar === BAR && (await state()).cursor, 60000);
  await quiet();
  const fretsBefore = await cursorFrets();
  await rendered(() => pressOnWindow(app, '5'));
  await until('the typed 5 in the score', async () => (await cursorFrets()).includes(`5/${placed.string}`), 60000);
  await quiet();
  await scrollAtRest();
  const edited = await state();
  const fretsEdited = await cursorFrets();
  assert.equal(edited.cursor.bar, BAR, 'the cursor stays on its bar after the edit');
  assert.ok(edited.tabs[0].dirty, 'the edit makes the tab dirty');
  await headOnCursor('the edit');
  await shot('undo-place-01-edited.png');

  // After each step: the score as expected, the view still at bar 115, the cursor and the head on
  // the edited beat.
  async function keepsPlace(step, frets) {
    await rendered(() => pressOnWindow(app, step));
    await quiet();
    await scrollAtRest();
    const s = await state();
    assert.equal(await cursorFrets(), frets, `${step}: the score at the edited beat`);
    assert.deepEqual(
      { bar: s.cursor?.bar, beat: s.cursor?.beat, string: s.cursor?.string },
      { bar: BAR, beat: edited.cursor.beat, string: edited.cursor.string },
      `${step}: the cursor stays on the edited beat`,
    );
    await headOnCursor(step);
    assert.ok(inView(await barOnScreen(BAR)), `${step}: the view stays at bar ${BAR} (scrolled to ${s.scrollTop}, ${edited.scrollTop} before)`);
    assert.ok(await squareShown(), `${step}: the cursor's square is in view`);
    await shot(`undo-place-${step.replace(/\+/g, '-')}.png`);
  }
  await keepsPlace('ctrl+z', fretsBefore);
  await keepsPlace('ctrl+y', fretsEdited);
  await keepsPlace('ctrl+z', fretsBefore);
  await keepsPlace('ctrl+shift+z', fretsEdited);
  assert.deepEqual(app.pageErrors.slice(loadErrors), [], 'the edit, undo and redo make no page errors');
  console.log('undo-place e2e: passed');
} catch (e) {
  await shot('undo-place-failed.png').catch(() => undefined);
  throw e;
} finally {
  await app.close();
}
process.exit(0);
