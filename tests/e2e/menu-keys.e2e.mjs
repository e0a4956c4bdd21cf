// End to end: the shortcuts the menus show, pressed as real keys on the window of the real velmor
// under Xvfb (xdotool, through the desktop's own key handling), each doing what its item does, and
// the Edit menu's items enabled only when they can act. A copied score opens by a launch link;
// with nothing done or copied, Undo, Redo and Paste are disabled. Ctrl+N adds an "Untitled" tab and
// Ctrl+W closes it; Ctrl+], Ctrl+[ and Ctrl+\ zoom in, out and back; Ctrl+, opens the preferences;
// Ctrl+X opens "Cut Bars" as Edit > Cut does; Edit > Copy copies a bar, after which Paste is
// enabled; Ctrl+O opens the file dialog and the chosen file opens in a tab; Alt+F4 (no window
// manager here to take it first) quits. Screenshots go to build/tests/e2e/menu-keys-screenshots/.
// Usage: node menu-keys.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, launchDesktop, pressOnWindow, privateFolder, until, windowSettled, within } from './support.mjs';
import { scoreView } from './support/scoreView.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: menu-keys.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
if (!existsSync(join(scores, 'guitarpro7', 'chords.gp'))) {
  console.log(`menu-keys e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const shots = resolve(new URL('../../build/tests/e2e/menu-keys-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });

const profile = desktopProfile('menu-keys e2e', { env: { VELMOR_ENGINE_MODE: 'off' } });
const work = privateFolder(join(profile.root, 'work'));
const chords = join(work, 'chords.gp');
const tuplets = join(work, 'tuplets.gp5');
copyFileSync(join(scores, 'guitarpro7', 'chords.gp'), chords);
copyFileSync(join(scores, 'guitarpro5', 'tuplets.gp5'), tuplets);

const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 20 * 60 * 1000 });
const page = app.main;
const shot = (name) => page.screenshot({ path: join(shots, name) });
const state = () => page.evaluate(() => window.velmorScore.state());
const tabLabels = async () => (await state()).tabs.map((t) => t.label);
const dialogTitled = (title) => page.evaluate((t) => [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes(t)), title);
const noDialog = () => page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 60000 });
const zoomShown = () => page.evaluate(() => {
  const select = document.querySelector('select[aria-label="Zoom Level"]');
  return select?.selectedOptions[0]?.textContent.trim();
});
// The Edit menu opened by its title, each plain item's label and whether it is enabled, and the
// menu closed again with Escape.
async function editMenuItems() {
  const trigger = await page.waitForSelector('xpath///*[@data-velmor-menu-bar-trigger][normalize-space()="Edit"]');
  await trigger.click();
  await page.waitForFunction(() => [...document.querySelectorAll('[role="menuitem"]')].some((e) => e.textContent.startsWith('Paste')), { timeout: 30000 });
  const items = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[role="menuitem"]')]
    .filter((e) => !e.querySelector('[role="switch"]'))
    .map((e) => [e.firstChild.textContent.trim(), !e.hasAttribute('data-disabled')])));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="menuitem"]'), { timeout: 30000 });
  return items;
}

try {
  await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
  const { quiet, openByLink } = scoreView(app, velmor, { ceilingMs: 180000 });
  await openByLink(chords);
  await windowSettled(page);
  await quiet();

  // ---- nothing done, nothing copied --------------------------------------------------------------
  assert.deepEqual(await editMenuItems(), { Undo: false, Redo: false, Cut: true, Copy: true, Paste: false },
    'with nothing done or copied, only Cut and Copy can act');

  // ---- Ctrl+N and Ctrl+W -------------------------------------------------------------------------
  await pressOnWindow(app, 'ctrl+n');
  await until('Ctrl+N adds a tab', async () => (await tabLabels()).join() === 'chords,Untitled', 60000);
  const withNew = await state();
  assert.equal(withNew.tabs.find((t) => t.id === withNew.activeTabId).label, 'Untitled', 'the new tab is in front');
  await shot('menu-keys-01-new-tab.png');
  await pressOnWindow(app, 'ctrl+w');
  await until('Ctrl+W closes the clean tab in front', async () => (await tabLabels()).join() === 'chords', 60000);
  await quiet();

  // ---- the zoom keys -------------------------------------------------------------------------------
  assert.equal(await zoomShown(), '100%');
  for (const [combo, zoom] of [['ctrl+bracketright', '125%'], ['ctrl+bracketright', '150%'], ['ctrl+bracketleft', '125%'], ['ctrl+backslash', '100%']]) {
    await pressOnWindow(app, combo);
    await until(`${combo} shows ${zoom}`, async () => (await zoomShown()) === zoom, 60000);
  }
  await quiet();

  // ---- Ctrl+, --------------------------------------------------------------------------------------
  await pressOnWindow(app, 'ctrl+comma');
  await until('Ctrl+, opens the preferences', () => dialogTitled('Preferences'), 60000);
  await shot('menu-keys-02-preferences.png');
  await page.keyboard.press('Escape');
  await noDialog();

  // ---- Ctrl+X and Edit > Cut open the same dialog; Edit > Copy enables Paste -----------------------
  const firstTabLine = await page.evaluate(() => {
    const at = document.querySelector('[data-score-host]').at;
    const host = document.querySelector('[data-score-host]').getBoundingClientRect();
    const tab = at.boundsLookup.findMasterBarByIndex(0).bars.at(-1).visualBounds;
    return { x: host.left + tab.x + Math.min(40, tab.w / 3), y: host.top + tab.y + tab.h / 2 };
  });
  await page.mouse.click(firstTabLine.x, firstTabLine.y);
  await until('the cursor on bar 1', async () => (await state()).cursor?.bar === 1, 60000);
  await pressOnWindow(app, 'ctrl+x');
  await until('Ctrl+X opens Cut Bars', () => page.evaluate(() => document.querySelector('[data-dialog="edit-bars"]')?.dataset.variant === 'cut'), 60000);
  assert.ok(await dialogTitled('Cut Bars'));
  await shot('menu-keys-03-cut-bars.png');
  await page.keyboard.press('Escape');
  await noDialog();
  await chooseMenuItem(page, 'Edit', 'Cut');
  await until('Edit > Cut opens Cut Bars', () => page.evaluate(() => document.querySelector('[data-dialog="edit-bars"]')?.dataset.variant === 'cut'), 60000);
  await page.keyboard.press('Escape');
  await noDialog();
  await chooseMenuItem(page, 'Edit', 'Copy');
  await until('Edit > Copy opens Copy Bars', () => page.evaluate(() => document.querySelector('[data-dialog="edit-bars"]')?.dataset.variant === 'copy'), 60000);
  await (await page.waitForSelector('xpath///*[@data-dialog="edit-bars"]//button[normalize-space()="Apply"]')).click();
  await noDialog();
  assert.equal((await editMenuItems()).Paste, true, 'with a bar copied, Paste can act');
  assert.deepEqual((await state()).tabs.map((t) => t.dirty), [false], 'cancelled cuts and a copy change nothing');

  // ---- Ctrl+O --------------------------------------------------------------------------------------
  await pressOnWindow(app, 'ctrl+o');
  await answerFileDialog(tuplets, { title: 'Open' });
  await until('Ctrl+O opens the chosen file in a tab', async () => (await tabLabels()).includes('tuplets'), 120000);
  await quiet();
  await shot('menu-keys-04-opened.png');

  // ---- Alt+F4: nothing unsaved, so the app quits -----------------------------------------------------
  assert.deepEqual(app.pageErrors, [], 'the page reports no errors');
  await pressOnWindow(app, 'alt+F4');
  const end = await within(app.exited, 120000, 'velmor to quit on Alt+F4');
  assert.deepEqual(end, { code: 0, signal: null }, 'velmor quits normally');
  console.log('menu-keys e2e: passed');
} catch (e) {
  await shot('menu-keys-failed.png').catch(() => undefined);
  throw e;
} finally {
  await app.close().catch(() => undefined);
}
process.exit(0);
