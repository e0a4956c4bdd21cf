// End to end: the player panel torn out of the dock of the real velmor into its own floating window,
// mirrored there, dragged back by its title bar and closed, under Xvfb with a window manager
// (openbox, started here) so that windows have real title bars. Title bars are driven with xdotool.
// Usage: node floating.e2e.mjs <velmor executable> <folder for screenshots>
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { sleep, track, launchDesktop, pageWhere, invokeIn, until } from './support.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: floating.e2e.mjs <velmor> <screenshot folder>');
mkdirSync(shots, { recursive: true });

// xdotool's --sync waits have no end of their own.
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 60000 }).trim();
const xdotoolTry = (...args) => spawnSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 60000 });

async function shot(page, name) {
  const path = join(shots, name);
  await page.screenshot({ path });
  assert.ok(statSync(path).size > 1000, `${name} is written`);
}


let app;
let main;
let browser;
const dock = (page = main) => page.evaluate(() => window.velmorDock.state());
// The speed main's own player plays at (its player panel floats, so main shows no speed field).
const mainSpeed = () => main.evaluate(() => document.querySelector('[data-score-host]')?.at?.playbackSpeed ?? null);
const speedText = (page) => page.$eval('[data-metric="speed"] [role="combobox"]', (el) => el.textContent.trim());
const floatingPages = () => browser.targets().filter((t) => t.type() === 'page' && t.url().includes('/floating?payload='));

async function floatingPage() {
  const page = await pageWhere(browser, (u) => u.includes('/floating?payload='), 'of a floating window');
  await page.waitForSelector('[data-floating-panel="top-player-panel"] [data-metric="speed"] [role="combobox"]', { timeout: 180000 });
  return page;
}

// A point of the player panel that starts a drag: inside the panel, outside every no-drag part.
const dragPoint = () => main.evaluate(() => {
  const item = document.querySelector('[data-dock-item="top-player-panel"]');
  const r = item.getBoundingClientRect();
  for (let x = r.left + 2; x < r.right; x += 4) {
    for (let y = r.top + 2; y < r.bottom; y += 4) {
      const el = document.elementFromPoint(x, y);
      if (el && item.contains(el) && !el.closest('[data-no-dnd-drag="true"], button, input, [role="combobox"]')) return { x, y };
    }
  }
  return null;
});

async function chooseSpeed(page, label) {
  await page.click('[data-metric="speed"] [role="combobox"]');
  const option = await page.waitForSelector(`xpath///*[@role="option"][normalize-space()="${label}"]`, { timeout: 120000 });
  await option.click();
}

// The screen rectangle of a window's title bar: between its frame's top and its page's top.
async function titleBar(page) {
  const outer = (await invokeIn(page, 'window:outer_position', {})).value;
  const inner = (await invokeIn(page, 'window:inner_position', {})).value;
  const size = (await invokeIn(page, 'window:inner_size', {})).value;
  return { x: inner.x + Math.min(160, size.width / 3), y: Math.round((outer.y + inner.y) / 2), inner };
}

// Drags a window by its title bar with the real mouse, its title bar's point going to (toX, toY),
// and holds the button down there once the window manager has brought the window to its place, as
// the window's page reads it.
async function dragTitleBar(page, toX, toY) {
  const bar = await titleBar(page);
  assert.ok(bar.inner.y > bar.y, `the window has a title bar above its page: ${JSON.stringify(bar)}`);
  xdotool('mousemove', bar.x, bar.y);
  xdotool('mousedown', '1');
  // Steps paced as a hand moves; the window manager takes them in order.
  const steps = 20;
  for (let i = 1; i <= steps; i++) {
    xdotool('mousemove', Math.round(bar.x + ((toX - bar.x) * i) / steps), Math.round(bar.y + ((toY - bar.y) * i) / steps));
    await sleep(40);
  }
  const wanted = { x: bar.inner.x + toX - bar.x, y: bar.inner.y + toY - bar.y };
  await until('the window manager moves the window with the pointer', async () => {
    const at = (await invokeIn(page, 'window:inner_position', {})).value;
    return Math.abs(at.x - wanted.x) <= 2 && Math.abs(at.y - wanted.y) <= 2 && at;
  });
}

const release = () => xdotool('mouseup', '1');

// The undo the workspace's Ctrl+Z gives.
async function undoInMain(before) {
  await main.bringToFront();
  await main.keyboard.down('Control');
  await main.keyboard.press('KeyZ');
  await main.keyboard.up('Control');
  await until('Ctrl+Z in main', async () => (await dock()).undoCount < before || null);
}

async function run() {
  await main.waitForSelector('[data-action="new-score"]', { timeout: 120000 });
  await main.click('[data-action="new-score"]');
  await main.waitForSelector('[data-dock-item="top-player-panel"] [data-metric="speed"]', { timeout: 120000 });
  await until('the workspace is maximised', () => main.evaluate(() => window.innerWidth > 1500 && window.innerHeight > 900));
  assert.deepEqual((await dock()).zones, { left: ['left-track-list-panel'], top: ['top-player-panel'], right: [], bottom: [] });
  await shot(main, 'floating-01-docked.png');

  // Torn out: dragged by the panel itself and dropped over the score, outside every zone.
  const from = await until('a point of the player panel that starts a drag', dragPoint);
  const undoAtStart = (await dock()).undoCount;
  await main.mouse.move(from.x, from.y);
  await main.mouse.down();
  // Over the middle of the score, so that the window opens centred there, well inside the screen.
  const to = await main.evaluate(() => ({ x: window.innerWidth / 2, y: window.innerHeight / 2 }));
  for (let i = 1; i <= 25; i++) await main.mouse.move(from.x + ((to.x - from.x) * i) / 25, from.y + ((to.y - from.y) * i) / 25);
  // The dragged panel follows the pointer by its offset from where the drag began: once that is the
  // last move's, the drag has taken the pointer over the score, and the drop is there.
  await main.waitForFunction((dx, dy) => {
    const shift = document.querySelector('[data-dnd-dragging]')?.style.getPropertyValue('--dnd-translate').trim().split(/\s+/).map(parseFloat);
    return !!shift && Math.abs(shift[0] - dx) < 0.5 && Math.abs(shift[1] - dy) < 0.5;
  }, { timeout: 120000 }, to.x - from.x, to.y - from.y);
  await main.mouse.up();
  const floating = await floatingPage();
  const torn = await dock();
  assert.deepEqual(torn.zones.top, [], 'the player panel left the top zone');
  assert.deepEqual(torn.floating, ['top-player-panel']);
  assert.match(torn.windows['top-player-panel'], /^floating-[0-9a-f-]{36}$/);
  // The player panel floats in this run, but is never remembered as floating for the next.
  assert.equal(torn.presentation['top-player-panel'], undefined);
  assert.equal(torn.undoCount, undoAtStart + 1, 'tearing the panel out is one undo entry');
  const floatingSize = () => floating.evaluate(() => [window.innerWidth, window.innerHeight]);
  await floating.waitForFunction(() => window.innerWidth === 1224 && window.innerHeight === 86, { timeout: 120000 }).catch(() => undefined);
  assert.deepEqual(await floatingSize(), [1224, 86], 'its floating size +24 x -2');
  assert.equal((await invokeIn(floating, 'window:title', {})).value, 'Player Panel', 'the window is titled with the panel');
  await shot(floating, 'floating-02-window.png');

  // A speed picked in the floating window is the main window's: one undo entry there.
  await until('the floating window shows the main window\'s speed', async () => (await speedText(floating)) === '1x');
  const undoBeforeSpeed = (await dock()).undoCount;
  await chooseSpeed(floating, '0.5x');
  await until('main follows the floating speed', async () => (await mainSpeed()) === 0.5);
  await until('the floating window shows the reply', async () => (await speedText(floating)) === '.5x');
  assert.equal((await dock()).undoCount, undoBeforeSpeed + 1, 'one undo entry in main');
  await undoInMain(undoBeforeSpeed + 1);
  await until('the undo reaches the floating window', async () => (await speedText(floating)) === '1x');
  assert.equal(await mainSpeed(), 1);

  // Dropped over the bottom zone, it stays floating: a panel docks only into its own zone. Every zone
  // that highlights from here on is noted; the top zone's preview of the next drag comes after the
  // previews and the drop of this one, so once it shows they have all been handled.
  const mainInner = (await invokeIn(main, 'window:inner_position', {})).value;
  const zoneRect = (zone) => main.evaluate((z) => {
    const r = document.getElementById(`drop-zone-${z}`).getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, vw: window.innerWidth, vh: window.innerHeight };
  }, zone);
  await main.evaluate(() => {
    window.zonesHighlighted = [];
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.target.getAttribute('data-highlighted') === 'true') window.zonesHighlighted.push(r.target.getAttribute('data-dock-zone-id'));
      }
    }).observe(document.body, { attributes: true, attributeFilter: ['data-highlighted'], subtree: true });
  });
  const bottom = await zoneRect('bottom');
  await dragTitleBar(floating, mainInner.x + bottom.vw / 2, mainInner.y + bottom.vh - 70);
  release();

  // Over its own (now empty) top zone it previews, and released there it docks: one undo entry.
  const top = await zoneRect('top');
  const undoBeforeDock = (await dock()).undoCount;
  await dragTitleBar(floating, mainInner.x + top.vw / 2, mainInner.y + top.top + 10);
  await until('the top zone previews the drop', async () => (await dock()).highlighted === 'top');
  assert.deepEqual([...new Set(await main.evaluate(() => window.zonesHighlighted))], ['top'], 'no zone highlights over the bottom zone');
  assert.deepEqual((await dock()).floating, ['top-player-panel'], 'still floating after a drop on the bottom zone');
  assert.equal(floatingPages().length, 1);
  assert.ok(await main.$('[data-dock-preview="top"]'), 'the dock preview shows in the top zone');
  await shot(main, 'floating-03-preview.png');
  release();
  await until('the panel docks into the top zone', async () => {
    const s = await dock();
    return s.zones.top.includes('top-player-panel') && s.floating.length === 0;
  });
  await until('the floating window closes', () => floatingPages().length === 0);
  assert.equal((await dock()).undoCount, undoBeforeDock + 1, 'docking is one undo entry');
  assert.equal((await dock()).highlighted, null);
  await shot(main, 'floating-04-docked-again.png');

  // Undone, it floats again in a new window at the default anchor.
  await undoInMain(undoBeforeDock + 1);
  const again = await floatingPage();
  await until('floating again', async () => {
    const s = await dock();
    return s.zones.top.length === 0 && s.floating[0] === 'top-player-panel' && s.windows['top-player-panel'];
  });

  // Closed from its title bar's window menu (the window manager's close), it docks back. Alt+F4 is
  // the window manager's, for the window it has made active: pressed once that is the floating
  // window, and again while the window stays, after a longer wait each time.
  const undoBeforeClose = (await dock()).undoCount;
  const docked = async () => {
    const s = await dock();
    return s.zones.top.includes('top-player-panel') && s.floating.length === 0;
  };
  // The window of the earlier float may still be listed a moment after it went: the mapped one.
  const floatingWindow = () => xdotoolTry('search', '--onlyvisible', '--name', '^Player Panel$').stdout.trim().split('\n').filter(Boolean).at(-1);
  const closeBy = Date.now() + 120000;
  for (let patience = 10000; !(await docked()); patience = Math.min(2 * patience, 30000)) {
    if (Date.now() > closeBy) throw new Error('Alt+F4 did not close the floating window');
    const id = floatingWindow();
    if (!id) {
      await sleep(100);
      continue;
    }
    xdotoolTry('windowactivate', '--sync', id);
    if (xdotoolTry('getactivewindow').stdout.trim() !== id || xdotoolTry('getwindowfocus').stdout.trim() !== id) {
      await sleep(100);
      continue;
    }
    xdotool('key', 'alt+F4');
    for (const wait = Date.now() + patience; !(await docked()) && Date.now() < wait;) await sleep(100);
  }
  await until('closing docks it', async () => {
    const s = await dock();
    return s.zones.top.includes('top-player-panel') && s.floating.length === 0;
  });
  await until('the window is gone', () => floatingPages().length === 0);
  assert.equal((await dock()).undoCount, undoBeforeClose + 1, 'closing is one undo entry');
  assert.ok(again.isClosed() || floatingPages().length === 0);
  assert.deepEqual(app.pageErrors.filter((e) => !/desktop bridge|deep_link/.test(e)), [], 'the main page reported no errors');
  console.log('floating e2e: ok');
}

// The window manager, ended by its pid when the run ends; it manages the display once it has set
// its check window on the root.
const wm = track(spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'] }));
await until('openbox manages the display', () => {
  assert.equal(wm.child.exitCode, null, `openbox runs: ${wm.stderrText}`);
  return /window id #/.test(spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }).stdout);
});

app = await launchDesktop(velmor, { name: 'floating e2e', driver: { name: 'Sim Floating' }, deadlineMs: 9 * 60 * 1000 });
({ main, browser } = app);
let status = 1;
try {
  await run();
  status = 0;
} finally {
  await app.close();
  wm.child.kill('SIGTERM');
}
process.exit(status);
