// Rows of the track list moved with the pointer, as a user does.
import { noteToasts, sleep, waitFor } from '../support.mjs';

// Drags the last row of the track list by its order handle onto the first: the drag takes hold
// after the first move, then the pointer goes up in steps to the first row's handle (the list
// scrolls under it when the row is out of view), and lets go once the list has made room at the top
// for it. With `watchHold` the drag ends early when the page has let go of it (the handle no longer
// pressed, or the rows drawn anew: a handle no longer in the page holds no drag), and answers
// whether the page still held it when the pointer let go; without, the pointer goes on regardless.
export async function dragLastRowOntoFirst(page, { watchHold = true } = {}) {
  const rows = await page.$$('[data-panel="trackListPanel"] [data-track-index]');
  const handle = await rows.at(-1).$('[data-order-handle]');
  await handle.scrollIntoView();
  const box = await handle.boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  at.y -= 8;
  await page.mouse.move(at.x, at.y);
  await page.waitForFunction((el) => el.getAttribute('aria-pressed') === 'true', { timeout: 120000 }, handle);
  const list = await rows[0].evaluate((row) => {
    const r = row.parentElement.getBoundingClientRect();
    return { top: Math.max(0, r.top), bottom: Math.min(window.innerHeight, r.bottom) };
  });
  const firstHandle = await rows[0].$('[data-order-handle]');
  // The dragged row has come up over the first one's upper half and the first has made way for it.
  // (The rows' transforms move in transitions: the first row may pass through a shift as the drag
  // takes hold, before the dragged row has left its place.)
  const overFirst = () => rows[0].evaluate((row, dragged) => {
    const shift = (el) => new DOMMatrix(getComputedStyle(el).transform).m42;
    return shift(row) > 0 && dragged.offsetTop + shift(dragged) <= row.offsetTop + row.offsetHeight / 2;
  }, rows.at(-1));
  const held = async () => (await handle.evaluate((el) => el.isConnected && el.getAttribute('aria-pressed') === 'true'))
    && rows[0].evaluate((row) => row.isConnected);
  for (let step = 0; !(await overFirst()); step++) {
    if (watchHold && !(await held())) {
      await page.mouse.up();
      return false;
    }
    if (step > 600) throw new Error('the dragged row never comes over the first');
    const first = await firstHandle.boundingBox();
    const goal = { x: first.x + first.width / 2, y: Math.min(list.bottom - 4, Math.max(list.top + 4, first.y + first.height / 2 - 4)) };
    const dy = Math.max(-40, Math.min(40, goal.y - at.y));
    at.x = goal.x;
    at.y += dy;
    await page.mouse.move(at.x, at.y);
    // Paces the pointer as a hand does, and leaves the list time to scroll under it.
    if (Math.abs(dy) < 1) await sleep(50);
  }
  const kept = !watchHold || (await held());
  await page.mouse.up();
  return kept;
}

// The linked score drawn in a window that fills the screen (a click aimed while the window still
// grows lands where the control was), the page's toasts noted, and the track list expanded with the
// first track's FX button shown (the list starts collapsed when the window was narrow as the page
// started).
export async function firstTrackShown(page, ms = 60000) {
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.score, { timeout: 240000 });
  const monitor = (await page.evaluate(async () => (await import('/native/core.js')).invoke('window:primary_monitor'))).size;
  await page.waitForFunction((w, h) => window.innerWidth * devicePixelRatio === w && window.innerHeight * devicePixelRatio === h,
    { timeout: 240000 }, monitor.width, monitor.height);
  await noteToasts(page);
  await waitFor(async () => {
    const expand = await page.$('[data-panel="trackListPanel"] [aria-label="Expand track list"]');
    if (expand) await expand.click();
    return page.$('[data-panel="trackListPanel"] [data-track-index="0"] [data-action="fx"]');
  }, 'the track list shows the first track', ms, 150);
}
