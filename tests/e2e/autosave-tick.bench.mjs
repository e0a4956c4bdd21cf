// One autosave tick in the real velmor under Xvfb (`make bench` runs it): a generated 300-bar,
// 2-track score opened by a launch link and changed by a user's edit (its first track renamed in
// the track list), then the tick that writes its draft, timed in the page from the call to the end
// of the settings store's write; and the size of autosave.json it leaves.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node autosave-tick.bench.mjs <velmor executable> [runs]
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { desktopProfile, launchDesktop, openLink, privateFolder, sleep } from './support.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: autosave-tick.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 5);
const TICK_TARGET_MS = 500;

// 300 bars on each of two tracks: quarter notes walking over the strings, a chord every fourth bar.
async function generatedScore(folder) {
  const alphaTab = await import(require.resolve('@coderline/alphatab'));
  const bar = (i, t) => (i % 4 === 3 ? `(0.${1 + t} 2.${2 + t} 2.${3 + t}).1` : `${i % 5}.${1 + ((i + t) % 6)}.4 `.repeat(4));
  const tracks = [0, 1].map((t) => `\\track "Guitar ${t + 1}"\n\\staff {tabs}\n` + Array.from({ length: 300 }, (_, i) => bar(i, t)).join(' | '));
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(`\\title "Generated 300 x 2"\n\\tempo 120\n${tracks.join('\n')}\n`, settings);
  const path = join(folder, 'generated-300x2.gp');
  writeFileSync(path, new alphaTab.exporter.Gp7Exporter().export(importer.readScore(), settings));
  return path;
}

const profile = desktopProfile('autosave bench');
const score = await generatedScore(privateFolder(join(profile.root, 'scores')));
const run = await launchDesktop(velmor, { profile, args: [openLink(score)], deadlineMs: 5 * 60 * 1000 });
const page = run.main;
await page.waitForFunction(() => {
  const s = window.velmorScore?.state();
  return s && s.tabs.length === 1 && s.drawnSystems > 0 && window.velmorScore.renderedTabId === s.activeTabId;
}, { timeout: 120000, polling: 100 });

async function renameFirstTrack(name) {
  const label = await page.waitForSelector('[data-track-index] span[class*="name"]', { timeout: 15000 });
  await label.click({ count: 2 });
  const input = await page.waitForSelector('[data-track-index] input', { timeout: 5000 });
  await sleep(100);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await input.type(name);
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => document.querySelector('[data-track-index]')?.getAttribute('data-track-name') === n, { timeout: 15000 }, name);
}

const file = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app', 'autosave.json');
const times = [];
for (let i = 0; i < runs; i++) {
  await renameFirstTrack(`Guitar edit ${i + 1}`);
  times.push(await page.evaluate(async () => {
    const start = performance.now();
    await window.velmorAutosave.tick();
    return performance.now() - start;
  }));
  const drafts = JSON.parse(readFileSync(file, 'utf8')).autosave.drafts;
  if (!Object.values(drafts).some((d) => d.scoreJson.includes(`Guitar edit ${i + 1}`))) throw new Error('the tick wrote no draft of the edit');
}
await run.close();

const sorted = [...times].sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
const size = statSync(file).size;
console.log(`autosave tick, 300 bars x 2 tracks, write included: ${median.toFixed(0)} ms (median of ${runs}, best ${sorted[0].toFixed(0)}), `
  + `autosave.json ${(size / 1024).toFixed(0)} KiB; target under ${TICK_TARGET_MS} ms: ${median < TICK_TARGET_MS ? 'met' : 'missed'}`);
