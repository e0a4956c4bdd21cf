// Where users feel the page's speed, in the real velmor under Xvfb (`make bench` runs it):
// - open to first drawn notation of the largest scores of the shared test data and of a generated
//   300-bar, 4-track score, each opened the way a user opens one from outside (a launch link that a
//   second start hands over), beside alphaTab alone rendering the same bytes with the same display
//   settings in a plain page of the same web view (no application code: the floor);
// - Play pressed to the first sound the page sends to its output, heard through the test tap;
// - the memory the renderer process holds after the largest score is open: 2 s after the open, and
//   once the page has collected the opens' garbage by itself (the figure held to the target).
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node score-open.bench.mjs <velmor executable> [runs]
// VELMOR_BENCH_PARTS=1 also prints each open's parts (link to file read, to first draw, to the
// end of the render, MIDI generations, score posts to the render worker).
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { createRequire } from 'node:module';
import { chooseMenuItem, launchDesktop, openLink, sleep, within } from './support.mjs';
import { SOUND_TAP_SCRIPT } from './playback/soundTap.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: score-open.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 5);
const showParts = !!process.env.VELMOR_BENCH_PARTS;
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);

// Targets: open within 1.5 times alphaTab's own time, the generated score under 1.5 s, Play to
// first sound under 150 ms, the renderer under 400 MB.
const OPEN_RATIO_TARGET = 1.5;
const GENERATED_OPEN_TARGET_MS = 1500;
const FIRST_SOUND_TARGET_MS = 150;
const RENDERER_TARGET_MB = 400;

function allFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? allFiles(path) : [path];
  });
}
const SCORE_FILE = /\.(gp|gp3|gp4|gp5|gpx|musicxml|xml|capx)$/i;
const candidates = allFiles(scores).filter((p) => SCORE_FILE.test(p)).sort((a, b) => statSync(b).size - statSync(a).size);

// 300 bars on each of four tracks: quarter notes walking over the strings, a chord every fourth bar.
async function generatedScore(root) {
  const alphaTab = await import(require.resolve('@coderline/alphatab'));
  const bar = (i, t) => (i % 4 === 3 ? `(0.${1 + t} 2.${2 + t} 2.${3 + t}).1` : `${i % 5}.${1 + ((i + t) % 6)}.4 `.repeat(4));
  const tracks = [0, 1, 2, 3].map((t) => `\\track "Guitar ${t + 1}"\n\\staff {tabs}\n` + Array.from({ length: 300 }, (_, i) => bar(i, t)).join(' | '));
  const tex = `\\title "Generated 300 x 4"\n\\tempo 120\n${tracks.join('\n')}\n`;
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(tex, settings);
  const path = join(root, 'generated-300x4.gp');
  writeFileSync(path, new alphaTab.exporter.Gp7Exporter().export(importer.readScore(), settings));
  return path;
}

// Installed before any page script: the page's sound tap, and counters of what an open costs
// (MIDI generations by alphaTab, scores posted to the render worker), both for the bench only.
const PROBES = `${SOUND_TAP_SCRIPT}
(() => {
  const counts = { renderScorePosts: 0 };
  window.__velmorBenchCounts = counts;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message && message.cmd === 'alphaTab.renderScore') counts.renderScorePosts += 1;
    return post.call(this, message, ...rest);
  };
  // Resolves with the time the first notation is drawn into the host (an SVG, canvas or image in
  // alphaTab's surface that was not there before) and with the end of that render, both from
  // performance.now(). The second argument hands over a check to run at each render's end, which
  // reports whether the render is the awaited one.
  window.__velmorWatchFirstDraw = (host, renderFinished) => new Promise((done) => {
    const result = { firstDrawAt: 0, renderedAt: 0 };
    const earlier = new WeakSet(host.querySelectorAll('svg, canvas, img'));
    const drawn = () => [...host.querySelectorAll('.at-surface svg, .at-surface canvas, .at-surface img')].some((e) => !earlier.has(e));
    const observer = new MutationObserver(() => {
      if (!result.firstDrawAt && drawn()) result.firstDrawAt = performance.now();
    });
    observer.observe(host, { childList: true, subtree: true });
    renderFinished(() => {
      if (!result.firstDrawAt && drawn()) result.firstDrawAt = performance.now();
      if (!result.firstDrawAt) return false;
      result.renderedAt = performance.now();
      observer.disconnect();
      done(result);
      return true;
    });
  });
})();`;

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const fmt = (ms) => `${ms.toFixed(0)} ms`;

const link = openLink;

// --- The application: opens through launch links --------------------------------------------------

const app = await launchDesktop(velmor, { name: 'score-open bench', boot: false, stdout: 'ignore', deadlineMs: 20 * 60 * 1000 });
const generated = await generatedScore(app.profile.root);
const page = app.main;
await page.evaluateOnNewDocument(PROBES);
await page.reload({ waitUntil: 'load' });
await page.waitForSelector('[data-action="new-score"]', { timeout: 60000 });
await page.click('[data-action="new-score"]');
await page.waitForFunction(() => !!window.velmorScore, { timeout: 20000 });
await page.evaluate(async () => {
  const { listen } = await import('/native/core.js');
  window.__velmorLinkArrivals = [];
  await listen('deep-link://new-url', () => window.__velmorLinkArrivals.push(performance.now()));
});

async function secondStart(path) {
  const second = await launchDesktop(velmor, { profile: app.profile, args: [link(path)], connect: false, stdout: 'ignore' });
  await within(second.exited, 60000, 'the second start to hand over');
}

// A new empty tab through the menu bar, and the tab that was active closed by its button.
async function freshTab() {
  const { activeTabId, tabs } = await page.evaluate(() => window.velmorScore.state());
  const label = tabs.find((t) => t.id === activeTabId)?.label;
  await chooseMenuItem(page, 'File', 'New Tab');
  if (label !== undefined) await page.click(`[role="group"][aria-label="${label}"] [aria-label="Close tab"]`);
}

// One open from a fresh empty tab: the time from the link's arrival in the page to the first
// drawn notation and to the end of the render, or null when the score does not open.
async function openInApp(path) {
  await page.evaluate(async () => {
    // Renders of the tab closed before this open must not count as this score's.
    await new Promise((r) => setTimeout(r, 1000));
    const probe = window.velmorScore;
    const host = document.querySelector('[data-score-host]');
    const api = host.at;
    const startedRenders = probe.renders;
    window.__velmorBenchCounts.midiLoads = 0;
    window.__velmorBenchCounts.renderScorePosts = 0;
    if (!window.__velmorMidiCounted) {
      window.__velmorMidiCounted = true;
      api.midiLoad.on(() => { window.__velmorBenchCounts.midiLoads += 1; });
    }
    window.__velmorLinkArrivals.length = 0;
    window.__velmorOpen = window.__velmorWatchFirstDraw(host, (check) => {
      const onRender = () => {
        if (probe.renders > startedRenders && check()) api.renderFinished.off(onRender);
      };
      api.renderFinished.on(onRender);
    });
  });
  await secondStart(path);
  const failed = await page.waitForFunction(() => window.velmorScore.state().failureShown || window.__velmorOpenDone,
    { timeout: 60000, polling: 100 }).then(() => false, () => true);
  const outcome = await page.evaluate(async () => {
    const s = window.velmorScore.state();
    if (s.failureShown) return null;
    const open = await Promise.race([window.__velmorOpen, new Promise((r) => setTimeout(() => r(null), 60000))]);
    const arrived = window.__velmorLinkArrivals[0];
    if (!open || arrived === undefined) return null;
    return { firstDraw: open.firstDrawAt - arrived, rendered: open.renderedAt - arrived, ...window.__velmorBenchCounts };
  });
  // The next open starts from a fresh empty tab again, as the first one did.
  await freshTab();
  return failed ? null : outcome;
}

await page.evaluate(() => {
  // Settles once a score's render has ended, so the wait above can poll one flag.
  const api = document.querySelector('[data-score-host]').at;
  api.renderFinished.on(() => { window.__velmorOpenDone = true; });
});

async function measureApp(path) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    await page.evaluate(() => { window.__velmorOpenDone = false; });
    const outcome = await openInApp(path);
    if (!outcome) return null;
    times.push(outcome);
  }
  return times;
}

// The largest resident size among the renderer processes of this velmor's web view, told from
// other velmors' by the private runtime folder in their environment. Renderers are forked from
// the web engine's zygote and keep its command line, so they are the zygote's children.
function rendererMegabytes(runtimeFolder) {
  const ours = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (!cmdline.includes('QtWebEngineProcess')) continue;
      if (!readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(`XDG_RUNTIME_DIR=${runtimeFolder}`)) continue;
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${name}/status`, 'utf8'));
      ours.set(Number(name), { ppid, cmdline, megabytes: rss ? Number(rss[1]) / 1024 : 0 });
    } catch { /* gone, or not ours to read */ }
  }
  let largest = 0;
  for (const proc of ours.values()) {
    const renderer = proc.cmdline.includes('--type=renderer') || !!ours.get(proc.ppid)?.cmdline.includes('--type=zygote');
    if (renderer) largest = Math.max(largest, proc.megabytes);
  }
  return largest;
}

// The renderer's size once the open has settled: the page left alone, as a user reading the score
// leaves it, until its size has not fallen by more than 5 MB for 15 s (at most 60 s). The web view
// gives memory back in steps some seconds apart while the page is idle; the garbage of the opens
// is the page's own to collect, and nothing here forces a collection.
async function settledRendererMegabytes(runtimeFolder) {
  const started = Date.now();
  let lowest = rendererMegabytes(runtimeFolder);
  let lowestAt = Date.now();
  while (Date.now() - lowestAt < 15000 && Date.now() - started < 60000) {
    await sleep(1000);
    const now = rendererMegabytes(runtimeFolder);
    if (now < lowest - 5) lowestAt = Date.now();
    lowest = Math.min(lowest, now);
  }
  return { megabytes: lowest, afterMs: lowestAt - started + 2000 };
}

// Play pressed (the click on the player bar's button) to the first sample above silence that the
// page sends to its output, placed in time with the audio context's output timestamp.
async function firstSoundAfterPlay() {
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 60000 });
  // The page's audio output starts with the first play, and the tap hears it only once its
  // recorder has joined: a first play and stop before the measured ones.
  await page.click('[data-action="play-pause"]');
  await page.waitForFunction(() => window.__velmorTap?.ready, { timeout: 30000 });
  await sleep(500);
  await page.click('[data-action="stop"]');
  await sleep(1500);
  const times = [];
  for (let i = 0; i < runs; i++) {
    await page.evaluate(() => {
      const tap = window.__velmorTap;
      const button = document.querySelector('[data-action="play-pause"]');
      window.__velmorPlayPressedAt = 0;
      button.addEventListener('click', (e) => { window.__velmorPlayPressedAt = e.timeStamp; }, { capture: true, once: true });
      tap.start();
    });
    await page.click('[data-action="play-pause"]');
    const ms = await page.waitForFunction(() => {
      const tap = window.__velmorTap;
      for (const block of tap.blocks) {
        const index = block.samples.findIndex((s) => Math.abs(s) > 1e-4);
        if (index < 0) continue;
        const context = tap.contexts[block.context];
        const stamp = context.getOutputTimestamp();
        const at = stamp.performanceTime + ((block.frame + index) / context.sampleRate - stamp.contextTime) * 1000;
        return at - window.__velmorPlayPressedAt;
      }
      return false;
    }, { timeout: 10000, polling: 10 }).then((h) => h.jsonValue(), () => null);
    await page.click('[data-action="stop"]').catch(() => page.click('[data-action="play-pause"]'));
    await page.evaluate(() => { window.__velmorTap.recording = false; });
    await sleep(1500);
    if (ms === null) return null;
    times.push(ms);
  }
  return times;
}

const appTimes = new Map();
const opened = [];
for (const path of [...candidates, generated]) {
  if (opened.length >= 3 && path !== generated) continue;
  const times = await measureApp(path);
  if (!times) {
    console.log(`score-open bench: ${path.split('/').slice(-2).join('/')} does not open in the app, skipped`);
    continue;
  }
  appTimes.set(path, times);
  if (path !== generated) opened.push(path);
}

// Memory with the largest score open, then the first sound.
await page.evaluate(() => { window.__velmorOpenDone = false; });
await secondStart(opened[0]);
await page.waitForFunction(() => window.__velmorOpenDone, { timeout: 60000, polling: 100 });
await sleep(2000);
const rendererOpenMb = rendererMegabytes(app.profile.runtime);
const rendererMb = await settledRendererMegabytes(app.profile.runtime);
// Play from the start of the generated score, whose first beat sounds.
await freshTab();
await page.evaluate(() => { window.__velmorOpenDone = false; });
await sleep(1000);
await page.evaluate(() => { window.__velmorOpenDone = false; });
await secondStart(generated);
await page.waitForFunction(() => window.__velmorOpenDone, { timeout: 60000, polling: 100 });
const soundTimes = await firstSoundAfterPlay().catch((e) => {
  console.log(`score-open bench: play to first sound not measured: ${e.message}`);
  return null;
});

// --- The floor: alphaTab alone in a plain page of the same web view -------------------------------

// A page of the application's origin that runs none of its code: alphaTab's worker entry shown as
// text. alphaTab is loaded into it from the same files, with the display settings the score view
// uses, and renders the same bytes into a host of the score column's width.
await page.goto('velmor-app://localhost/alphatab/alphaTab.worker.mjs', { waitUntil: 'load' });
const width = 900;
await page.evaluate(async (width) => {
  const alphaTab = await import('/alphatab/alphaTab.core.mjs');
  document.body.innerHTML = '';
  const viewport = document.createElement('div');
  viewport.style.cssText = `width:${width}px;height:800px;overflow-y:auto`;
  const host = document.createElement('div');
  viewport.appendChild(host);
  document.body.appendChild(viewport);
  const settings = new alphaTab.Settings();
  settings.core.fontDirectory = new URL('/font/', location.href).href;
  settings.core.scriptFile = new URL('/alphatab/alphaTab.core.mjs', location.href).href;
  settings.core.includeNoteBounds = true;
  settings.core.enableLazyLoading = false;
  settings.player.playerMode = alphaTab.PlayerMode.Disabled;
  const api = new alphaTab.AlphaTabApi(host, settings);
  window.__floor = { api, host, alphaTab };
}, width);

async function measureFloor(path) {
  const base64 = (await readFile(path)).toString('base64');
  const times = [];
  for (let i = 0; i < runs; i++) {
    const outcome = await page.evaluate(async (base64) => {
      const { api, host } = window.__floor;
      const binary = atob(base64);
      const bytes = new Uint8Array(binary.length);
      for (let j = 0; j < binary.length; j++) bytes[j] = binary.charCodeAt(j);
      await new Promise((r) => setTimeout(r, 1000));
      let failed = false;
      const onError = () => { failed = true; };
      api.error.on(onError);
      const watching = window.__velmorWatchFirstDraw(host, (check) => {
        const onRender = () => { if (check()) api.renderFinished.off(onRender); };
        api.renderFinished.on(onRender);
      });
      const started = performance.now();
      api.load(bytes, [0]);
      const open = await Promise.race([watching, new Promise((r) => setTimeout(() => r(null), 60000))]);
      api.error.off(onError);
      if (failed || !open) return null;
      return { firstDraw: open.firstDrawAt - started, rendered: open.renderedAt - started };
    }, base64);
    if (!outcome) return null;
    times.push(outcome);
  }
  return times;
}

// --- Report -----------------------------------------------------------------------------------------

let missed = 0;
for (const [path, times] of appTimes) {
  const name = path === generated ? 'generated 300 bars x 4 tracks' : path.split('/').slice(-2).join('/');
  const floor = await measureFloor(path);
  const ours = median(times.map((t) => t.firstDraw));
  const oursEnd = median(times.map((t) => t.rendered));
  let line = `open ${name}: first drawn ${fmt(ours)} (render end ${fmt(oursEnd)})`;
  if (floor) {
    const floorFirst = median(floor.map((t) => t.firstDraw));
    const ratio = ours / floorFirst;
    if (ratio > OPEN_RATIO_TARGET) missed += 1;
    line += `, alphaTab alone ${fmt(floorFirst)} (render end ${fmt(median(floor.map((t) => t.rendered)))}): ratio ${ratio.toFixed(2)}, target under ${OPEN_RATIO_TARGET}`;
  } else {
    line += ', alphaTab alone does not render it';
  }
  if (path === generated) {
    if (ours > GENERATED_OPEN_TARGET_MS) missed += 1;
    line += `; target under ${fmt(GENERATED_OPEN_TARGET_MS)}`;
  }
  console.log(`${line} (median of ${runs})`);
  if (showParts) console.log(JSON.stringify(times.map((t) => Object.fromEntries(Object.entries(t).map(([k, v]) => [k, Math.round(v)])))));
}
if (soundTimes) {
  const ms = median(soundTimes);
  if (ms > FIRST_SOUND_TARGET_MS) missed += 1;
  console.log(`play to first sound in the page: ${fmt(ms)} (median of ${runs}, best ${fmt(Math.min(...soundTimes))}), target under ${fmt(FIRST_SOUND_TARGET_MS)}`);
} else {
  missed += 1;
  console.log('play to first sound in the page: no sound heard');
}
if (rendererMb.megabytes > RENDERER_TARGET_MB) missed += 1;
console.log(`renderer process with ${opened[0].split('/').slice(-2).join('/')} open: ${rendererOpenMb.toFixed(0)} MB resident 2 s after the open, `
  + `${rendererMb.megabytes.toFixed(0)} MB once settled (${(rendererMb.afterMs / 1000).toFixed(0)} s after the open, no forced collection), target under ${RENDERER_TARGET_MB} MB`);
console.log(`score-open bench: ${missed === 0 ? 'every target met' : `${missed} target(s) missed`}`);
await app.close();
