// Open-to-first-drawn-system time in the real web view, for the largest score of the shared test
// data and for a generated 300-bar, 4-track score. Usage (under xvfb-run, with
// QTWEBENGINE_DISABLE_SANDBOX=1 as root): node score-open.bench.mjs <velmor executable> [runs]
import { readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { launchDesktop } from './support.mjs';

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
  for (let i = 0; i < runs; i++) {
    const ms = await page.evaluate(async (p) => {
      const probe = window.velmorScore;
      // Renders of the tab closed before this open must not count as this score's first one.
      await new Promise((r) => setTimeout(r, 1000));
      const before = probe.renders;
      const started = performance.now();
      const opened = probe.openPath(p);
      await new Promise((done, fail) => {
        const tick = () => {
          const s = probe.state();
          if (s.failureShown) fail(new Error(`${p} failed to open`));
          else if (probe.renders > before && s.drawnSystems > 0) done();
          else if (performance.now() - started > 60000) fail(new Error('no system drawn within 60 s'));
          else requestAnimationFrame(tick);
        };
        tick();
      });
      const openedAt = await opened.then(() => performance.now());
      const took = probe.lastRenderAt - started;
      window.__openParts = (window.__openParts ?? []).concat([[openedAt - started, took]]);
      // The next open starts from a fresh empty tab again, as the first one did.
      const { activeTabId } = probe.state();
      probe.addEmptyTab('Untitled');
      probe.closeTab(activeTabId);
      return took;
    }, path);
    times.push(ms);
  }
  times.sort((a, b) => a - b);
  if (process.env.VELMOR_BENCH_PARTS) console.log(JSON.stringify(await page.evaluate(() => window.__openParts.splice(0))));
  console.log(`${name} (${path.split('/').slice(-2).join('/')}): median ${times[times.length >> 1].toFixed(0)} ms, best ${times[0].toFixed(0)} ms over ${runs} opens`);
}
await app.close();
