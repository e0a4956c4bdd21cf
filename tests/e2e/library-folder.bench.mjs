// Where users feel the library's speed, in the real velmor under Xvfb (`make bench` runs it): a
// folder of 1,000 score files added through the library panel's folder dialog, until the panel
// lists every one of them. Target: under 2 s from the dialog's answer.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node library-folder.bench.mjs <velmor executable>
import { copyFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { spawnSync } from 'node:child_process';
import { answerFileDialog, desktopProfile, launchDesktop, privateFolder, sleep } from './support.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: library-folder.bench.mjs <velmor>');
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro5/chords.gp5', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log('library folder bench: skipped, the test score is missing');
  process.exit(0);
}
const FILES = 1000;
const TARGET_MS = 2000;

const profile = desktopProfile('library bench', { env: { VELMOR_ENGINE_MODE: 'off' } });
const folder = privateFolder(join(profile.root, 'many'));
for (let i = 0; i < FILES; i++) copyFileSync(SCORE, join(folder, `score-${String(i).padStart(4, '0')}.gp5`));

const app = await launchDesktop(velmor, { profile, deadlineMs: 5 * 60 * 1000 });
const page = app.main;
await page.waitForSelector('[data-action="new-score"]', { timeout: 60000 });
await page.click('[data-action="new-score"]');
await page.waitForSelector('[data-action="library"]', { timeout: 30000 });
await page.click('[data-action="library"]');
await page.waitForSelector('[data-panel="library"] button[aria-label="Add folder to library"]', { timeout: 15000 });
await page.click('[data-panel="library"] button[aria-label="Add folder to library"]');
let title;
for (let i = 0; i < 300 && !title; i++) {
  title = ['Find Directory', 'Open'].find((t) => spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${t}$`], { encoding: 'utf8' }).stdout.trim());
  if (!title) await sleep(100);
}
if (!title) throw new Error('no folder dialog appeared');
await answerFileDialog(folder, { title });
const started = Date.now();
await page.waitForFunction((n) => document.querySelectorAll('[data-panel="library"] [data-library-item]').length === n, { timeout: 60000, polling: 'raf' }, FILES);
const ms = Date.now() - started;
await app.close();
const ok = ms < TARGET_MS;
console.log(`library folder of ${FILES} files listed in the panel: ${ms} ms (target < ${TARGET_MS} ms) ${ok ? 'ok' : 'OVER TARGET'}`);
process.exit(ok ? 0 : 1);
