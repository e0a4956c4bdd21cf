// End to end: how a session's end and a file manager reach the real velmor under Xvfb.
// - `velmor <score>` opens the score: a first start with an absolute path, a second start with a
//   path relative to its own folder and one with a file: URL (as file managers pass them); the
//   desktop entry lists the score types and the MIME package defining them is in place.
// - SIGTERM (a logout, a shutdown) right after an edit, before the draft the edit owes is due: the
//   page writes the draft, velmor exits 0, and the next start offers the draft and restores it.
// Usage: node session.e2e.mjs <velmor>. Skips (exit 77) without the shared test scores.
import { copyFileSync, existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import { desktopProfile, jsonLines, launchDesktop, privateFolder, secondStart, within } from './support.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: session.e2e.mjs <velmor>');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
if (!existsSync(scores)) {
  console.log(`session e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}

const profile = desktopProfile('session e2e');
const work = privateFolder(join(profile.root, 'work'));
const copy = (from, name) => {
  const to = join(work, name);
  copyFileSync(join(scores, from), to);
  return to;
};
const chords = copy('guitarpro7/chords.gp', 'chords.gp');
copy('guitarpro5/tuplets.gp5', 'tuplets.gp5');
const serenade = copy('guitarpro5/serenade.gp5', 'serenade with blanks & 100%.gp5');
const autosaveFile = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app', 'autosave.json');
const autosave = () => (existsSync(autosaveFile) ? JSON.parse(readFileSync(autosaveFile, 'utf8')).autosave : null);

let app;
let main;
const state = () => main.evaluate(() => window.velmorScore.state());
// Waits until the tab with this label is in front and drawn.
async function drawnTab(label, timeout = 180000) {
  await main.waitForFunction(() => !!window.velmorScore, { timeout });
  await main.waitForFunction((wanted) => {
    const s = window.velmorScore.state();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    return tab?.label === wanted && !s.failureShown && s.drawnSystems > 0 && window.velmorScore.renderedTabId === s.activeTabId;
  }, { timeout, polling: 100 }, label).catch(async (e) => {
    throw new Error(`${label} not drawn: ${JSON.stringify(await state())}`, { cause: e });
  });
}

// ---- 1. score paths on the command line ----
app = await launchDesktop(velmor, { profile, args: [chords], deadlineMs: 25 * 60 * 1000 });
({ main } = app);
await drawnTab('chords');
assert.equal((await state()).tabs.find((t) => t.label === 'chords').path, chords, 'the tab knows its file');

// A second start from the scores' folder with a relative path, then one with a file: URL.
await secondStart(velmor, profile, ['tuplets.gp5'], { cwd: work });
await drawnTab('tuplets');
await secondStart(velmor, profile, [pathToFileURL(serenade).href]);
await drawnTab('serenade with blanks & 100%');
assert.deepEqual((await state()).tabs.map((t) => [t.label, t.path]),
  [['chords', chords], ['tuplets', join(work, 'tuplets.gp5')], ['serenade with blanks & 100%', serenade]]);

// What a file manager reads: the desktop entry's types, and the MIME package that defines them.
const entry = readFileSync(join(profile.env.XDG_DATA_HOME, 'applications', 'com.velmor.app-handler.desktop'), 'utf8');
const types = entry.match(/^MimeType=(.*)$/m)?.[1].split(';').filter(Boolean) ?? [];
for (const type of ['x-scheme-handler/velmor', 'application/x-guitar-pro', 'application/x-guitar-pro-gpx',
  'application/x-guitar-pro-7', 'application/vnd.recordare.musicxml+xml', 'application/vnd.recordare.musicxml',
  'application/x-capella']) {
  assert.ok(types.includes(type), `the desktop entry lists ${type}: ${types}`);
}
const mimePackage = readFileSync(join(profile.env.XDG_DATA_HOME, 'mime', 'packages', 'com.velmor.app.xml'), 'utf8');
for (const glob of ['*.gp', '*.gp3', '*.gp4', '*.gp5', '*.gpx', '*.musicxml', '*.xml', '*.mxl', '*.cap', '*.capx']) {
  assert.ok(mimePackage.includes(`pattern="${glob}"`), `the MIME package names ${glob}`);
}

// ---- 2. SIGTERM right after an edit ----
// The chords tab in front, a drawn fret clicked (the edit cursor goes there) and deleted.
const chordsTab = (await state()).tabs.find((t) => t.label === 'chords').id;
await main.evaluate((id) => window.velmorScore.setActiveTab(id), chordsTab);
await drawnTab('chords');
const frets = () => main.evaluate(() => [...document.querySelectorAll('[data-score-host] svg text')]
  .filter((t) => /^\d+$/.test(t.textContent.trim()))
  .map((t) => { const r = t.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })
  .sort((a, b) => b.y - a.y));
const dirty = (timeout) => main.waitForFunction((id) => window.velmorScore.state().tabs.find((t) => t.id === id)?.dirty === true,
  { timeout, polling: 10 }, chordsTab).then(() => true, () => false);
assert.deepEqual(Object.keys(autosave()?.drafts ?? {}), [], 'no draft before the edit');
// Frets from the bottom up; the next one when a click does not place the cursor or its Delete
// changes nothing.
let edited = false;
for (let i = 0; i < 15 && !edited; i++) {
  const fret = (await frets())[i];
  if (!fret) break;
  await main.mouse.click(fret.x, fret.y);
  const placed = await main.waitForFunction(() => !!document.querySelector('.at-tab-edit-cursor'), { timeout: 5000 }).then(() => true, () => false);
  if (!placed) continue;
  await main.keyboard.press('Delete');
  edited = await dirty(10000);
}
assert.ok(edited, 'a fret clicked and deleted makes the tab dirty');
// The edit's own draft is due two seconds after it: it is not written yet.
assert.deepEqual(Object.keys(autosave()?.drafts ?? {}), [], 'the edit has no draft yet when the session ends');
await app.disconnect();
app.child.kill('SIGTERM');
const end = await within(app.exited, 60000, 'velmor to end on SIGTERM');
assert.deepEqual(end, { code: 0, signal: null }, 'SIGTERM ends velmor as a quit');
const written = autosave();
assert.equal(written.sessionOpen, true, 'the run is marked as not ended normally');
assert.deepEqual(Object.values(written.drafts).map((d) => [d.label, d.sourcePath]), [['chords', chords]], 'the edited tab has its draft');
const ipc = jsonLines(join(profile.logs, 'desktop_IPC.jsonl'));
const settled = ipc.filter((e) => e.event === 'session_end.settled').map((e) => e.payload);
assert.deepEqual(settled, [{ outcome: 'drafts_written', quit: true }], 'the page said its drafts were written');
assert.equal(ipc.find((e) => e.event === 'session_end.requested')?.payload.reason, 'SIGTERM');

// ---- 3. the next start offers the draft and restores it ----
app = await launchDesktop(velmor, { profile });
({ main } = app);
await main.waitForSelector('[data-dialog="autosave-recovery"]', { timeout: 180000 });
const offered = await main.evaluate(() => [...document.querySelectorAll('[data-draft]')].map((li) => li.textContent));
assert.equal(offered.length, 1, `one draft offered: ${offered}`);
assert.ok(offered[0].startsWith('chords') && offered[0].includes(chords), `the chords draft with its file: ${offered}`);
await (await main.waitForSelector('xpath///button[normalize-space()="Restore all"]')).click();
await drawnTab('chords');
assert.deepEqual((await state()).tabs.map((t) => [t.label, t.dirty, t.path]), [['chords', true, chords]]);
await app.close();
console.log('session e2e: passed');
