// End to end: playback through the real engine from the player bar of the real velmor under Xvfb.
// The engine plays on a simulated driver (48 kHz, 256 frames) that records its output as WAV; the
// score is opened by the launch link and played by clicking Play, as a user does.
//  1. repeat-close.gp5 in mode "force": one onset per note-on (repeats included) within 10 ms of its
//     tick time, the bar and beat display and alphaTab's cursor follow, silence after the end.
//  2. full-song.gp5: speed 0.75 stretches the onsets by 4/3, a click on bar 40 in the notation shows
//     bar 40 within 100 ms, Stop leaves silence and bar 1.
//  3. Mode "off": Play sounds in the page's audio output and the engine's WAV stays silent.
//  4. A bass added through the add-instrument dialog and dragged to the top of the track list is
//     played by the engine with the General MIDI bass at the next Play; the schedules sent ahead
//     after each change replace the ones before, never add to them.
// Usage: node engine-playback.e2e.mjs <velmor> [screenshot folder]. Skips (77) without the test scores.
import { existsSync, readFileSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { commandData, sleep, jsonLines, launchDesktop, openLink, recordingDriverProfile, windowSettled } from './support.mjs';
import { SOUND_TAP_SCRIPT, decodeRecording } from './playback/soundTap.mjs';
import { matchOnsets, onsets, peakDb } from './playback/soundAnalysis.mjs';
import { expectedNoteOnsMs } from './playback/expectedNotes.mjs';
import { clickBarWhilePlaying } from './playback/barClick.mjs';

const [velmor, shotsArg] = process.argv.slice(2);
if (!velmor) throw new Error('usage: engine-playback.e2e.mjs <velmor> [screenshot folder]');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
const REPEAT = join(scores, 'guitarpro5', 'repeat-close.gp5');
const FULL = join(scores, 'audio', 'full-song.gp5');
if (!existsSync(REPEAT) || !existsSync(FULL)) {
  console.log(`engine playback e2e: skipped, the test scores are not under ${scores}`);
  process.exit(77);
}
const shots = shotsArg ?? resolve(new URL('../../build/tests/e2e/engine-playback-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const ONSET_TOLERANCE_MS = 10;
const SILENCE_DB = -60;

// ---- the engine's recording

/** The WAV the simulated driver writes, as mono float samples from `fromFrame` on. */
function readWav(path, fromFrame = 0) {
  const bytes = readFileSync(path);
  let offset = 12;
  let format = null;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('ascii', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    if (id === 'fmt ') {
      let tag = bytes.readUInt16LE(offset + 8);
      if (tag === 0xfffe && size >= 26) tag = bytes.readUInt16LE(offset + 8 + 24);
      format = { tag, channels: bytes.readUInt16LE(offset + 10), rate: bytes.readUInt32LE(offset + 12), bits: bytes.readUInt16LE(offset + 22) };
    } else if (id === 'data' && format) {
      const frameBytes = format.channels * (format.bits / 8);
      const available = Math.floor((bytes.length - offset - 8) / frameBytes);
      const frames = Math.max(0, available - fromFrame);
      const samples = new Float32Array(frames);
      const float = format.tag === 3;
      for (let f = 0; f < frames; f++) {
        let sum = 0;
        for (let c = 0; c < format.channels; c++) {
          const at = offset + 8 + (fromFrame + f) * frameBytes + c * 4;
          sum += float ? bytes.readFloatLE(at) : bytes.readInt32LE(at) / 2147483648;
        }
        samples[f] = sum / format.channels;
      }
      return { samples, sampleRate: format.rate, frames: available };
    }
    offset += 8 + size + (size % 2);
  }
  return { samples: new Float32Array(0), sampleRate: 48000, frames: 0 };
}

const wavFrames = (path) => (existsSync(path) ? readWav(path, Number.MAX_SAFE_INTEGER).frames : 0);
const windowDb = (rec, fromMs, toMs) => {
  const a = Math.max(0, Math.round((fromMs * rec.sampleRate) / 1000));
  const b = Math.min(rec.samples.length, Math.round((toMs * rec.sampleRate) / 1000));
  let peak = 0;
  for (let i = a; i < b; i++) peak = Math.max(peak, Math.abs(rec.samples[i]));
  return 20 * Math.log10(Math.max(peak, 1e-9));
};

// ---- one start of velmor

async function startVelmor(mode, score, { tap = false } = {}) {
  const { profile, wav } = recordingDriverProfile(`engine playback ${mode}`, 'Sim Engine',
    { VELMOR_ENGINE_MODE: mode, VELMOR_ENGINE_ARTICULATIONS: 'off' });
  const app = await launchDesktop(velmor, {
    profile, args: [openLink(score)], boot: !tap, deadlineMs: 9 * 60 * 1000,
  });
  const page = app.main;
  if (tap) {
    // The tap must be in place before the page makes its audio context: load the page again with
    // it; the page opens the start's launch link again.
    await page.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 30000 });
    await page.evaluate(() => window.velmorBoot);
  }
  await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 60000 });
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.score?.masterBars?.length > 0, { timeout: 60000 });
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 60000 });
  return { app, page, wav, logs: profile.logs };
}

function shown(page) {
  return page.evaluate(() => {
    const at = document.querySelector('[data-score-host]').at;
    const cursor = document.querySelector('.at-cursor-beat');
    return {
      bar: document.querySelector('[data-metric="bar"]')?.textContent,
      beat: document.querySelector('[data-metric="beat"]')?.textContent,
      playing: document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause',
      tick: at.tickPosition,
      cursor: cursor ? cursor.style.transform || `${cursor.style.left},${cursor.style.top}` : null,
    };
  });
}

async function waitShown(page, test, what, ms = 5000) {
  for (let waited = 0; ; waited += 25) {
    const view = await shown(page);
    if (test(view)) return view;
    if (waited >= ms) assert.fail(`${what}: ${JSON.stringify(view)}`);
    await sleep(25);
  }
}

async function chooseSpeed(page, label) {
  // The list may draw again while it opens (the position display changes under it): try again.
  for (let attempt = 0; ; attempt++) {
    try {
      await page.click('[data-metric="speed"] [role="combobox"]');
      const option = await page.waitForSelector(`xpath///*[@role="option"][normalize-space()="${label}"]`, { timeout: 5000 });
      await option.click();
      return;
    } catch (e) {
      if (attempt >= 2) throw e;
      await page.keyboard.press('Escape');
      await sleep(200);
    }
  }
}

/** Plays from the head for `ms` and answers the WAV from the click on, and the bar numbers seen. */
async function playRecorded(page, wav, ms) {
  const from = wavFrames(wav);
  await page.click('[data-action="play-pause"]');
  const bars = [];
  const cursors = new Set();
  for (let t = 0; t < ms; t += 100) {
    await sleep(100);
    const view = await shown(page);
    if (view.playing) bars.push(Number.parseInt(view.bar, 10));
    if (view.cursor) cursors.add(view.cursor);
  }
  return { recording: readWav(wav, from), bars, cursors };
}

function checkOnsets(what, detected, expected) {
  const { missing, extra } = matchOnsets(detected, expected, ONSET_TOLERANCE_MS);
  assert.deepEqual(missing.map(Math.round), [], `${what}: every note-on sounds within ${ONSET_TOLERANCE_MS} ms (heard ${detected.map(Math.round)})`);
  assert.deepEqual(extra.map(Math.round), [], `${what}: no onset without a note-on`);
}

// ---- 1. a short score with repeats

async function repeatClose() {
  const { app, page, wav } = await startVelmor('force', REPEAT);
  try {
    const expected = await expectedNoteOnsMs(REPEAT);
    const { recording, bars, cursors } = await playRecorded(page, wav, expected.at(-1) + 2500);
    await page.screenshot({ path: join(shots, 'repeat-close-playing.png') });
    const heard = onsets(recording);
    checkOnsets('repeat-close', heard, expected);
    assert.ok(bars.includes(2), `the bar display follows the engine (${bars.join(' ')})`);
    assert.ok(bars.some((b, i) => i > 0 && b < bars[i - 1]), `the repeat takes the bar display back (${bars.join(' ')})`);
    assert.ok(cursors.size > 2, `alphaTab's cursor moves (${cursors.size} positions)`);
    const endMs = heard[0] + expected.at(-1);
    const lengthMs = (recording.samples.length / recording.sampleRate) * 1000;
    assert.ok(windowDb(recording, endMs + 1500, lengthMs) < SILENCE_DB, `after the end: below ${SILENCE_DB} dBFS`);
    await page.click('[data-action="stop"]');
  } finally {
    await app.close();
  }
}

// ---- 2. a full song: speed, a seek by clicking the notation, stop

async function fullSong() {
  const { app, page, wav } = await startVelmor('force', FULL);
  try {
    const firstSeconds = 6000;
    const normal = (await expectedNoteOnsMs(FULL)).filter((t) => t < firstSeconds);
    await chooseSpeed(page, '0.75x');
    const { recording } = await playRecorded(page, wav, firstSeconds + 500);
    await page.click('[data-action="stop"]');
    await waitShown(page, (v) => !v.playing && v.bar === '1.', 'stop at 0.75: bar 1');
    // The time scale that lines the heard onsets up best with the score's 1x times: 4/3 at 0.75.
    const heard = onsets(recording);
    let best = { scale: 0, matched: -1 };
    for (let scale = 1; scale <= 1.5; scale += 0.0025) {
      const expected = normal.map((t) => t * scale).filter((t) => t < firstSeconds);
      const matched = expected.length - matchOnsets(heard, expected, ONSET_TOLERANCE_MS).missing.length;
      if (matched > best.matched) best = { scale, matched, of: expected.length };
    }
    assert.ok(Math.abs(best.scale - 4 / 3) < 0.01, `speed 0.75: the onset gaps grow by 4/3 (best fit ${best.scale.toFixed(3)}, ${best.matched}/${best.of} onsets)`);
    assert.ok(best.matched >= best.of * 0.5, `speed 0.75: at least half the note-ons line up at 4/3 (${best.matched}/${best.of})`);
    await chooseSpeed(page, '1.0x');

    // Click bar 40 in the notation while playing.
    await page.click('[data-action="play-pause"]');
    await waitShown(page, (v) => v.playing && v.tick > 0, 'play: the head moves');
    const { shownAfterMs: shownAfter, barsSinceShown } = await clickBarWhilePlaying(page, 40);
    await page.screenshot({ path: join(shots, 'full-song-bar-40.png') });
    assert.ok(shownAfter !== null, 'a click on bar 40 shows bar 40');
    // The bar follows the click at once (a loose bound for a loaded machine; the benchmark holds
    // the 100 ms target), and the engine's reports from before the seek do not take it back.
    assert.ok(shownAfter <= 1000, `a click on bar 40 shows bar 40 within a second (${shownAfter.toFixed(0)} ms)`);
    const barsAfter = await barsSinceShown();
    assert.ok(barsAfter.length > 0 && barsAfter.every((b) => b >= 40), `the bar stays at 40 and on after the click (${[...new Set(barsAfter)].join(' ')})`);
    console.log(`engine playback e2e: a click on bar 40 shows bar 40 after ${shownAfter.toFixed(0)} ms`);
    await sleep(1000);
    const still = await shown(page);
    assert.ok(Number.parseInt(still.bar, 10) >= 40, `playing goes on from bar 40 (${still.bar})`);

    // Stop: silence and bar 1.
    await page.click('[data-action="stop"]');
    const stoppedAt = wavFrames(wav);
    await waitShown(page, (v) => !v.playing && v.bar === '1.' && v.beat === '1', 'stop: bar 1 beat 1');
    await sleep(800);
    const after = readWav(wav, stoppedAt);
    const afterMs = (after.samples.length / after.sampleRate) * 1000;
    const late = onsets(after).filter((t) => t > 300);
    assert.deepEqual(late.map(Math.round), [], 'stop: no note starts after the stop');
    const levels = [[0, 300], [300, 600], [600, afterMs]].map(([a, b]) => windowDb(after, a, b).toFixed(1));
    // The stop reaches the engine within a few blocks, and cuts the release tails it finds there.
    assert.ok(windowDb(after, 300, afterMs) < SILENCE_DB, `stop: below ${SILENCE_DB} dBFS from 300 ms on (dBFS over 0-300, 300-600, 600- ms: ${levels.join(', ')})`);
  } finally {
    await app.close();
  }
}

// ---- 3. mode "off": the page plays, the engine stays silent

async function modeOff() {
  const { app, page, wav } = await startVelmor('off', REPEAT, { tap: true });
  try {
    const from = wavFrames(wav);
    await page.evaluate(() => window.__velmorTap.start());
    await page.click('[data-action="play-pause"]');
    await sleep(2500);
    await page.click('[data-action="stop"]');
    await sleep(300);
    const pageSound = decodeRecording(await page.evaluate(() => window.__velmorTap.take()));
    const engineSound = readWav(wav, from);
    assert.ok(peakDb(pageSound) > -40, `mode off: the page's output sounds (peak ${peakDb(pageSound).toFixed(1)} dB)`);
    assert.ok(engineSound.samples.length > 0, 'mode off: the engine keeps recording');
    assert.ok(peakDb(engineSound) < SILENCE_DB, `mode off: the engine's WAV stays silent (peak ${peakDb(engineSound).toFixed(1)} dB)`);
  } finally {
    await app.close();
  }
}

// ---- 4. a bass added and dragged first plays through the engine's General MIDI bass

async function waitFor(test, what, ms = 10000, every = 100) {
  for (let waited = 0; ; waited += every) {
    const value = await test();
    if (value) return value;
    if (waited >= ms) assert.fail(`timed out: ${what}`);
    await sleep(every);
  }
}

async function drag(page, from, to, steps = 16) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    await sleep(30);
  }
  await page.mouse.up();
}

async function bassFirst() {
  const { app, page, wav, logs } = await startVelmor('force', REPEAT);
  try {
    const trackNames = () => page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks.map((t) => t.name));
    const rowNames = () => page.$$eval('[data-panel="trackListPanel"] [data-track-index]', (rows) => rows.map((r) => r.dataset.trackName));
    const count = (await trackNames()).length;
    await waitFor(async () => {
      const expand = await page.$('[data-panel="trackListPanel"] [aria-label="Expand track list"]');
      if (expand) await expand.click();
      return page.$('[data-panel="trackListPanel"] [data-action="add-track"]');
    }, 'the track list is expanded', 15000, 250);
    await page.click('[data-panel="trackListPanel"] [data-action="add-track"]');
    await page.click('[data-dialog="add-instrument"] [data-category="bass"]');
    await page.waitForSelector('[data-dialog="instrument-settings"][data-category="bass"]', { timeout: 5000 });
    await page.click('[data-dialog="instrument-settings"] [data-action="confirm"]');
    await waitFor(async () => (await rowNames()).length === count + 1, 'the bass shows in the track list');
    // A window resize cancels a drag under way.
    await windowSettled(page);
    const rows = await page.$$('[data-panel="trackListPanel"] [data-track-index]');
    const from = await (await rows.at(-1).$('[data-order-handle]')).boundingBox();
    const to = await (await rows[0].$('[data-order-handle]')).boundingBox();
    await drag(page, { x: from.x + from.width / 2, y: from.y + from.height / 2 }, { x: to.x + to.width / 2, y: to.y + to.height / 2 - 4 });
    await waitFor(async () => (await trackNames())[0] === 'Bass', 'the dragged bass becomes the first track', 10000);
    // Each change of the score while the transport stood at 0 sent the schedules ahead again: the
    // engine holds the last upload's events alone (what went since the last stop), never two.
    const lastUpload = () => {
      const lines = jsonLines(join(logs, 'desktop_IPC.jsonl'));
      const stop = lines.findLastIndex((l) => l.event === 'engine.request.send' && l.command === 'transport.stop');
      return lines.slice(stop + 1).filter((l) => l.event === 'midi_schedule.publish').reduce((n, l) => n + l.payload.eventCount, 0);
    };
    const held = async () => ({ queued: (await commandData(page)('midi_schedule_status')).queuedEvents, sent: lastUpload() });
    let before = null;
    const settled = await waitFor(async () => {
      const now = await held();
      const same = before !== null && now.sent > 0 && now.queued === before.queued && now.sent === before.sent;
      before = now;
      return same ? now : null;
    }, 'the schedules sent ahead settle', 15000, 400);
    assert.equal(settled.queued, settled.sent, `the engine holds one upload's events (${JSON.stringify(settled)})`);
    const engineLog = join(logs, 'engine.jsonl');
    const from0 = wavFrames(wav);
    await page.click('[data-action="play-pause"]');
    await waitShown(page, (v) => v.playing && v.tick > 0, 'play with the bass first: the head moves', 15000);
    await sleep(1500);
    // The engine's channels are rebuilt when the track order changes, so the bass may have been
    // loaded before Play: what counts is the instrument of the channel that plays track 0 now.
    const live = new Map();
    for (const { event, payload } of jsonLines(engineLog)) {
      if (event === 'channel.add.midi_tab_track') live.set(payload.channelId, { track: payload.tabTrackId });
      else if (event === 'channel.remove') live.delete(payload.channelId);
      else if (event === 'instrument.load' && live.has(payload.channelId)) live.get(payload.channelId).instrument = payload.instrument;
    }
    const firstTrack = [...live.values()].filter((c) => c.track === 0).map((c) => c.instrument);
    assert.deepEqual(firstTrack, ['gm/sonivox.sf2#32'], `the engine plays track 0 with the General MIDI bass (channels: ${JSON.stringify([...live])})`);
    assert.ok(peakDb(readWav(wav, from0)) > -40, 'the engine plays the score with the bass first');
    await page.screenshot({ path: join(shots, 'bass-first-playing.png') });
    await page.click('[data-action="stop"]');
  } finally {
    await app.close();
  }
}

for (const [name, run] of [['repeat-close', repeatClose], ['full song', fullSong], ['mode off', modeOff], ['bass first', bassFirst]]) {
  await run();
  console.log(`engine playback e2e: ${name}: ok`);
}
process.exit(0);
