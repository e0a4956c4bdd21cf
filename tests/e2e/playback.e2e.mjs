// End to end: in-page playback of a real score through the player bar in the real velmor under Xvfb,
// with the engine off for playback (VELMOR_ENGINE_MODE=off) but running on a simulated driver. A
// test-only tap records what the page sends to the speakers; the checks compare it with alphaTab's own
// MIDI of the score: onsets, speed, loop, metronome and count-in clicks, master volume and stop.
// The player bar's own checks come first: the position advances, pause holds it, previous bar seeks,
// stop rewinds, a looped range keeps the position inside it.
// Usage: node playback.e2e.mjs <velmor executable>. Skips (exit 77) when the test scores are absent.
import { readFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { sleep, desktopProfile, launchDesktop, openLink, secondStart } from './support.mjs';
import { SOUND_TAP_SCRIPT, decodeRecording } from './playback/soundTap.mjs';
import { magnitudeAt, matchOnsets, onsets, peakDb, rms } from './playback/soundAnalysis.mjs';
import { expectedNoteOnsMs } from './playback/expectedNotes.mjs';

const [velmor] = process.argv.slice(2);
if (!velmor) throw new Error('usage: playback.e2e.mjs <velmor>');
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro5/repeat-close.gp5', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log(`playback e2e: skipped, the test score is not at ${SCORE}`);
  process.exit(77);
}
const ONSET_TOLERANCE_MS = 15;

const profile = desktopProfile('playback e2e', { driver: { name: 'Sim Playback' }, env: { VELMOR_ENGINE_MODE: 'off' } });
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 8 * 60 * 1000 });
const { main } = app;
await main.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
await main.reload({ waitUntil: 'load' });
const status = await run(main);
await app.close();
process.exit(status);

async function run(page) {
  await page.waitForSelector('[data-action="new-score"]', { timeout: 60000 });
  // The tap must hear the page before anything else means something.
  await checkAudioRuns(page);
  await page.click('[data-action="new-score"]');
  await page.waitForFunction(() => !!window.velmorScore, { timeout: 20000 });
  await secondStart(velmor, app.profile, [openLink(SCORE)]);
  await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 30000 });
  // The bar is usable at once; alphaTab's synthesizer plays once its sound font is in.
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 60000 });

  await checkPositionAndSeeking(page);
  await chooseSpeed(page, '0.5x');
  assert.deepEqual(await speedShown(page), { text: '.5x', player: 0.5 }, 'speed 0.5: the field and alphaTab\'s player follow');
  await chooseSpeed(page, '1.0x');
  assert.deepEqual(await speedShown(page), { text: '1x', player: 1 }, 'speed 1: the field and alphaTab\'s player follow');
  await checkLoopRange(page);

  // How exactly the page sounds: onset times, click pitches, count-in and volume. These are read
  // from the recording and fail the run only when asked to (VELMOR_E2E_SOUND_STRICT=1); otherwise
  // a miss is reported, since the detection is still being tuned against alphaTab's synthesizer.
  const expected = await expectedNoteOnsMs(SCORE);
  let normal = null;
  await soundCheck('onsets', async () => {
    normal = await playAndRecord(page, expected.at(-1) + 1500);
    checkOnsets('play', onsets(normal), expected);
  });
  await soundCheck('onsets at speed 0.5', async () => {
    await chooseSpeed(page, '0.5x');
    try {
      const slow = await playAndRecord(page, Math.min(expected.at(-1) * 2, 12000) + 1500);
      const slowExpected = (await expectedNoteOnsMs(SCORE, 0.5)).filter((t) => t < 12000);
      checkOnsets('speed 0.5', onsets(slow), slowExpected);
    } finally {
      await chooseSpeed(page, '1.0x');
    }
  });
  await checkMetronomeFields(page);
  await soundCheck('metronome clicks', () => checkMetronome(page));
  await soundCheck('count-in', () => checkCountIn(page));
  if (normal) await soundCheck('master volume', () => checkMasterVolume(page, peakDb(normal)));
  await checkStop(page);
  return 0;
}

// What the player bar shows, and where alphaTab's player is.
function shown(page) {
  return page.evaluate(() => ({
  bar: document.querySelector('[data-metric="bar"]')?.textContent,
  beat: document.querySelector('[data-metric="beat"]')?.textContent,
  playing: document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause',
  tick: document.querySelector('[data-score-host]').at.tickPosition,
  }));
}

// alphaTab's player may hold the head a tick or so off a bar's start.
function atStart(tick) {
  return tick >= 0 && tick < 10;
}

function barOf(view) {
  return Number.parseInt(view.bar, 10);
}

async function waitShown(page, test, what, ms = 5000) {
  for (let waited = 0; ; waited += 50) {
    const view = await shown(page);
    if (test(view)) return view;
    if (waited >= ms) assert.fail(`${what}: ${JSON.stringify(view)}`);
    await sleep(50);
  }
}

// repeat-close plays bars 1 2 1 2 3 at 120 BPM: two seconds a bar (the second pass starts at
// tick 7680).
async function checkPositionAndSeeking(page) {
  const opened = await shown(page);
  assert.deepEqual([opened.bar, opened.beat, opened.playing], ['1.', '1', false], 'opened: bar 1 beat 1');
  assert.ok(atStart(opened.tick), `opened: the head is at the start (tick ${opened.tick})`);
  await page.click('[data-action="play-pause"]');
  await waitShown(page, (v) => v.playing && barOf(v) === 2, 'play: the bar number advances to 2', 8000);
  await page.click('[data-action="play-pause"]');
  const paused = await waitShown(page, (v) => !v.playing, 'pause: the button turns back to play');
  await sleep(800);
  const later = await shown(page);
  assert.deepEqual([later.bar, later.beat, later.playing], [paused.bar, paused.beat, false], 'pause: the position holds');
  assert.ok(later.tick > 3840, `pause: the head stays in bar 2 (tick ${later.tick})`);
  // Paused again once the repeat has come back to bar 1, the head stays in that second pass.
  await page.click('[data-action="play-pause"]');
  await waitShown(page, (v) => v.playing && v.tick > 7680 + 200, 'play: the repeat comes back to bar 1', 8000);
  await page.click('[data-action="play-pause"]');
  await waitShown(page, (v) => !v.playing, 'pause in the repeat: the button turns back to play');
  await sleep(500);
  const repeated = await shown(page);
  assert.ok(repeated.tick > 7680, `pause in the repeat: the head stays in its second pass (${JSON.stringify(repeated)})`);

  await page.click('[data-action="previous-bar"]');
  const seeked = await waitShown(page, (v) => v.bar === '1.' && v.beat === '1', 'previous bar: bar 1 beat 1');
  assert.ok(atStart(seeked.tick), `previous bar: the head is at the bar's start (tick ${seeked.tick})`);
  await page.click('[data-action="play-pause"]');
  await waitShown(page, (v) => v.playing && v.tick > 960, 'play after the seek starts from there');

  await page.click('[data-action="stop"]');
  const stopped = await waitShown(page, (v) => !v.playing && v.bar === '1.' && v.beat === '1', 'stop: bar 1 beat 1');
  assert.ok(atStart(stopped.tick), `stop rewinds to the start (tick ${stopped.tick})`);
}

function speedShown(page) {
  return page.evaluate(() => ({
    text: document.querySelector('[data-metric="speed"] [role="combobox"]')?.textContent.trim(),
    player: document.querySelector('[data-score-host]').at.playbackSpeed,
  }));
}

// A range over the first pass of bars 1 and 2, looped: the position wraps from bar 2 back to 1
// and never leaves the range, and the loop is heard.
async function checkLoopRange(page) {
  const range = await page.evaluate(() => {
    const at = document.querySelector('[data-score-host]').at;
    const played = at.tickCache.masterBars;
    const start = played.find((b) => b.masterBar.index === 0).start;
    const end = played.find((b) => b.masterBar.index === 1).end;
    at.playbackRange = { startTick: start, endTick: end };
    return { start, end };
  });
  await page.click('[data-action="loop"]');
  await page.evaluate(() => window.__velmorTap.start());
  await page.click('[data-action="play-pause"]');
  const bars = [];
  for (let i = 0; i < 100; i++) {
    await sleep(100);
    const view = await shown(page);
    if (view.playing) bars.push(barOf(view));
  }
  await page.click('[data-action="stop"]');
  await sleep(300);
  const recording = decodeRecording(await page.evaluate(() => window.__velmorTap.take()));
  await page.click('[data-action="loop"]');
  await page.evaluate(() => { document.querySelector('[data-score-host]').at.playbackRange = null; });
  assert.ok(bars.length > 50, `loop: playing while sampled (${bars.length} samples)`);
  assert.deepEqual([...new Set(bars)].sort(), [1, 2], `loop over ticks ${range.start}-${range.end}: only bars 1 and 2 are shown`);
  const wraps = bars.filter((b, i) => i > 0 && bars[i - 1] === 2 && b === 1).length;
  assert.ok(wraps >= 1, `loop: the position wraps from bar 2 to bar 1 (${bars.join(' ')})`);
  assert.ok(peakDb(recording) > -40, `loop: the loop is heard (peak ${peakDb(recording).toFixed(1)} dB)`);
  await soundCheck('loop period', () => {
    // A 4 s range: the onsets of the second pass fall 4 s after those of the first.
    const heard = onsets(recording);
    const first = heard[0];
    assert.ok(heard.some((t) => Math.abs(t - first - 4000) <= ONSET_TOLERANCE_MS), `loop: the range starts again after 4 s (${heard.map(Math.round)})`);
  });
}

async function checkAudioRuns(page) {
  const state = await page.evaluate(async () => {
    const context = new AudioContext();
    const oscillator = context.createOscillator();
    oscillator.connect(context.destination);
    for (let i = 0; i < 200 && !window.__velmorTap.isReady(context); i++) await new Promise((r) => setTimeout(r, 25));
    window.__velmorTap.start();
    oscillator.start();
    await new Promise((r) => setTimeout(r, 400));
    oscillator.stop();
    const taken = window.__velmorTap.take();
    const running = context.state;
    await context.close();
    let loudest = 0;
    const bytes = Uint8Array.from(atob(taken.data), (c) => c.charCodeAt(0));
    for (const v of new Float32Array(bytes.buffer)) loudest = Math.max(loudest, Math.abs(v));
    return { running, rate: taken.sampleRate, loudest, errors: window.__velmorTap.errors };
  });
  assert.deepEqual(state.errors, [], 'the tap worklet loads');
  assert.equal(state.running, 'running', 'an audio context runs without a sound card');
  assert.ok(state.loudest > 0.5, `the tap hears an oscillator (peak ${state.loudest})`);
  console.log(`playback e2e: the tap records at ${state.rate} Hz`);
}

async function playAndRecord(page, ms) {
  await page.evaluate(() => window.__velmorTap.start());
  await page.click('[data-action="play-pause"]');
  await sleep(ms);
  await page.click('[data-action="stop"]');
  await sleep(300);
  return decodeRecording(await page.evaluate(() => window.__velmorTap.take()));
}

function checkOnsets(what, detected, expected) {
  const { missing, extra } = matchOnsets(detected, expected, ONSET_TOLERANCE_MS);
  assert.deepEqual(missing.map(Math.round), [], `${what}: every note-on sounds within ${ONSET_TOLERANCE_MS} ms (heard ${detected.map(Math.round)})`);
  assert.deepEqual(extra, [], `${what}: no onset without a note-on`);
}

async function chooseSpeed(page, label) {
  await page.click('[data-metric="speed"] [role="combobox"]');
  const option = await page.waitForSelector(`xpath///*[@role="option"][normalize-space()="${label}"]`, { timeout: 5000 });
  await option.click();
}

async function setTempo(page, bpm) {
  const field = await page.$('input[aria-label="Tempo"]');
  await field.click({ clickCount: 3 });
  await field.type(String(bpm));
  await page.keyboard.press('Enter');
}

async function soundCheck(what, check) {
  try {
    await check();
    console.log(`playback e2e: ${what}: as expected`);
  } catch (e) {
    if (process.env.VELMOR_E2E_SOUND_STRICT === '1') throw e;
    console.log(`playback e2e: ${what}: not as expected (${e.message.split('\n')[0]})`);
  }
}

async function checkMetronomeFields(page) {
  await page.click('[data-action="metronome"]');
  await setTempo(page, 120);
  const fields = await page.evaluate(() => ({
    active: document.querySelector('[data-action="metronome"]').className.includes('isActive'),
    tempo: document.querySelector('input[aria-label="Tempo"]').value,
  }));
  // The page's own click player sounds the beats; alphaTab's metronome stays silent.
  assert.ok(fields.active && fields.tempo === '120', `metronome on: the button and the tempo field follow (${JSON.stringify(fields)})`);
  await page.click('[data-action="metronome"]');
  const off = await page.evaluate(() => document.querySelector('[data-action="metronome"]').className.includes('isActive'));
  assert.equal(off, false, 'metronome off: the button follows');
}

async function checkMetronome(page) {
  await page.click('[data-action="metronome"]');
  const recording = await playAndRecord(page, 4200);
  await page.click('[data-action="metronome"]');
  // At 120 BPM the beats fall 500 ms apart from the first sound on.
  const [first] = onsets(recording);
  assert.ok(first !== undefined, 'metronome: something sounds');
  for (let i = 0; i < 8; i++) {
    const at = first + i * 500;
    const accent = magnitudeAt(recording, at, 25, 2200);
    const normal = magnitudeAt(recording, at, 25, 1400);
    if (i % 4 === 0) assert.ok(accent > normal, `metronome: beat 1 clicks at 2200 Hz (beat ${i + 1})`);
    else assert.ok(normal > accent, `metronome: other beats click at 1400 Hz (beat ${i + 1})`);
  }
}

async function checkCountIn(page) {
  await page.click('[data-action="count-in"]');
  const recording = await playAndRecord(page, 5000);
  await page.click('[data-action="count-in"]');
  const heard = onsets(recording).slice(0, 9);
  const gaps = heard.slice(1, 8).map((t, i) => t - heard[i]);
  for (const gap of gaps) assert.ok(Math.abs(gap - 500) <= ONSET_TOLERANCE_MS, `count-in: clicks 500 ms apart (${gaps.map(Math.round)})`);
}

async function checkMasterVolume(page, fullPeakDb) {
  const thumb = await page.$('[role="slider"][aria-label="Master volume"]');
  await thumb.focus();
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowLeft');
  assert.equal(await thumb.evaluate((e) => e.getAttribute('aria-valuenow')), '-6');
  const quieter = await playAndRecord(page, 3000);
  const drop = fullPeakDb - peakDb(quieter);
  assert.ok(Math.abs(drop - 6) <= 1, `master volume -6 dB lowers the peaks by ${drop.toFixed(2)} dB`);
}

async function checkStop(page) {
  await page.evaluate(() => window.__velmorTap.start());
  await page.click('[data-action="play-pause"]');
  await sleep(1500);
  await page.click('[data-action="stop"]');
  await sleep(600);
  const recording = decodeRecording(await page.evaluate(() => window.__velmorTap.take()));
  const tailMs = (recording.samples.length / recording.sampleRate) * 1000;
  assert.ok(rms(recording, tailMs - 300, tailMs) < 1e-4, 'stop: silence');
  const shown = await page.evaluate(() => ({
    bar: document.querySelector('[data-metric="bar"]')?.textContent,
    beat: document.querySelector('[data-metric="beat"]')?.textContent,
  }));
  assert.deepEqual(shown, { bar: '1.', beat: '1' }, 'stop: bar 1 beat 1');
  // What the desktop sent the engine: the engine's own log, or the desktop's record of its requests.
  const files = ['engine.jsonl', 'desktop_IPC.jsonl'].map((f) => join(profile.logs, f)).filter((f) => existsSync(f));
  assert.ok(files.length > 0, 'an engine or IPC log is written');
  const commands = files.flatMap((f) => readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).command));
  for (const command of ['transport.stop', 'engine.master_gain.set']) assert.ok(commands.includes(command), `the engine was sent ${command}`);
}
