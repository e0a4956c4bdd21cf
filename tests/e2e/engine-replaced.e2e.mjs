// End to end: an engine that ends comes back with what it hosted. The real velmor under Xvfb, the
// real engine on a simulated driver that records what it plays, the real scanner over the test
// bundles. The test instrument with an editor goes onto the first track and plays; a click into its
// editor halves its level, as a knob turned by the user. The engine is then killed: a new one comes
// up, the page sets the track up there again, and the score sounds through the instrument at the
// halved level. Then an effect on the track faults when told to and ends the engine: the page says
// once that it was not loaded again, shows it off and marked in the chain, and the track plays on
// without it. Last, a plug-in that faults in its first block ends the engine as it is added.
// Usage: node engine-replaced.e2e.mjs <velmor executable> <test bundle folder> <screenshot folder>.
// Skips (exit 77) without the score.
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { jsonLines, launchDesktop, openLink, privateFolder, recordingDriverProfile, toastShown, waitFor, xdotool } from './support.mjs';
import { magnitudeAt, onsets } from './playback/soundAnalysis.mjs';
import { readWav } from './playback/recordedWav.mjs';
import { firstTrackShown } from './support/trackList.mjs';

const [velmor, bundles, shots] = process.argv.slice(2);
if (!velmor || !bundles || !shots) throw new Error('usage: engine-replaced.e2e.mjs <velmor> <test bundle folder> <screenshot folder>');
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro5/repeat-close.gp5', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log(`engine replaced e2e: skipped, the test score is not at ${SCORE}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });

const { profile, wav } = recordingDriverProfile('engine replaced e2e', 'Sim Replaced', { VELMOR_ENGINE_MODE: 'auto' });
// The effect that faults on demand does so once this file exists.
const crashLatch = join(profile.root, 'crash-now');
profile.env.VELMOR_TEST_CRASH_LATCH = crashLatch;
const folder = join(profile.root, 'plugins');
for (const name of ['SineViewFixed', 'GainCrashesOnLatch', 'GainCrashesInProcess']) cpSync(join(bundles, `${name}.vst3`), join(folder, `${name}.vst3`), { recursive: true });
const config = privateFolder(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'));
writeFileSync(join(config, 'user-settings.json'), JSON.stringify({ settings: { v: 2, plugins: { scanDirectories: [folder] }, library: {} } }), { mode: 0o600 });

const ipc = () => jsonLines(join(profile.logs, 'desktop_IPC.jsonl'));
const ipcEvents = (name) => ipc().filter((e) => e.event === name);
const playingNow = (page) => page.evaluate(() => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause');
const recordedMs = (r) => (r.samples.length / r.sampleRate) * 1000;
const recordedFrames = () => readWav(wav, Number.MAX_SAFE_INTEGER).frames;
const chainRows = (page) => page.$$eval('[data-plugin-chain="track-0"] [data-plugin-path]', (rows) =>
  rows.map((r) => ({ path: r.dataset.pluginPath, enabled: r.dataset.enabled, failed: r.dataset.failed ?? null })));
const dialogRows = (page) => page.$$eval('[data-dialog="vst"] [data-plugin-row]', (rows) => rows.map((r) => r.getAttribute('data-plugin-row')));
const consoleLines = [];

// The first note of the first track, as the score view holds it.
const firstNoteHz = (page) => page.evaluate(() => {
  const track = document.querySelector('[data-score-host]').at.score.tracks[0];
  for (const bar of track.staves[0].bars) for (const voice of bar.voices) for (const beat of voice.beats) {
    if (beat.notes.length > 0) return 440 * 2 ** ((beat.notes[0].realValue - 69) / 12);
  }
  return null;
});

// Plays the score from its start until the recording holds its first note and half a second after
// it, then stops; answers the magnitude of the note's pitch in that note.
async function playedLevel(page, what) {
  // A new engine may begin the recording anew: what it holds from the Play on is read.
  const from = recordedFrames();
  await page.click('[data-action="play-pause"]');
  await waitFor(() => playingNow(page), `${what}: playback starts`, 120000);
  const recording = await waitFor(() => {
    const r = readWav(wav, Math.min(from, recordedFrames()));
    const first = onsets(r)[0];
    return first !== undefined && recordedMs(r) >= first + 500 ? r : null;
  }, `${what}: the first note in the recording`, 120000, 200);
  await page.click('[data-action="stop"]');
  await waitFor(async () => !(await playingNow(page)), `${what}: playback stops`, 60000);
  const hz = await firstNoteHz(page);
  const first = onsets(recording)[0];
  let best = 0;
  for (let cents = -20; cents <= 20; cents += 2) best = Math.max(best, magnitudeAt(recording, first + 30, 150, hz * 2 ** (cents / 1200)));
  console.log(`engine replaced e2e: ${what}: ${best.toFixed(3)} at ${hz.toFixed(1)} Hz`);
  return best;
}

// The engine's last process id as the desktop started it.
const enginePid = () => ipcEvents('engine.ensure_started.spawned').at(-1)?.payload?.pid;

// Waits until the desktop has replaced the engine `before` and the page has set its channels up again.
async function replacedAndSetUp(before, what) {
  const setUps = consoleLines.filter((l) => l.includes('[engineReplaced] channels set up again')).length;
  const replaced = await waitFor(() => ipcEvents('engine.replaced').find((e) => e.payload.generation > before) ?? null, `${what}: the engine is replaced`, 120000, 200);
  await waitFor(() => consoleLines.filter((l) => l.includes('[engineReplaced] channels set up again')).length > setUps, `${what}: the page sets the track up again`, 180000, 200);
  return replaced.payload;
}

async function addFromDialog(page, bundle) {
  if (!(await page.$('[data-plugin-chain="track-0"]'))) await page.click('[data-panel="trackListPanel"] [data-track-index="0"] [data-action="fx"]');
  await page.waitForSelector('[data-plugin-chain="track-0"] [data-action="plugin-add"]', { timeout: 180000 });
  await page.click('[data-plugin-chain="track-0"] [data-action="plugin-add"]');
  await page.waitForSelector('[data-dialog="vst"]', { timeout: 180000 });
  const row = await waitFor(async () => (await dialogRows(page)).find((p) => p.endsWith(`/${bundle}.vst3`)) ?? null, `${bundle} is listed`, 60000);
  await page.click(`[data-dialog="vst"] [data-plugin-row="${row}"] [data-action="plugin-add"]`);
  return row;
}

const app = await launchDesktop(velmor, { profile, args: [openLink(SCORE)], deadlineMs: 20 * 60 * 1000 });
const page = app.main;
page.on('console', (m) => consoleLines.push(m.text()));
try {
  await firstTrackShown(page, 120000);

  // The scan from the dialog finds the bundles; the instrument with an editor goes onto the track.
  await page.click('[data-panel="trackListPanel"] [data-track-index="0"] [data-action="fx"]');
  await page.waitForSelector('[data-plugin-chain="track-0"] [data-action="plugin-add"]', { timeout: 180000 });
  await page.click('[data-plugin-chain="track-0"] [data-action="plugin-add"]');
  await page.waitForSelector('[data-dialog="vst"]', { timeout: 180000 });
  await page.click('[data-dialog="vst"] [data-action="scan"]');
  await toastShown(page, 'VST scan completed', 180000);
  await page.click('[data-dialog="vst"] [data-action="close"]');
  await waitFor(async () => !(await page.$('[data-dialog="vst"]')), 'the dialog closes');
  const sine = await addFromDialog(page, 'SineViewFixed');
  await waitFor(async () => (await chainRows(page)).some((r) => r.path === sine && r.enabled === 'true'), 'the chain lists the instrument', 120000);
  const title = await page.$eval(`[data-plugin-chain="track-0"] [data-plugin-path="${sine}"] [data-action="plugin-open"]`, (b) => b.textContent);
  const editor = await waitFor(() => xdotool('search', '--onlyvisible', '--name', `^${title}$`).stdout.split('\n').filter(Boolean)[0] ?? null,
    `the editor window "${title}" is on the display`, 120000);
  if ((await page.$$('[data-panel="trackListPanel"] [data-track-index]')).length > 1) {
    await page.click('[data-panel="trackListPanel"] [data-track-index="0"] [data-action="solo"]');
  }
  const level = await playedLevel(page, 'the instrument at its own level');
  assert.ok(level > 1, `the instrument sounds (${level})`);

  // A click into the editor halves the level, the way a knob turned by the user would.
  const geometry = Object.fromEntries(xdotool('getwindowgeometry', '--shell', editor).stdout.split('\n').filter(Boolean).map((l) => l.split('=')));
  const click = xdotool('mousemove', '--sync', String(Number(geometry.X) + Math.floor(Number(geometry.WIDTH) / 2)),
    String(Number(geometry.Y) + Math.floor(Number(geometry.HEIGHT) / 2)), 'click', '1');
  assert.equal(click.status, 0, `the click into the editor: ${click.stderr}`);
  const statesRead = ipc().filter((e) => e.event === 'engine.response.received' && e.command === 'plugin.state.get').length;
  const edited = await playedLevel(page, 'after the edit');
  assert.ok(Math.abs(edited / level - 0.5) < 0.1, `the edit halved the level (${edited} against ${level})`);
  // The stop reads the chain's settings from the engine.
  await waitFor(() => ipc().filter((e) => e.event === 'engine.response.received' && e.command === 'plugin.state.get').length > statesRead,
    'the page reads the plug-in settings at the stop', 60000, 200);

  // The engine is killed: a new one comes up without being asked, and the track is set up there again.
  const killed = enginePid();
  const generation = ipcEvents('engine.replaced').at(-1)?.payload?.generation ?? 1;
  assert.ok(killed > 0, 'the engine runs');
  process.kill(killed, 'SIGKILL');
  const notice = await replacedAndSetUp(generation, 'after the kill');
  // Found ended by the watch ("exited") or by a request that met its closed output first ("closed").
  assert.ok(['exited', 'closed'].includes(notice.reason), `the end is told: ${JSON.stringify(notice)}`);
  assert.equal(notice.endedBy, null, 'a kill names no plug-in');
  assert.notEqual(enginePid(), killed, 'a new engine runs');
  const restored = await playedLevel(page, 'on the new engine');
  assert.ok(Math.abs(restored / edited - 1) < 0.15, `the instrument came back with its edit (${restored} against ${edited}, ${level} before the edit)`);
  await page.screenshot({ path: join(shots, 'engine-replaced-restored.png') });

  // The effect after the instrument faults when told to: it is named once, switched off and marked on
  // the chain, and the instrument plays on the new engine as the user left it.
  const onDemand = await addFromDialog(page, 'GainCrashesOnLatch');
  await waitFor(async () => (await chainRows(page)).some((r) => r.path === onDemand && r.enabled === 'true'), 'the effect is on the chain', 120000);
  const withEffect = await playedLevel(page, 'through the effect');
  assert.ok(Math.abs(withEffect / edited - 1) < 0.15, `the effect passes the instrument on (${withEffect} against ${edited})`);
  const beforeLatch = ipcEvents('engine.replaced').at(-1).payload.generation;
  // It faults while the score plays through it; the page stops the playback the engine took along.
  await page.click('[data-action="play-pause"]');
  await waitFor(() => playingNow(page), 'playback through the effect starts', 120000);
  writeFileSync(crashLatch, '');
  const latchNotice = await replacedAndSetUp(beforeLatch, 'after the effect faulted');
  await waitFor(async () => !(await playingNow(page)), 'the page stops the playback the engine ended', 60000);
  assert.equal(latchNotice.endedBy?.path, onDemand, `the crash record names the effect: ${JSON.stringify(latchNotice)}`);
  await toastShown(page, 'was not loaded again: it ended the audio engine', 60000);
  assert.deepEqual((await chainRows(page)).find((r) => r.path === onDemand), { path: onDemand, enabled: 'false', failed: 'endedEngine' });
  const withoutEffect = await playedLevel(page, 'with the effect left out');
  assert.ok(Math.abs(withoutEffect / edited - 1) < 0.15, `the instrument plays on (${withoutEffect} against ${edited})`);
  assert.equal(ipcEvents('engine.replaced').at(-1).payload.generation, latchNotice.generation, 'the engine did not end again');
  assert.equal(await page.evaluate(() => window.toastsShown.filter((t) => t.includes('was not loaded again')).length), 1, 'the user is told once');
  await page.screenshot({ path: join(shots, 'engine-replaced-effect-left-out.png') });

  // A plug-in that faults in its first block ends the engine as it is added: it is named once and
  // not loaded again, and the instrument plays on the new engine as the user left it.
  const beforeCrash = ipcEvents('engine.replaced').at(-1).payload.generation;
  const crashing = await addFromDialog(page, 'GainCrashesInProcess');
  const crashNotice = await replacedAndSetUp(beforeCrash, 'after the fault');
  assert.equal(crashNotice.endedBy?.path, crashing, `the crash record names the plug-in: ${JSON.stringify(crashNotice)}`);
  await toastShown(page, 'was not loaded again: it ended the audio engine', 60000);
  await page.evaluate(() => document.querySelector('[data-dialog="vst"] [data-action="close"]')?.click());
  // Its load may have been answered before its first block ran, or not: on the chain, it is off and marked.
  const rows = await chainRows(page);
  const entry = rows.find((r) => r.path === crashing);
  if (entry) assert.deepEqual(entry, { path: crashing, enabled: 'false', failed: 'endedEngine' });
  assert.ok(rows.some((r) => r.path === sine && r.enabled === 'true'), `the instrument stays on: ${JSON.stringify(rows)}`);
  assert.ok(rows.some((r) => r.path === onDemand && r.enabled === 'false'), `the effect stays off: ${JSON.stringify(rows)}`);
  // Both test effects are named "Velmor Gain": the toast of this one may be the twin of the last one's,
  // which the page does not show twice in a row. The page's own line says it was told, once.
  const told = consoleLines.filter((l) => l.includes('[engineReplaced] a plug-in ended the engine') && l.includes('GainCrashesInProcess'));
  assert.equal(told.length, 1, `the user is told once: ${told}`);
  const after = await playedLevel(page, 'after the fault');
  assert.ok(Math.abs(after / edited - 1) < 0.15, `the instrument plays on without the faulting plug-in (${after} against ${edited})`);
  assert.equal(ipcEvents('engine.replaced').at(-1).payload.generation, crashNotice.generation, 'the engine did not end again');
  await page.screenshot({ path: join(shots, 'engine-replaced-after-fault.png') });
  console.log(`engine replaced e2e: entry of the faulting plug-in on the chain: ${entry ? 'yes' : 'no (its load was answered with the end)'}`);
} catch (e) {
  await page.screenshot({ path: join(shots, 'engine-replaced-failure.png') }).catch(() => {});
  // The logs go with the profile at the end of the run: a copy stays beside the screenshot.
  try {
    cpSync(profile.logs, join(shots, 'logs'), { recursive: true });
  } catch {}
  throw e;
} finally {
  await app.close();
}
process.exit(0);
