// End to end: autosave drafts, recovery after a crash and the unsaved-changes question when the
// window closes, in the real velmor under Xvfb with a window manager. Two copied scores are opened
// by launch links and a fret is typed into each; a panel is torn out into a floating window (which must leave
// autosave.json alone). With the interval at its default of 5 minutes, each edit's draft reaches
// the file (0600, in a 0700 folder) a few seconds after the edit, and the moment both are there the
// desktop is killed with SIGKILL. The next start offers both drafts, again after a page reload, and "Restore
// all" brings both tabs back with their edits. File > Save writes the .gp tab; closing the window
// as a window manager does (WM_DELETE_WINDOW) asks once; "Yes" asks for a name for the .gp5 tab
// and cancelling that keeps app and dialog; "Close without changes" quits and leaves the file
// with no run open and no drafts. The start after that offers nothing, and the saved .gp reopens
// with its edit.
// Usage: node autosave.e2e.mjs <velmor executable> <screenshot folder>
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { chooseMenuItem, desktopProfile, invokeIn, launchDesktop, openLink, pageWhere, privateFolder, secondStart, sleep, track, within, until } from './support.mjs';
import { keyPresser, typeFretDigits } from './support/keys.mjs';

const [velmor, shots = 'autosave-screenshots'] = process.argv.slice(2);
if (!velmor) throw new Error('usage: autosave.e2e.mjs <velmor> [screenshot folder]');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
if (!existsSync(scores)) {
  console.log(`autosave e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });

const profile = desktopProfile('autosave e2e');
const work = privateFolder(join(profile.root, 'work'));
const chords = join(work, 'chords.gp');
const tuplets = join(work, 'tuplets.gp5');
copyFileSync(join(scores, 'guitarpro7', 'chords.gp'), chords);
copyFileSync(join(scores, 'guitarpro5', 'tuplets.gp5'), tuplets);
const config = privateFolder(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'));
// The default interval: the drafts below are the ones written after each edit, not the interval's.
const INTERVAL_MS = 5 * 60_000;
writeFileSync(join(config, 'user-settings.json'), JSON.stringify({ settings: { autosaveIntervalMinutes: 5 } }), { mode: 0o600 });
const autosaveFile = join(config, 'autosave.json');
const autosave = () => JSON.parse(readFileSync(autosaveFile, 'utf8')).autosave;
const modeOf = (path) => statSync(path).mode & 0o777;

let app;
let main;
// How many typed frets each tab draws once edited.
const drawn = {};
const shot = async (name) => {
  await main.screenshot({ path: join(shots, name) });
};
const state = () => main.evaluate(() => window.velmorScore.state());
async function drawnTab(label, timeout = 180000) {
  await main.waitForFunction(() => !!window.velmorScore, { timeout });
  await main.waitForFunction((wanted) => {
    const s = window.velmorScore.state();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    return tab?.label === wanted && !s.failureShown && s.drawnSystems > 0 && window.velmorScore.renderedTabId === s.activeTabId;
  }, { timeout, polling: 100 }, label).catch(async (e) => {
    await shot(`autosave-failed-${label}.png`);
    throw new Error(`${label} not drawn: ${JSON.stringify(await state())}`, { cause: e });
  });
}
const textShown = (text, timeout = 15000) => main.waitForFunction(
  (wanted) => document.body.textContent.includes(wanted), { timeout }, text);
// The drawn texts of the score, in page coordinates.
const drawnTexts = () => main.evaluate(() => [...document.querySelectorAll('[data-score-host] svg text')].map((t) => {
  const r = t.getBoundingClientRect();
  return { text: t.textContent.trim(), x: r.left + r.width / 2, y: r.top + r.height / 2 };
}));
const FRET = '17';
const fretsDrawn = async () => (await drawnTexts()).filter((t) => t.text === FRET).length;

// Follows the notation's own render events in the page, for every instance the score host gets: a
// render is under way from its start to its end. Set up once the page has booted, before the
// script's first edit.
const watchRenders = () => main.evaluate(() => {
  window.velmorRenderBusy = false;
  const attach = () => {
    const api = document.querySelector('[data-score-host]')?.at;
    if (!api || api.velmorWatched) return;
    api.velmorWatched = true;
    api.renderStarted.on(() => { window.velmorRenderBusy = true; });
    api.renderFinished.on(() => { window.velmorRenderBusy = false; });
  };
  attach();
  setInterval(attach, 100);
});
// The tab as drawn: no render under way, so that every system holds its texts.
const renderIdle = () => main.waitForFunction(() => window.velmorRenderBusy === false, { timeout: 180000, polling: 50 });
// Two frames: a click's effect on the page is drawn by then.
const twoFrames = () => main.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// The user's edit of the active tab: a click on a drawn fret puts the edit cursor on it, and
// typing 1 and 7 writes fret 17 there. Resolves with how many 17s the tab then draws.
async function typeFret() {
  const cursor = () => main.evaluate(() => !!document.querySelector('.at-tab-edit-cursor'));
  let placed = false;
  // Digits from the bottom up (tab lines are below the staff); read again before each click, in
  // case the view has drawn the score again meanwhile.
  for (let i = 0; i < 15 && !placed; i++) {
    await renderIdle();
    const digit = (await drawnTexts()).filter((t) => /^\d+$/.test(t.text)).sort((a, b) => b.y - a.y)[i];
    if (!digit) break;
    await main.mouse.click(digit.x, digit.y);
    await twoFrames();
    placed = await cursor();
  }
  if (!placed) placed = await main.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 10000 }).then(() => true, () => false);
  assert.ok(placed, 'a click on a drawn fret puts the edit cursor there');
  await renderIdle();
  const before = await fretsDrawn();
  const renders = await main.evaluate(() => window.velmorScore.renders);
  // Two digits make one fret when the second follows within the editor's short wait for it, by
  // the keys' own time stamps: stamped as a user types them, however late a busy page takes them.
  await typeFretDigits(await keyPresser(main), FRET);
  await main.waitForFunction((n) => window.velmorScore.renders > n, { timeout: 180000, polling: 25 }, renders);
  let count;
  await until(`fret ${FRET} is drawn`, async () => {
    await renderIdle();
    count = await fretsDrawn();
    return count === before + 1;
  }).catch(() => undefined);
  assert.equal(count, before + 1, `typing 1 and 7 draws one ${FRET} more`);
  const s = await state();
  assert.equal(s.tabs.find((t) => t.id === s.activeTabId).dirty, true, 'the edit makes the tab dirty');
  return count;
}
const drawsEdit = async (label, count) => {
  await drawnTab(label);
  let drawnCount;
  await until(`${label} draws its typed fret`, async () => {
    await renderIdle();
    drawnCount = await fretsDrawn();
    return drawnCount === count;
  }).catch(() => undefined);
  assert.equal(drawnCount, count, `${label} draws its typed fret`);
};

// Resolves once the element holds still over two frames where it is drawn.
const heldStill = (selector) => main.waitForFunction((sel) => {
  const box = () => {
    const r = document.querySelector(sel)?.getBoundingClientRect();
    return r && r.width > 0 ? [r.left, r.top, r.width, r.height].join() : null;
  };
  const before = box();
  return before && new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(box() === before))));
}, { timeout: 180000 }, selector);

// A panel torn out of the dock: the player panel dragged over the score and dropped there.
async function tearOutPlayerPanel() {
  // The panels settle once the score is drawn (the instrument panel docks below it) and the window
  // manager has maximised the window.
  await renderIdle();
  await main.waitForFunction(() => window.innerWidth > 1500 && window.innerHeight > 900
    && window.velmorDock?.state().zones.bottom.length > 0, { timeout: 180000 });
  await heldStill('[data-dock-item="top-player-panel"]');
  const from = await until('a point of the player panel that starts a drag', () => main.evaluate(() => {
    const item = document.querySelector('[data-dock-item="top-player-panel"]');
    if (!item) return null;
    const r = item.getBoundingClientRect();
    for (let x = r.left + 2; x < r.right; x += 4) {
      for (let y = r.top + 2; y < r.bottom; y += 4) {
        const el = document.elementFromPoint(x, y);
        if (el && item.contains(el) && !el.closest('[data-no-dnd-drag="true"], button, input, [role="combobox"]')) return { x, y };
      }
    }
    return null;
  }));
  const to = await main.evaluate(() => ({ x: window.innerWidth / 2, y: window.innerHeight / 2 }));
  await main.mouse.move(from.x, from.y);
  await main.mouse.down();
  for (let i = 1; i <= 25; i++) await main.mouse.move(from.x + ((to.x - from.x) * i) / 25, from.y + ((to.y - from.y) * i) / 25);
  // The dragged panel follows the pointer by its offset from where the drag began: once that is the
  // last move's, the drag has taken the pointer over the score, and the drop is there.
  await main.waitForFunction((dx, dy) => {
    const shift = document.querySelector('[data-dnd-dragging]')?.style.getPropertyValue('--dnd-translate').trim().split(/\s+/).map(parseFloat);
    return !!shift && Math.abs(shift[0] - dx) < 0.5 && Math.abs(shift[1] - dy) < 0.5;
  }, { timeout: 120000 }, to.x - from.x, to.y - from.y);
  await main.mouse.up();
  await until('the player panel floats', () => main.evaluate(() => window.velmorDock.state().floating.includes('top-player-panel')));
  const floating = await pageWhere(app.browser, (u) => u.includes('/floating?payload='), 'of a floating window');
  await floating.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 180000 });
  await floating.evaluate(() => window.velmorBoot);
  return floating;
}

// xdotool's --sync waits have no end of their own.
const xdotoolRun = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 60000 });
const xdotool = (...args) => (xdotoolRun(...args).stdout ?? '').split('\n').filter(Boolean);

// What a window manager sends when the user closes a window: WM_DELETE_WINDOW in a
// WM_PROTOCOLS client message.
function deleteWindow(windowId) {
  const script = `
import sys
from Xlib import X, display
from Xlib.protocol import event
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
protocols = d.intern_atom('WM_PROTOCOLS')
message = event.ClientMessage(window=w, client_type=protocols, data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
w.send_event(message, event_mask=X.NoEventMask)
d.sync()
`;
  // Debian's python3, which the python3-xlib package serves (not a python3 of the user's own on PATH).
  const r = spawnSync('/usr/bin/python3', ['-c', script, String(windowId)], { encoding: 'utf8' });
  assert.equal(r.status, 0, `WM_DELETE_WINDOW sent: ${r.stderr}`);
}

async function mainWindowId() {
  const title = (await invokeIn(main, 'window:title', {})).value;
  const ids = xdotool('search', '--onlyvisible', '--pid', app.child.pid, '--name', `^${title}$`);
  assert.equal(ids.length, 1, `one visible window titled "${title}": ${ids}`);
  return ids[0];
}

// Dismisses the desktop's Save As dialog as a user does, with Escape, pressed once the dialog has
// the focus; while the dialog stays, pressed again after a longer wait each time.
async function cancelSaveAs() {
  const shown = () => xdotool('search', '--onlyvisible', '--name', '^Save As$');
  const id = await until('the Save As dialog', () => shown().at(-1));
  const end = Date.now() + 120000;
  for (let patience = 10000; shown().includes(id); patience = Math.min(2 * patience, 30000)) {
    if (Date.now() > end) throw new Error('the Save As dialog did not take Escape');
    xdotoolRun('windowactivate', '--sync', id);
    if (xdotool('getwindowfocus')[0] !== id) xdotoolRun('windowfocus', '--sync', id);
    if (xdotool('getwindowfocus')[0] !== id) {
      await sleep(100);
      continue;
    }
    xdotoolRun('key', 'Escape');
    for (const wait = Date.now() + patience; shown().includes(id) && Date.now() < wait;) await sleep(100);
  }
}

const dialogCount = (name) => main.evaluate((n) => document.querySelectorAll(`[data-dialog="${n}"]`).length, name);
const recoveryItems = () => main.evaluate(() => [...document.querySelectorAll('[data-draft]')].map((li) => li.textContent));
const AGE = /Saved (just now|1 minute ago|\d+ minutes ago)/;

async function crashedRun() {
  app = await launchDesktop(velmor, { profile, args: [openLink(chords)] });
  ({ main } = app);
  await watchRenders();
  await drawnTab('chords');
  const opened = await until('autosave.json marks the run as open', () => existsSync(autosaveFile) && autosave().sessionOpen === true);
  assert.ok(opened);
  const written = readFileSync(autosaveFile, 'utf8');
  const writtenAt = statSync(autosaveFile).mtimeMs;

  // A floating window runs the same start-up, but only the main window keeps the file. Its start-up,
  // settings files included, is over once its boot has resolved: a write of its own would be done.
  const floating = await tearOutPlayerPanel();
  assert.equal(readFileSync(autosaveFile, 'utf8'), written, 'a floating window leaves autosave.json alone');
  assert.equal(statSync(autosaveFile).mtimeMs, writtenAt);
  await shot('autosave-01-floating.png');
  await floating.screenshot({ path: join(shots, 'autosave-01-floating-window.png') });

  drawn.chords = await typeFret();
  const chordsEdited = Date.now();
  const draftOf = (label) => Object.values(autosave().drafts).find((d) => d.label === label);
  const chordsDraft = await until('the chords draft in autosave.json', () => draftOf('chords'), 120000);
  await secondStart(velmor, profile, [openLink(tuplets)]);
  await drawnTab('tuplets');
  drawn.tuplets = await typeFret();
  const tupletsEdited = Date.now();
  await shot('autosave-02-edited.png');

  const drafts = await until('autosave.json holds both drafts', () => {
    const data = autosave();
    const labels = Object.values(data.drafts).map((d) => d.label).sort();
    return labels.join() === 'chords,tuplets' && data;
  }, 120000);
  const killedAfter = Date.now() - tupletsEdited;
  assert.equal(drafts.sessionOpen, true);
  // Each draft came with its edit, long before the interval would have written it (the ceiling
  // leaves room for a loaded machine).
  for (const [draft, edited] of [[chordsDraft, chordsEdited], [draftOf('tuplets'), tupletsEdited]]) {
    assert.ok(draft.savedAt - edited < INTERVAL_MS / 3, `${draft.label}: written ${draft.savedAt - edited} ms after its edit`);
  }
  console.log(`autosave e2e: drafts written ${chordsDraft.savedAt - chordsEdited} and ${draftOf('tuplets').savedAt - tupletsEdited} ms after their edits; killed ${killedAfter} ms after the last`);
  assert.equal(modeOf(autosaveFile), 0o600, 'the drafts are the owner\'s alone');
  assert.equal(modeOf(config), 0o700);
  for (const draft of Object.values(drafts.drafts)) assert.equal(draft.appBuild, 22);

  app.child.kill('SIGKILL');
  await within(app.exited, 30000, 'velmor to die');
  await app.disconnect().catch(() => undefined);
}

async function recoveredRun() {
  app = await launchDesktop(velmor, { profile });
  ({ main } = app);
  await watchRenders();
  const offered = async () => {
    await main.waitForSelector('[data-dialog="autosave-recovery"]', { timeout: 120000 });
    const items = await recoveryItems();
    assert.equal(items.length, 2, `two drafts offered: ${items}`);
    assert.ok(items.some((i) => i.startsWith('chords') && i.includes(chords)), `the chords draft with its file: ${items}`);
    assert.ok(items.some((i) => i.startsWith('tuplets') && i.includes(tuplets)), `the tuplets draft with its file: ${items}`);
    for (const item of items) assert.match(item, AGE);
  };
  await offered();
  await shot('autosave-03-recovery.png');

  // A reload is no normal end either: the page offers the drafts again.
  await main.reload();
  await main.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 180000 });
  await watchRenders();
  await offered();

  await (await main.waitForSelector('xpath///button[normalize-space()="Restore all"]')).click();
  await drawnTab('chords');
  let s = await state();
  assert.deepEqual(s.tabs.map((t) => [t.label, t.dirty]), [['chords', true], ['tuplets', true]]);
  await drawsEdit('chords', drawn.chords);
  await shot('autosave-04-restored-chords.png');
  await main.evaluate((id) => window.velmorScore.setActiveTab(id), s.tabs[1].id);
  await drawsEdit('tuplets', drawn.tuplets);
  await shot('autosave-05-restored-tuplets.png');

  // File > Save writes the .gp tab where it came from; its draft goes.
  await main.evaluate((id) => window.velmorScore.setActiveTab(id), s.tabs[0].id);
  await drawnTab('chords');
  const before = statSync(chords).mtimeMs;
  await chooseMenuItem(main, 'File', 'Save');
  await textShown('File saved successfully');
  await until('chords.gp is written', () => statSync(chords).mtimeMs !== before);
  await until('the saved tab\'s draft is gone', () => Object.values(autosave().drafts).map((d) => d.label).join() === 'tuplets');
  s = await state();
  assert.deepEqual(s.tabs.map((t) => [t.label, t.dirty]), [['chords', false], ['tuplets', true]]);

  // The window closed as a window manager closes it: the question comes once (counted again once
  // the save dialog below has come and gone).
  deleteWindow(await mainWindowId());
  await main.waitForSelector('[data-dialog="unsaved-changes"]', { timeout: 120000 });
  assert.equal(await dialogCount('unsaved-changes'), 1);
  await shot('autosave-06-question.png');

  // "Yes" saves the .gp5 tab under a new name; cancelling that keeps the app and the question. The
  // question's buttons wait while its save runs: enabled again, the cancel has been taken.
  await (await main.waitForSelector('xpath///button[normalize-space()="Yes"]')).click();
  await cancelSaveAs();
  await main.waitForSelector('xpath///button[normalize-space()="Close without changes" and not(@disabled)]', { timeout: 120000 });
  assert.equal(app.child.exitCode, null, 'velmor still runs');
  assert.equal(await dialogCount('unsaved-changes'), 1, 'the question stays');
  assert.equal((await state()).tabs.length, 2);

  await (await main.waitForSelector('xpath///button[normalize-space()="Close without changes"]')).click();
  const end = await within(app.exited, 60000, 'velmor to quit');
  assert.deepEqual(end, { code: 0, signal: null }, 'velmor quits normally');
  await app.disconnect().catch(() => undefined);
  assert.deepEqual(autosave(), { version: 1, sessionOpen: false, drafts: {} });
}

async function cleanRun() {
  app = await launchDesktop(velmor, { profile });
  ({ main } = app);
  await watchRenders();
  // What is offered is decided by the boot, which has resolved; the score opened after it is the
  // later proof that nothing came up meanwhile.
  await main.waitForSelector('[data-action="new-score"]', { timeout: 120000 });
  assert.equal(await dialogCount('autosave-recovery'), 0, 'nothing is offered after a normal quit');
  await secondStart(velmor, profile, [openLink(chords)]);
  await drawsEdit('chords', drawn.chords);
  assert.equal(await dialogCount('autosave-recovery'), 0, 'nothing is offered after a normal quit');
  assert.equal((await state()).tabs[0].dirty, false);
  await shot('autosave-07-reopened.png');
  await app.close();
}

// The window manager, ended by its pid when the run ends; it manages the display once it has set
// its check window on the root.
const wm = track(spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'] }));
await until('openbox manages the display', () => {
  assert.equal(wm.child.exitCode, null, `openbox runs: ${wm.stderrText}`);
  return /window id #/.test(spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }).stdout);
});
let status = 1;
const deadline = setTimeout(() => {
  console.error('autosave e2e: timed out');
  process.exit(1);
}, 25 * 60 * 1000);
try {
  await crashedRun();
  await recoveredRun();
  await cleanRun();
  status = 0;
  console.log('autosave e2e: passed');
} catch (e) {
  if (main) await shot('autosave-failed.png').catch(() => undefined);
  throw e;
} finally {
  clearTimeout(deadline);
  if (app) await app.close().catch(() => undefined);
  wm.child.kill('SIGTERM');
}
process.exit(status);
