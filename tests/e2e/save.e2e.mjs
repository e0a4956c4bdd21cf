// End to end: what a user is told when a save fails, in the real velmor under Xvfb. A score opened by
// a launch link is saved with File > Save As… into a read-only folder (the toast names the reason,
// the frontend log has the line), then under a name typed without an extension (saved as .gp);
// then, on a disk that is full, Ctrl+S (Save) of a .gp file says why before the Save As dialog comes,
// and the dialog's other place takes the file. Read-only and full folders are small tmpfs mounts,
// which only root may make: as another user the read-only folder is one without write permission
// and the full disk is left out (the page logic is covered in ui/src/score/saveFlows.test.ts).
// Usage: node save.e2e.mjs <velmor executable>. Skips (exit 77) without the test scores.
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync, chmodSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, launchDesktop, openLink, privateFolder, until } from './support.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: save.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
if (!existsSync(scores)) {
  console.log(`save e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}

const profile = desktopProfile('save e2e');
const work = privateFolder(join(profile.root, 'work'));
const asRoot = process.getuid?.() === 0;
const mounted = [];
function tmpfs(folder, options) {
  mkdirSync(folder, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', options, 'tmpfs', folder]);
  mounted.push(folder);
}
function unmountAll() {
  for (const folder of mounted.splice(0).reverse()) {
    try {
      execFileSync('umount', [folder]);
    } catch (e) {
      console.error(`save e2e: could not unmount ${folder}: ${e.message}`);
    }
  }
}
process.on('exit', unmountAll);

// The read-only folder: root writes through any permission, so for root it is a read-only mount.
const readOnly = join(work, 'read-only');
if (asRoot) tmpfs(readOnly, 'ro,size=64k,mode=0755');
else {
  mkdirSync(readOnly);
  chmodSync(readOnly, 0o555);
}
// The full disk: a 1 MiB tmpfs holding the tab's .gp file, filled up once the tab is open.
const full = join(work, 'full');
let fullDisk = false;
if (asRoot) {
  tmpfs(full, 'size=1m,mode=0700');
  fullDisk = true;
}
const song = join(fullDisk ? full : work, 'chords.gp');
copyFileSync(join(scores, 'guitarpro7', 'chords.gp'), song);

const app = await launchDesktop(velmor, { profile, args: [openLink(song)], deadlineMs: 12 * 60 * 1000 });
const { main } = app;
try {
  await main.waitForFunction(() => !!window.velmorScore, { timeout: 180000 });
  await main.waitForFunction(() => {
    const s = window.velmorScore.state();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    return tab?.label === 'chords' && !s.failureShown && s.drawnSystems > 0;
  }, { timeout: 180000, polling: 50 });
  // A toast is up for a few seconds only: every one that appears is noted, in order, with the
  // text it shows. A toast may be put in place before its text is (or take new text while it is
  // up), so a toast is noted again whenever its text changes.
  await main.evaluate(() => {
    window.toastsSeen = [];
    const selector = '[data-toast], [role="status"], li';
    const shown = new WeakMap();
    const note = (el) => {
      const text = el.textContent;
      if (text && shown.get(el) !== text) {
        shown.set(el, text);
        window.toastsSeen.push(text);
      }
    };
    new MutationObserver((records) => {
      for (const r of records) {
        const at = r.target.nodeType === 1 ? r.target : r.target.parentElement;
        const holder = at?.closest(selector);
        if (holder) note(holder);
        for (const n of r.addedNodes) {
          if (n.nodeType !== 1) continue;
          for (const el of [n, ...n.querySelectorAll(selector)]) if (el.matches(selector)) note(el);
        }
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  const toastShown = (text, timeout = 60000) => main.waitForFunction(
    (wanted) => window.toastsSeen.some((t) => t.includes(wanted)), { timeout }, text);
  const logPath = join(profile.logs, 'frontend_prod_logs.jsonl');
  const failuresLogged = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '')
    .split('\n').filter((line) => line.includes('score save failed')).map((line) => JSON.parse(line).payload[1]);

  // Save As into the read-only folder: the reason is told and logged, nothing is written.
  await chooseMenuItem(main, 'File', 'Save As…');
  await answerFileDialog(join(readOnly, 'Riff.gp'), { title: 'Save As' });
  await toastShown('Could not save Riff.gp: permission denied.');
  assert.ok(!existsSync(join(readOnly, 'Riff.gp')));
  await until('the failure in the frontend log', () => failuresLogged().some((f) => f.reason === 'permissionDenied' && f.path === join(readOnly, 'Riff.gp')));
  assert.ok(!(await main.evaluate(() => window.toastsSeen.some((t) => t.includes('Failed to save file')))), 'the bare failure is not told besides the reason');

  // A name typed without an extension is saved as .gp.
  await chooseMenuItem(main, 'File', 'Save As…');
  await answerFileDialog(join(work, 'Riff'), { title: 'Save As' });
  await main.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'Riff'), { timeout: 120000 });
  await toastShown('File saved successfully');
  assert.ok(existsSync(join(work, 'Riff.gp')), 'the bare name was saved as Riff.gp');
  assert.ok(!existsSync(join(work, 'Riff')), 'nothing was written under the bare name');

  if (fullDisk) {
    // Back to the tab's file on the full disk: Save says why, then offers Save As.
    await chooseMenuItem(main, 'File', 'Open…');
    await answerFileDialog(song, { title: 'Open' });
    await main.waitForFunction((path) => {
      const s = window.velmorScore.state();
      return s.tabs.find((t) => t.id === s.activeTabId)?.path === path && s.drawnSystems > 0;
    }, { timeout: 180000, polling: 50 }, song);
    try {
      writeFileSync(join(full, 'filler'), Buffer.alloc(2 * 1024 * 1024));
    } catch (e) {
      if (e.code !== 'ENOSPC') throw e;
    }
    const before = readFileSync(song);
    const elsewhere = join(work, 'chords-elsewhere.gp');
    // The toasts of the saves before have gone: a toast the same as one still up is not shown
    // again, and the next save's "File saved successfully" must be its own.
    await main.waitForFunction(() => !document.querySelector('li[data-swipe-direction]'), { timeout: 120000, polling: 50 });
    await main.evaluate(() => { window.toastsSeen = []; });
    // The menu item is off while the tab is clean; Ctrl+S saves a clean tab all the same.
    await main.keyboard.down('Control');
    await main.keyboard.press('s');
    await main.keyboard.up('Control');
    await toastShown('Could not save chords.gp: the disk is full. Choose another place to save it.');
    await answerFileDialog(elsewhere, { title: 'Save As' });
    await toastShown('File saved successfully');
    assert.ok(existsSync(elsewhere), 'the other place took the file');
    assert.deepEqual(readFileSync(song), before, 'the file on the full disk is whole');
    const seen = await main.evaluate(() => window.toastsSeen);
    assert.ok(seen.findIndex((t) => t.includes('the disk is full')) < seen.findIndex((t) => t.includes('File saved successfully')));
    await until('the full disk in the frontend log', () => failuresLogged().some((f) => f.reason === 'diskFull' && f.inPlace === true));
    rmSync(join(full, 'filler'), { force: true });
  } else {
    console.log('save e2e: the full disk is left out (a tmpfs needs root)');
  }
  assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), []);
} finally {
  await app.close();
  unmountAll();
}
process.exit(0);
