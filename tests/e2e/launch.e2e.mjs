// End to end: how scores reach the real velmor under Xvfb, and what happens to them there.
// - The link `make run` passes opens the example score, drawn; a second start with a link opens a
//   second tab from the workspace, and a first start without a link takes one from the welcome view.
// - The page's launch-link, path and settings functions run inside the web view with the same case
//   tables as their unit tests (Chromium 102 parses our scheme unlike Node).
// - A score dragged onto the window by another X client (over XDND, as a file manager does) opens
//   by its path and is saved back there with Ctrl+S, leaving no other file in its folder.
// - Two files dropped 300 ms apart, again and again, each end in a tab (or a shown failure), and the
//   page reports no error about a replaced score.
// - An older Guitar Pro file with Windows-1252 texts shows them right.
// - A score's first drawing, which the render worker draws from the file it read itself, is the
//   drawing of the page's own score: a render the page sends written out draws the same.
// - Switching tabs brings back each tab's scroll position and playback position.
// Usage: node launch.e2e.mjs <velmor> <xdnd source>. Skips (exit 77) without the shared test scores.
import { copyFileSync, mkdirSync, chmodSync, readdirSync, readFileSync, statSync, existsSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { desktopProfile, dropOnWindow, launchDesktop, noteToasts, openLink, secondStart, toastShown } from './support.mjs';

const [velmor, xdndSource] = process.argv.slice(2);
if (!velmor || !xdndSource) throw new Error('usage: launch.e2e.mjs <velmor> <xdnd source>');
const repo = resolve(new URL('../..', import.meta.url).pathname);
const example = join(repo, 'ui/examples/velmor-example.gp');
const scores = resolve(repo, '../shared/testdata/scores');
if (!existsSync(scores)) {
  console.log(`launch e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
const caseTable = (path) => JSON.parse(readFileSync(join(repo, 'ui/src', path), 'utf8'));

// Both starts, and the second starts beside them, run against this one profile.
const profile = desktopProfile('launch e2e');
const { env } = profile;
const work = join(profile.root, 'scores');
mkdirSync(work);

// Scores copied into this run's own folder: saves and drops never touch the shared files.
const bySize = (folder, ext) => readdirSync(join(scores, folder)).filter((n) => n.endsWith(ext))
  .map((n) => join(scores, folder, n)).sort((x, y) => statSync(y).size - statSync(x).size);
function copyOf(source, name) {
  const target = join(work, name);
  copyFileSync(source, target);
  chmodSync(target, 0o600);
  return target;
}
const link = openLink;

let app;
async function start(args) {
  app = await launchDesktop(velmor, { profile, args, deadlineMs: 28 * 60 * 1000 });
  await noteToasts(app.main);
  return app.main;
}

const state = (page) => page.evaluate(() => window.velmorScore.state());
// Waits until a tab with this label is active and drawn (or shows its failure).
async function activeDrawn(page, label, timeout = 90000) {
  await page.waitForFunction(() => !!window.velmorScore, { timeout });
  return page.waitForFunction((wanted) => {
    const s = window.velmorScore.state();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    if (!tab || tab.label !== wanted) return false;
    if (s.failureShown) return 'failed';
    return s.drawnSystems > 0 && window.velmorScore.renderedTabId === s.activeTabId ? 'drawn' : false;
  }, { timeout, polling: 50 }, label).then((h) => h.jsonValue());
}
// The active score drawn again from the page's own copy, written out for the render worker, draws
// exactly what its first drawing showed.
async function drawnAsThePageHoldsIt(page, label) {
  const result = await page.evaluate(async () => {
    const host = document.querySelector('[data-score-host]');
    // A drawing is whole once more than `renders` renders have ended, the view shows no render
    // under way and the drawing is laid out for the view's width (one of another width is drawn
    // again for it).
    const settled = async (renders) => {
      for (;;) {
        const surface = host.querySelector('.at-surface');
        if (window.velmorScore.renders > renders && !document.querySelector('[role="progressbar"][aria-busy="true"]')
          && surface?.offsetWidth === host.clientWidth) return;
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    await settled(0);
    const first = host.querySelector('.at-surface').innerHTML;
    const renders = window.velmorScore.renders;
    host.at.render();
    await settled(renders);
    return { same: host.querySelector('.at-surface').innerHTML === first, length: first.length };
  });
  assert.ok(result.length > 1000, `${label}: something is drawn (${result.length} characters)`);
  assert.ok(result.same, `${label}: the first drawing is the drawing of the page's score`);
}

// Drags the file from another X client into the middle of the window and drops it there.
const drop = (page, path) => dropOnWindow(page, xdndSource, env, path);

// The functions under their unit tests' tables, inside the web view.
async function pageFunctionTables(page) {
  const mismatches = await page.evaluate((links, paths, settings) => {
    const f = window.velmorPageFunctions;
    const out = [];
    // Compared as the unit tests compare (toEqual): key order does not count.
    const canonical = (v) => (Array.isArray(v) ? v.map(canonical) : v && typeof v === 'object'
      ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, canonical(v[k])])) : v);
    const same = (a, b) => JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
    const check = (what, got, want) => { if (!same(got, want)) out.push({ what, got, want }); };
    for (const [text, want] of links) check(`link ${text}`, f.scorePathFromLaunchArgument(text) ?? null, want);
    for (const [fn, input, want] of paths.names) check(`${fn}(${input})`, f[fn](input), want);
    for (const [name, gp, gpPath] of paths.guitarProNames) check(`names ${name}`, [f.isGuitarProFileName(name), f.isGpPath(name)], [gp, gpPath]);
    for (const [a, b, win, other] of paths.pathsEqual) check(`pathsEqual(${a}, ${b})`, [f.pathsEqual(a, b, true), f.pathsEqual(a, b, false)], [win, other]);
    for (const [input, win, other] of paths.normalizePathSeparators) {
      check(`normalizePathSeparators(${input})`, [f.normalizePathSeparators(input, true), f.normalizePathSeparators(input, false)], [win, other]);
    }
    for (const [field, rows] of Object.entries(settings)) {
      for (const row of rows) {
        const stored = 'stored' in row ? { [field]: row.stored } : {};
        check(`settings ${field}: ${row.label}`, f.readStoredUserSettings(stored).settings[field], row.expected);
      }
    }
    return out;
  }, caseTable('score/launchPaths.cases.json'), caseTable('score/paths.cases.json'), caseTable('settings/userSettingsModel.cases.json'));
  assert.deepEqual(mismatches, [], 'the page functions give in the web view what their unit tests expect');
}

// 1. The first start with the link of `make run` (the raw path, not percent-encoded) draws the
//    example score.
let main = await start([`velmor://open?path=${example}`]);
assert.equal(await activeDrawn(main, 'velmor-example'), 'drawn', 'make run shows the example score');
await pageFunctionTables(main);

// 2. A second start from the workspace opens a second tab.
const seven = copyOf(bySize('guitarpro7', '.gp')[0], 'second-start.gp');
await secondStart(velmor, profile, [link(seven)]);
assert.equal(await activeDrawn(main, 'second-start'), 'drawn', 'the second start opens its score');
assert.deepEqual((await state(main)).tabs.map((t) => t.label), ['velmor-example', 'second-start']);

// 3. A dropped score opens by its path and Ctrl+S writes it back there, with nothing beside it.
const dropped = copyOf(join(scores, 'guitarpro7', readdirSync(join(scores, 'guitarpro7')).find((n) => n.endsWith('.gp'))), 'dropped.gp');
const sizeBefore = statSync(dropped).size;
await drop(main, dropped);
assert.equal(await activeDrawn(main, 'dropped'), 'drawn');
let tab = (await state(main)).tabs.find((t) => t.label === 'dropped');
assert.equal(tab.path, dropped, 'the dropped tab knows its file');
await toastShown(main, 'File imported successfully');
const mtimeBefore = statSync(dropped).mtimeMs;
await main.keyboard.down('Control');
await main.keyboard.press('s');
await main.keyboard.up('Control');
await toastShown(main, 'File saved successfully');
assert.ok(statSync(dropped).mtimeMs > mtimeBefore || statSync(dropped).size !== sizeBefore, 'the file was written again');
assert.deepEqual(readdirSync(work).sort(), ['dropped.gp', 'second-start.gp'], 'no other file is left in the folder');
tab = (await state(main)).tabs.find((t) => t.label === 'dropped');
assert.deepEqual([tab.path, tab.dirty], [dropped, false]);

// 4. Two drops 300 ms apart, the first a large score: each ends in a tab.
const large = bySize('guitarpro5', '.gp5')[0];
const small = bySize('guitarpro7', '.gp').at(-1);
const rounds = 6;
for (let i = 0; i < rounds; i++) {
  const a = copyOf(large, `large-${i}.gp5`);
  const b = copyOf(small, `small-${i}.gp`);
  const before = (await state(main)).tabs.length;
  await drop(main, a);
  await new Promise((r) => setTimeout(r, 300));
  await drop(main, b);
  await main.waitForFunction((n, la, lb) => {
    const labels = window.velmorScore.state().tabs.map((t) => t.label);
    return labels.length === n + 2 && labels.includes(la) && labels.includes(lb);
  }, { timeout: 240000, polling: 50 }, before, `large-${i}`, `small-${i}`).catch(async (e) => {
    throw new Error(`round ${i}: ${JSON.stringify((await state(main)).tabs.map((t) => t.label))}: ${e.message}`);
  });
  assert.equal(await activeDrawn(main, `small-${i}`), 'drawn', `round ${i}: the later drop is shown`);
}
assert.deepEqual(app.pageErrors.filter((e) => /voices|replaced|Cannot read properties/i.test(e)), [], 'no error about a replaced score');

// An older Guitar Pro file whose texts are Windows-1252, not UTF-8: serenade.gp5 with the
// artist "D\xEDaz" in its header (a 32-bit size, a length byte, the bytes).
const serenade = readFileSync(join(scores, 'guitarpro5', 'serenade.gp5'));
assert.equal(serenade.subarray(65, 73).toString('latin1'), 'Suidakra');
const artist = Buffer.from([5, 0, 0, 0, 4, 0x44, 0xed, 0x61, 0x7a]);
const legacy = join(work, 'legacy-text.gp5');
writeFileSync(legacy, Buffer.concat([serenade.subarray(0, 60), artist, serenade.subarray(73)]));
await drop(main, legacy);
assert.equal(await activeDrawn(main, 'legacy-text'), 'drawn');
assert.equal(await main.evaluate(() => document.querySelector('[data-score-host]').at.score.artist), 'Díaz');
// Its texts were read in another encoding than the worker first tried; a Guitar Pro 7 archive
// (stored entries) and a GPX file likewise draw the page's score.
await drawnAsThePageHoldsIt(main, 'legacy-text');
for (const [name, from] of [['archive', bySize('guitarpro7', '.gp')[0]], ['gpx', join(scores, 'conversion', 'full-song.gpx')]]) {
  await secondStart(velmor, profile, [link(copyOf(from, `${name}.${from.split('.').at(-1)}`))]);
  assert.equal(await activeDrawn(main, name), 'drawn');
  await drawnAsThePageHoldsIt(main, name);
}

// 5. Each tab keeps its scroll and playback position.
const tabs = (await state(main)).tabs;
const tabA = tabs.find((t) => t.label === 'large-0').id;
const tabB = tabs.find((t) => t.label === 'large-1').id;
await main.evaluate((id) => window.velmorScore.setActiveTab(id), tabA);
assert.equal(await activeDrawn(main, 'large-0'), 'drawn');
// Scrolled by the wheel, as a user does, right after it is drawn; the playback head put at 9600.
const middle = await main.evaluate(() => {
  const r = document.querySelector('[data-score-host]').parentElement.getBoundingClientRect();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
});
await main.mouse.move(middle.x, middle.y);
// The wheel's scroll is over once the view has come to where the 600 pixels take it.
const wheelEnd = await main.evaluate(() => {
  const viewport = document.querySelector('[data-score-host]').parentElement;
  return Math.min(viewport.scrollTop + 600, viewport.scrollHeight - viewport.clientHeight);
});
await main.mouse.wheel({ deltaY: 600 });
await main.waitForFunction((end) => Math.abs(window.velmorScore.state().scrollTop - end) <= 1, { timeout: 180000, polling: 50 }, wheelEnd)
  .catch(async (e) => { throw new Error(`the wheel's scroll to ${wheelEnd}: at ${(await state(main)).scrollTop}: ${e.message}`); });
const scrolledTo = (await state(main)).scrollTop;
const placed = await main.evaluate((top) => window.velmorScore.placeView(top, 9600), scrolledTo);
assert.ok(placed.scrollTop > 100, `the large score scrolls (${JSON.stringify(placed)})`);
await main.evaluate((id) => window.velmorScore.setActiveTab(id), tabB);
assert.equal(await activeDrawn(main, 'large-1'), 'drawn');
await main.waitForFunction(() => window.velmorScore.state().scrollTop < 50, { timeout: 180000 });
await main.evaluate((id) => window.velmorScore.setActiveTab(id), tabA);
assert.equal(await activeDrawn(main, 'large-0'), 'drawn');
await main.waitForFunction((want) => {
  const s = window.velmorScore.state();
  return Math.abs(s.scrollTop - want.scrollTop) <= 2 && Math.abs(s.tick - want.tick) <= 5;
}, { timeout: 180000, polling: 50 }, placed).catch(async (e) => {
  throw new Error(`view of the tab left: ${JSON.stringify(await state(main))} wanted ${JSON.stringify(placed)}: ${e.message}`);
});
await app.close();

// 6. A first start without a link, then a second start with one from the welcome view.
main = await start([]);
await main.waitForSelector('[data-view="welcome"]', { timeout: 240000 });
const fromWelcome = copyOf(small, 'from-welcome.gp');
await secondStart(velmor, profile, [link(fromWelcome)]);
assert.equal(await activeDrawn(main, 'from-welcome'), 'drawn', 'a link from the welcome view opens its score');
// A link to a missing file says so and opens nothing; a link the page cannot read is logged.
await secondStart(velmor, profile, [link(join(work, 'gone.gp'))]);
await toastShown(main, 'Failed to open file');
await secondStart(velmor, profile, ['velmor://elsewhere?path=%2Ftmp%2Fx.gp']);
const frontendLog = join(env.XDG_DATA_HOME, 'com.velmor.app', 'logs', 'frontend_prod_logs.jsonl');
const logged = () => (existsSync(frontendLog) ? readFileSync(frontendLog, 'utf8') : '');
for (const until = Date.now() + 90000; !/launch link refused/.test(logged()); await new Promise((r) => setTimeout(r, 50))) {
  assert.ok(Date.now() < until, 'the refused link reaches the frontend log');
}
assert.match(logged(), /open score from launch failed/);
assert.equal((await state(main)).tabs.length, 1);
await app.close();
console.log('launch e2e: passed');
