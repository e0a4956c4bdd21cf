// End to end: the track list, bars view and mixer panels and the live input in the real velmor
// under Xvfb, with the real engine on a simulated driver (48 kHz, 256 frames) that plays a 440 Hz
// sine into its first input and records what the engine sends out. The score plays in the page
// (VELMOR_ENGINE_MODE=off), so the recording holds the live input alone.
// Usage: node mixer.e2e.mjs <velmor executable> <screenshot folder>. Skips (exit 77) without the score.
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { clickWhenInPlace, desktopProfile, jsonLines, launchDesktop, openByLinkAndWaitReady, privateFolder, sleep, waitFor as pollFor } from './support.mjs';
import { dragLastRowOntoFirst } from './support/trackList.mjs';
import { magnitudeAt, sineWav } from './playback/soundAnalysis.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: mixer.e2e.mjs <velmor> <screenshot folder>');
const SCORE = resolve(new URL('../../../shared/testdata/scores/audio/full-song.gp5', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log(`mixer e2e: skipped, the test score is not at ${SCORE}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });
const RATE = 48000;
const SINE_HZ = 440;

const profile = desktopProfile('mixer e2e', { env: { VELMOR_ENGINE_MODE: 'off' } });
const { logs } = profile;
const recording = join(profile.root, 'out.wav');
writeFileSync(join(profile.root, 'in.wav'), sineWav(SINE_HZ, 240, RATE));
const fixture = join(profile.root, 'sim-mixer.json');
writeFileSync(fixture, JSON.stringify({
  name: 'Sim Mixer', inputs: ['In 1', 'In 2'], outputs: 2,
  buffer: { min: 64, max: 2048, preferred: 256, granularity: -1 },
  sampleRates: [RATE], clock: 'realtime', record: 'out.wav', play: 'in.wav',
}), { mode: 0o600 });
profile.env.VELMOR_ASIO_DRIVERS = fixture;
// The saved device: the simulated driver, its first input alone, 48 kHz, 256 frames.
const config = privateFolder(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'));
writeFileSync(join(config, 'audio-config.json'), JSON.stringify({
  settings: { v: 1, device: { driverName: 'Sim Mixer', inputIndex: 0, inputCount: 1, outputIndex: 0, outputCount: 2, sampleRate: RATE, bufferSize: 256 }, scannedPlugins: [] },
}));

const app = await launchDesktop(velmor, { profile, deadlineMs: 25 * 60 * 1000 });
const status = await run(app.main).catch(async (e) => {
  await app.main.screenshot({ path: join(shots, 'mixer-failure.png') }).catch(() => {});
  throw e;
});
await app.close();
process.exit(status);

async function run(page) {
  await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
  await page.click('[data-action="new-score"]');
  await page.waitForFunction(() => !!window.velmorScore, { timeout: 180000 });
  // The score comes as a launch link from a second start, as a file manager opens one.
  await openByLinkAndWaitReady(page, velmor, profile, SCORE);
  const names = await scoreTrackNames(page);
  assert.ok(names.length > 1, `the score has several tracks: ${names}`);

  // The list starts collapsed when the window was narrow as the page started (the boot splash).
  await waitFor(async () => {
    const expand = await page.$('[data-panel="trackListPanel"] [aria-label="Expand track list"]');
    if (expand) await expand.click();
    return page.$('[data-panel="trackListPanel"] [data-tool="bars"]');
  }, 'the track list is expanded', 60000, 250);

  // Every track in the track list and, with the mixer shown, a strip each.
  await page.waitForFunction((n) => document.querySelectorAll('[data-panel="trackListPanel"] [data-track-index]').length === n, { timeout: 180000 }, names.length);
  assert.deepEqual(await rowNames(page), names, 'the track list shows every track in order');
  await page.click('[data-action="mixer"]');
  await page.waitForSelector('[data-panel="mixerPanel"]', { timeout: 180000 });
  assert.deepEqual(await stripNames(page), names, 'the mixer has a strip for every track');
  assert.ok(await page.$('[data-panel="mixerPanel"] [data-strip="master"]') && await page.$('[data-panel="mixerPanel"] [data-strip="input"]'));

  const litAt = await checkMeters(page);
  await page.screenshot({ path: join(shots, 'mixer-panel.png') });
  await checkMuteAll(page, names.length, litAt);
  await checkBarsLoop(page);
  await checkAddBassFirst(page, names.length);
  await checkLiveInput(page);
  return 0;
}

function scoreTrackNames(page) {
  return page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks.map((t) => t.name));
}

function rowNames(page) {
  return page.$$eval('[data-panel="trackListPanel"] [data-track-index]', (rows) => rows.map((r) => r.dataset.trackName));
}

function stripNames(page) {
  return page.$$eval('[data-panel="mixerPanel"] [data-strip^="track-"]', (strips) => strips.map((s) => s.dataset.stripName));
}

// Lit segments per strip meter, and the master meter's two sides.
function meterLevels(page) {
  return page.evaluate(() => {
    const lit = (el) => Number(el?.getAttribute('data-meter-lit') ?? 0);
    const strips = [...document.querySelectorAll('[data-panel="mixerPanel"] [data-strip^="track-"]')].map((s) => lit(s.querySelector('[data-meter-lit]')));
    const master = [...document.querySelectorAll('[data-strip="master"] [data-meter-lit]')].map(lit);
    return { strips, master };
  });
}

function waitFor(test, what, ms = 30000, every = undefined) {
  return pollFor(test, what, ms, every);
}

function playing(page) {
  return page.evaluate(() => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause');
}

async function play(page) {
  if (!(await playing(page))) await page.click('[data-action="play-pause"]');
  await waitFor(() => playing(page), 'playback starts');
}

async function stop(page) {
  await page.click('[data-action="stop"]');
  await waitFor(async () => !(await playing(page)), 'playback stops');
}

function shownBar(page) {
  return page.$eval('[data-metric="bar"]', (e) => Number.parseInt(e.textContent, 10));
}

// The meters rise while the score plays and fall back to nothing after the stop. Answers the bar
// shown when they had risen.
async function checkMeters(page) {
  await play(page);
  const moving = await waitFor(async () => {
    const m = await meterLevels(page);
    return m.strips.some((n) => n > 0) && m.master.some((n) => n > 0) ? m : null;
  }, 'the track and master meters move while playing', 60000);
  const litAt = await shownBar(page);
  await stop(page);
  await waitFor(async () => {
    const m = await meterLevels(page);
    return m.strips.every((n) => n === 0) && m.master.every((n) => n === 0);
  }, `the meters fall after the stop (they showed ${JSON.stringify(moving)})`);
  return litAt;
}

// Mute on every strip mutes every track in alphaTab's player; their meters and the master stay dark
// through the bars where they had risen.
async function checkMuteAll(page, count, litAt) {
  const buttons = await page.$$('[data-panel="mixerPanel"] [data-strip^="track-"] [data-action="mute"]');
  assert.equal(buttons.length, count);
  for (const button of buttons) await button.click();
  const state = await page.evaluate(() => ({
    pressed: [...document.querySelectorAll('[data-panel="mixerPanel"] [data-strip^="track-"] [data-action="mute"]')].map((b) => b.getAttribute('aria-pressed')),
    muted: document.querySelector('[data-score-host]').at.score.tracks.map((t) => t.playbackInfo.isMute),
    rows: [...document.querySelectorAll('[data-panel="trackListPanel"] [data-action="mute"]')].map((b) => b.getAttribute('aria-pressed')),
  }));
  assert.deepEqual(state.pressed, Array(count).fill('true'), 'every strip shows its mute');
  assert.deepEqual(state.muted, Array(count).fill(true), 'every track is muted in the player');
  assert.deepEqual(state.rows, Array(count).fill('true'), 'the track list shows the mutes too');
  // Every change of a meter while playing muted is kept, until the bar after the one where the
  // meters had risen unmuted.
  await page.evaluate(() => {
    const lit = [];
    const observer = new MutationObserver((changes) => {
      for (const c of changes) if (Number(c.target.getAttribute('data-meter-lit')) > 0) lit.push(c.target.getAttribute('data-meter-lit'));
    });
    observer.observe(document.querySelector('[data-panel="mixerPanel"]'), { subtree: true, attributes: true, attributeFilter: ['data-meter-lit'] });
    window.__velmorMutedMeters = { lit, observer };
  });
  await play(page);
  await waitFor(async () => (await shownBar(page)) > litAt, `all muted: playing goes on past bar ${litAt}`, 60000);
  const dark = await meterLevels(page);
  const lit = await page.evaluate(() => {
    window.__velmorMutedMeters.observer.disconnect();
    return window.__velmorMutedMeters.lit;
  });
  await stop(page);
  assert.ok(lit.length === 0 && dark.strips.every((n) => n === 0) && dark.master.every((n) => n === 0), `all muted: no meter moves ${JSON.stringify({ dark, lit })}`);
  for (const button of await page.$$('[data-panel="mixerPanel"] [data-strip^="track-"] [data-action="mute"]')) await button.click();
  const unmuted = await page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks.map((t) => t.playbackInfo.isMute));
  assert.deepEqual(unmuted, Array(count).fill(false));
}

async function centre(page, selector) {
  const handle = await page.waitForSelector(selector, { timeout: 180000 });
  await handle.scrollIntoView();
  const box = await handle.boundingBox();
  assert.ok(box, `${selector} is on screen`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page, from, to, steps = 8) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    await sleep(30);
  }
  await page.mouse.up();
}

// Dragging across bars 10 to 12 of the first track's row sets the player's loop over those bars.
async function checkBarsLoop(page) {
  await page.click('[data-panel="trackListPanel"] [data-tool="bars"]');
  const row = '[data-bars-view] [data-track-index]';
  await page.waitForSelector(`${row} [data-bar="12"]`, { timeout: 180000 });
  const first = await page.$eval(row, (r) => r.dataset.trackIndex);
  const cell = (bar) => `[data-bars-view] [data-track-index="${first}"] [data-bar="${bar}"]`;
  await drag(page, await centre(page, cell(10)), await centre(page, cell(12)));
  const loop = await waitFor(() => page.evaluate(() => {
    const at = document.querySelector('[data-score-host]').at;
    const range = at.playbackRange;
    if (!range) return null;
    const bars = at.score.masterBars;
    return { looping: at.isLooping, start: range.startTick, end: range.endTick, bar10: bars[9].start, bar13: bars[12]?.start ?? bars[11].start + bars[11].calculateDuration() };
  }), 'the drag sets a playback range');
  assert.equal(loop.looping, true, 'the player loops');
  assert.deepEqual([loop.start, loop.end], [loop.bar10, loop.bar13], `the range covers bars 10 to 12: ${JSON.stringify(loop)}`);
  await page.screenshot({ path: join(shots, 'mixer-bars-loop.png') });
  await page.keyboard.press('Escape');
  await waitFor(() => page.evaluate(() => document.querySelector('[data-score-host]').at.playbackRange === null), 'Escape clears the range');
  await page.click('[data-panel="trackListPanel"] [data-tool="bars"]');
}

// A bass track added through the dialogs, then dragged to the top of the list, is the score's first track.
async function checkAddBassFirst(page, count) {
  await page.click('[data-panel="trackListPanel"] [data-action="add-track"]');
  await clickWhenInPlace(page, '[data-dialog="add-instrument"] [data-category="bass"]');
  await page.waitForSelector('[data-dialog="instrument-settings"][data-category="bass"]', { timeout: 120000 });
  const summary = await page.$eval('[data-dialog="instrument-settings"] [data-field="tuning-summary"]', (e) => e.textContent);
  assert.equal(summary, 'Tuning (Standard EADG)');
  await page.click('[data-dialog="instrument-settings"] [data-action="confirm"]');
  await waitFor(async () => (await rowNames(page)).length === count + 1, 'the new track shows in the list');
  assert.equal((await scoreTrackNames(page)).at(-1), 'Bass', 'the bass is added last');
  // The pointer goes on to the first row whatever the page does with the drag meanwhile.
  await dragLastRowOntoFirst(page, { watchHold: false });
  await waitFor(async () => (await scoreTrackNames(page))[0] === 'Bass', 'the dragged bass becomes the first track of the score');
  await waitFor(async () => (await rowNames(page))[0] === 'Bass', 'the track list shows it first');
  await page.screenshot({ path: join(shots, 'mixer-bass-first.png') });
  console.log('mixer e2e: the engine routing of the bass ("gm/sonivox.sf2#32") is checked once the engine plays the score');
}

// The simulated driver's first input carries a 440 Hz sine: heard while the input is unmuted on
// "m:0", gone once it is muted again.
async function checkLiveInput(page) {
  const slot = '[data-input-channel-select="dock"]';
  await page.waitForSelector(slot, { timeout: 180000 });
  await chooseInput(page, 'Stereo (In 1/2)', [0, 2]);
  await chooseInput(page, 'In 1', [0, 1]);
  assert.deepEqual(driverRequests().slice(-2), [[0, 2], [0, 1]], 'the choices reach the engine');
  const mute = '[data-action="input-mute"]';
  assert.equal(await page.$eval(mute, (b) => b.getAttribute('aria-pressed')), 'true', 'the input starts muted');
  await page.click(mute);
  await waitFor(() => page.$eval(mute, (b) => b.getAttribute('aria-pressed') === 'false'), 'the input is unmuted');
  // The sine comes into the recording once the engine has the unmute, and goes once it has the mute.
  let heard = 0;
  await waitFor(() => (heard = sineLevel()) > 20, 'the unmuted input is in the recording', 60000, 250)
    .catch(() => assert.fail(`the unmuted input is in the recording (${heard})`));
  await page.click(mute);
  await waitFor(() => page.$eval(mute, (b) => b.getAttribute('aria-pressed') === 'true'), 'the input is muted again');
  let silent = heard;
  await waitFor(() => (silent = sineLevel()) < heard / 100, 'muting removes it', 60000, 250)
    .catch(() => assert.fail(`muting removes it (${silent} against ${heard})`));
  console.log(`mixer e2e: 440 Hz in the recording: unmuted ${heard.toFixed(2)}, muted ${silent.toFixed(4)}`);
}

// The input choices sent to the engine, as [first input, input count].
function driverRequests() {
  return jsonLines(join(logs, 'desktop_IPC.jsonl'))
    .filter((e) => e.event === 'engine.request.prepare' && e.command === 'engine.apply_driver_config')
    .map((r) => [r.payload.payload.inputIndex, r.payload.payload.inputCount]);
}

async function chooseInput(page, label, sent) {
  await page.click('[data-input-channel-select="dock"]');
  const option = await page.waitForFunction((text) => [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === text), { timeout: 120000 }, label);
  await option.click();
  await waitFor(() => page.$eval('[data-input-channel-select="dock"]', (t, text) => t.textContent.includes(text), label), `the slot shows ${label}`);
  await waitFor(() => JSON.stringify(driverRequests().at(-1)) === JSON.stringify(sent), `the choice of ${label} is sent to the engine`);
}

// The 440 Hz magnitude over the recording's last half second (left output).
function sineLevel() {
  const wav = readWav(recording);
  const ms = (wav.samples.length / wav.sampleRate) * 1000;
  return magnitudeAt(wav, ms - 600, 500, SINE_HZ);
}

// The recorder's WAV: 32-bit PCM or float, interleaved; the first channel as floats.
function readWav(path) {
  assert.ok(existsSync(path) && statSync(path).size > 44, 'the simulated driver records');
  const buf = readFileSync(path);
  let at = 12;
  let format = null;
  while (at + 8 <= buf.length) {
    const id = buf.toString('ascii', at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    const body = at + 8;
    if (id === 'fmt ') {
      format = { tag: buf.readUInt16LE(body), channels: buf.readUInt16LE(body + 2), rate: buf.readUInt32LE(body + 4), bits: buf.readUInt16LE(body + 14) };
    } else if (id === 'data' && format) {
      const bytes = format.bits / 8;
      const frameBytes = bytes * format.channels;
      // The data chunk is the last: what the file holds now may run past the size its header gave.
      const end = buf.length;
      const frames = Math.floor((end - body) / frameBytes);
      const samples = new Float32Array(frames);
      const float = format.tag === 3;
      for (let i = 0; i < frames; i++) {
        const p = body + i * frameBytes;
        samples[i] = float ? buf.readFloatLE(p) : buf.readInt32LE(p) / 2147483648;
      }
      return { samples, sampleRate: format.rate };
    }
    at = body + size + (size % 2);
  }
  throw new Error(`no WAV data in ${path}`);
}
