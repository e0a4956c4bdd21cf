// Open-to-first-drawn-system time in the real web view (from the second start that hands the
// launch link over), for the largest score of the shared test
// data and for a generated 300-bar, 4-track score. Usage (under xvfb-run, with
// QTWEBENGINE_DISABLE_SANDBOX=1 as root): node score-open.bench.mjs <velmor executable> [runs]
import { readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { chooseMenuItem, launchDesktop, openLink, secondStart, sleep } from './support.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: score-open.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 5);
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);

function allFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? allFiles(path) : [path];
  });
}
const largest = allFiles(scores)
  .filter((p) => /\.(gp|gp3|gp4|gp5|gpx|musicxml|xml)$/i.test(p))
  .sort((a, b) => statSync(b).size - statSync(a).size)[0];

// 300 bars on each of four tracks: quarter notes walking over the strings, a chord every fourth bar.
async function generatedScore(root) {
  const alphaTab = await import(require.resolve('@coderline/alphatab'));
  const bar = (i, t) => (i % 4 === 3 ? `(0.${1 + t} 2.${2 + t} 2.${3 + t}).1` : `${i % 5}.${1 + ((i + t) % 6)}.4 `.repeat(4));
  const tracks = [0, 1, 2, 3].map((t) => `\\track "Guitar ${t + 1}"\n\\staff {tabs}\n` + Array.from({ length: 300 }, (_, i) => bar(i, t)).join(' | '));
  const tex = `\\title "Generated 300 x 4"\n\\tempo 120\n${tracks.join('\n')}\n`;
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(tex, settings);
  const score = importer.readScore();
  const path = join(root, 'generated-300x4.gp');
  writeFileSync(path, new alphaTab.exporter.Gp7Exporter().export(score, settings));
  return path;
}

const app = await launchDesktop(velmor, { name: 'score-open bench', boot: false, stdout: 'ignore' });
const generated = await generatedScore(app.profile.root);
const page = app.main;
await page.waitForSelector('[data-action="new-score"]', { timeout: 60000 });
await page.click('[data-action="new-score"]');
await page.waitForFunction(() => !!window.velmorScore, { timeout: 20000 });
for (const [name, path] of [['largest test score', largest], ['generated 300 bars x 4 tracks', generated]]) {
  const times = [];
  const parts = [];
  for (let i = 0; i < runs; i++) {
    // Renders of the tab closed before this open must not count as this score's first one.
    await sleep(1000);
    const before = await page.evaluate(() => window.velmorScore.renders);
    const started = Date.now();
    // The score arrives as a launch link from a second start, the way a file manager opens one.
    await secondStart(velmor, app.profile, [openLink(path)]);
    const handedOver = Date.now();
    await page.waitForFunction((renders) => {
      const s = window.velmorScore.state();
      if (s.failureShown) throw new Error('the score failed to open');
      return window.velmorScore.renders > renders && s.drawnSystems > 0;
    }, { timeout: 60000, polling: 'raf' }, before);
    const took = Date.now() - started;
    parts.push([handedOver - started, took]);
    // The next open starts from a fresh empty tab again, as the first one did.
    const { activeTabId, tabs } = await page.evaluate(() => window.velmorScore.state());
    const label = tabs.find((t) => t.id === activeTabId).label;
    await chooseMenuItem(page, 'File', 'New Tab');
    await page.click(`[role="group"][aria-label="${label}"] [aria-label="Close tab"]`);
    times.push(took);
  }
  times.sort((a, b) => a - b);
  if (process.env.VELMOR_BENCH_PARTS) console.log(JSON.stringify(parts.splice(0)));
  console.log(`${name} (${path.split('/').slice(-2).join('/')}): median ${times[times.length >> 1].toFixed(0)} ms, best ${times[0].toFixed(0)} ms over ${runs} opens`);
}
await app.close();
