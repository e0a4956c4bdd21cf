// End to end: scores in the real velmor under Xvfb. Every Guitar Pro 3-7, GPX and MusicXML file of
// the shared test data is opened in turn and either draws or shows the failure text while the page
// stays responsive; two tabs are switched; a score saved to a new path reopens with the same tracks,
// bars and notes; zoom and the score-area theme redraw. Scores arrive as a user's do: the bulk of
// them dropped on the window from a second X client (as from a file manager; a file dialog per
// score took several seconds each under load, a second start of the app more than a second of
// processor time each), the first of each shard as a launch link from a second start, the two tabs
// through File > Open… and the desktop's file dialog; the copy is written with File > Save As…
// and tabs close by their buttons.
// The corpus is split into shards, each run by its own app side by side with the others: shard
// "k/n" opens every n-th score from the k-th on; shard "tabs" does the rest (the file that is no
// score, the two tabs, Save As, zoom and theme).
// Usage: node score.e2e.mjs <velmor executable> <k/n | tabs> [velmor_xdnd_source]. Skips (exit 77)
// without the test scores.
import { mkdirSync, readdirSync, realpathSync, statSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, dropOnWindow, openLink, secondStart, within, launchDesktop } from './support.mjs';

const [velmor, shard, xdndSource] = process.argv.slice(2);
const slice = /^(\d+)\/(\d+)$/.exec(shard ?? '');
if (!velmor || !(shard === 'tabs' || (slice && xdndSource && Number(slice[1]) >= 1 && Number(slice[1]) <= Number(slice[2]))))
  throw new Error('usage: score.e2e.mjs <velmor> <k/n velmor_xdnd_source | tabs>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
if (!existsSync(scores)) {
  console.log(`score e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const FOLDERS = ['guitarpro3', 'guitarpro4', 'guitarpro5', 'guitarpro6', 'guitarpro7', 'musicxml3', 'musicxml4', 'musicxml-testsuite'];

const app = await launchDesktop(velmor, { name: `score e2e ${shard}`, boot: false, deadlineMs: 40 * 60 * 1000 });
const { main } = app;
const { env } = app.profile;
await main.waitForSelector('[data-action="new-score"]', { timeout: 120000 });
await main.click('[data-action="new-score"]');
await main.waitForFunction(() => !!window.velmorScore, { timeout: 180000 });
if (slice) await openCorpus(main, Number(slice[1]), Number(slice[2]));
else await tabs(main);
await app.close();
process.exit(0);


// Opens a file (dropped on the window, by a launch link from a second start or through File >
// Open…) and waits until the view has drawn it (a render finished after the open and at least one
// system is on the page) or shows the failure text.
async function openAndSettle(page, path, { by = 'drop', timeout = 120000 } = {}) {
  const before = await page.evaluate(() => window.velmorScore.renders);
  const started = Date.now();
  if (by === 'menu') {
    await chooseMenuItem(page, 'File', 'Open…');
    await answerFileDialog(path, { title: 'Open' });
  } else if (by === 'link') {
    await secondStart(velmor, app.profile, [openLink(path)]);
  } else {
    await dropOnWindow(page, xdndSource, env, path);
  }
  // The outcome is the opened file's once its tab is in front: until then the view may still show
  // the tab before, a failure text among what it can show.
  const outcome = await page.waitForFunction(
    (renders, paths) => {
      const s = window.velmorScore.state();
      const front = s.tabs.find((t) => t.id === s.activeTabId);
      if (!paths.includes(front?.path)) return false;
      if (front.failed && s.failureShown) return 'failed';
      const drewIt = (window.velmorScore.renderedTabId ?? s.activeTabId) === s.activeTabId;
      if (window.velmorScore.renders > renders && drewIt && s.drawnSystems > 0) return 'drawn';
      return false;
    },
    { timeout, polling: 25 },
    before,
    [path, realpathSync(path)],
  ).then((h) => h.jsonValue()).catch(async (e) => {
    throw new Error(`${path} opened by ${by}: ${e.message} (${JSON.stringify(await page.evaluate(() => window.velmorScore.state()))})`);
  });
  return { outcome, ms: Date.now() - started };
}

// Closes a tab with its close button in the menu bar's tab rail. The rail may draw again between
// finding the button and the click (a tab's label follows its score), and the click then lands on
// something else: as a user does, the button is clicked again while it is still there. A click
// that reached it is never made twice.
async function closeTab(page, label) {
  const button = `[role="group"][aria-label="${label}"] [aria-label="Close tab"]`;
  const count = (await page.evaluate(() => window.velmorScore.state())).tabs.length;
  await page.evaluate((selector) => {
    window.__e2eCloseClicks = 0;
    window.__e2eCloseWatch?.();
    const watch = (e) => {
      if (e.target instanceof Element && e.target.closest(selector)) window.__e2eCloseClicks += 1;
    };
    document.addEventListener('click', watch, true);
    window.__e2eCloseWatch = () => document.removeEventListener('click', watch, true);
  }, button);
  for (let attempt = 1; ; attempt++) {
    await page.click(button);
    const reached = await page.waitForFunction(() => window.__e2eCloseClicks > 0, { timeout: 30000 }).then(() => true, () => false);
    if (reached) break;
    if (attempt === 3) assert.fail(`three clicks on the close button of tab ${label} never reached it`);
  }
  await page.waitForFunction((n) => window.velmorScore.state().tabs.length === n - 1, { timeout: 180000 }, count).catch(async () => {
    const state = await page.evaluate(() => ({
      tabs: window.velmorScore.state().tabs.map((t) => t.label),
      dialog: document.querySelector('[role="dialog"], [role="alertdialog"]')?.textContent ?? null,
    }));
    assert.fail(`closing tab ${label}: ${JSON.stringify(state)}`);
  });
}

async function responsive(page) {
  await within(page.evaluate(() => 1), 30000, 'the page to answer');
}

// The corpus in the folders' order, then by name.
function corpus() {
  const files = [];
  for (const folder of FOLDERS) {
    const dir = join(scores, folder);
    if (!existsSync(dir)) continue;
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (statSync(path).isFile()) files.push(path);
    }
  }
  return files;
}

// Every n-th score from the k-th on, in turn, closing each tab again so one view serves them all.
async function openCorpus(page, k, n) {
  const all = corpus();
  const mine = all.filter((_, i) => i % n === k - 1);
  const results = { drawn: 0, failed: 0 };
  for (const [i, path] of mine.entries()) {
    const { outcome } = await openAndSettle(page, path, { by: i === 0 ? 'link' : 'drop' });
    results[outcome] += 1;
    await responsive(page);
    const { activeTabId, tabs } = await page.evaluate(() => window.velmorScore.state());
    if (tabs.length > 1) await closeTab(page, tabs.find((t) => t.id === activeTabId).label);
  }
  console.log(`score e2e ${k}/${n}: ${results.drawn} drawn, ${results.failed} shown as failed of ${mine.length}`);
  // Most real scores draw: over the whole corpus (344 files) more than 250 did.
  assert.ok(results.drawn > mine.length * 0.7, `most real scores draw (${results.drawn} of ${mine.length})`);
}

async function tabs(page) {
  // A file that is no score fails its tab and leaves no other score in the view.
  const bogus = join(scores, '..', 'default.sf2');
  if (existsSync(bogus)) {
    const { outcome } = await openAndSettle(page, bogus, { by: 'link' });
    assert.equal(outcome, 'failed');
    const s = await page.evaluate(() => window.velmorScore.state());
    assert.equal(s.counts, undefined);
    // Closed again: a failure text left on screen would be taken for the outcome of a later open
    // once this tab came to the front.
    if (s.tabs.length > 1) await closeTab(page, s.tabs.find((t) => t.id === s.activeTabId).label);
  }

  // Two tabs and a switch between them.
  const bySize = (folder, ext) => readdirSync(join(scores, folder)).filter((n) => n.endsWith(ext))
    .map((n) => join(scores, folder, n)).sort((x, y) => statSync(y).size - statSync(x).size);
  const a = bySize('guitarpro5', '.gp5')[0];
  const b = join(scores, 'guitarpro7', readdirSync(join(scores, 'guitarpro7')).find((n) => n.endsWith('.gp')));
  await openAndSettle(page, a, { by: 'menu' });
  const countsA = (await page.evaluate(() => window.velmorScore.state())).counts;
  const { activeTabId: tabA, tabs: tabsA } = await page.evaluate(() => window.velmorScore.state());
  const labelA = tabsA.find((t) => t.id === tabA).label;
  await openAndSettle(page, b, { by: 'menu' });
  const countsB = (await page.evaluate(() => window.velmorScore.state())).counts;
  const before = await page.evaluate(() => window.velmorScore.renders);
  // What the view held goes with a mismatch or a render that never came: the switch back is
  // timing-sensitive.
  const probe = () => page.evaluate(() => ({ ...window.velmorScore.state(), renders: window.velmorScore.renders, renderedTabId: window.velmorScore.renderedTabId }));
  // Back to A by its tab in the menu bar's tab rail.
  await page.click(`[role="group"][aria-label="${labelA}"] > span:first-child`);
  await page.waitForFunction((r) => window.velmorScore.renders > r, { timeout: 120000 }, before).catch(async (e) => {
    throw new Error(`no render after the switch back to ${tabA} (renders before: ${before}): ${JSON.stringify(await probe())}: ${e.message}`);
  });
  const afterSwitch = await probe();
  assert.deepEqual(afterSwitch.counts, countsA, `after the switch back to ${tabA} (B's counts ${JSON.stringify(countsB)}): ${JSON.stringify(afterSwitch)}`);
  assert.notDeepEqual(countsA, countsB);

  // Saved to a new path and opened again: the same tracks, bars and notes.
  const saved = join(env.HOME, 'saved-copy.gp');
  mkdirSync(env.HOME, { recursive: true });
  await chooseMenuItem(page, 'File', 'Save As…');
  await answerFileDialog(saved, { title: 'Save As' });
  await page.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'saved-copy'), { timeout: 180000 });
  assert.ok(existsSync(saved));
  await closeTab(page, 'saved-copy');
  await openAndSettle(page, saved, { by: 'menu' });
  assert.deepEqual((await page.evaluate(() => window.velmorScore.state())).counts, countsA);

  // Zoom and the score-area theme both redraw the score.
  let renders = await page.evaluate(() => window.velmorScore.renders);
  await chooseMenuItem(page, 'View', 'Zoom In');
  await page.waitForFunction((r) => window.velmorScore.renders > r, { timeout: 120000 }, renders);
  renders = await page.evaluate(() => window.velmorScore.renders);
  await page.click('button[role="switch"]');
  await page.waitForFunction((r) => window.velmorScore.renders > r, { timeout: 120000 }, renders);
  await responsive(page);
  console.log('score e2e tabs: passed');
}
