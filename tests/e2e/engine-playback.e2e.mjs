// End to end: playback through the real engine from the player bar of the real velmor under Xvfb.
// The engine plays on a simulated driver (48 kHz, 256 frames) that records its output as WAV; the
// score is opened by the launch link and played by clicking Play, as a user does.
//  1. repeat-close.gp5 in mode "force": one onset per note-on (repeats included) within 10 ms of its
//     tick time, the bar and beat display and alphaTab's cursor follow, silence after the end.
//  2. full-song.gp5: speed 0.75 stretches the onsets by 4/3, a click on bar 40 in the notation shows
//     bar 40 and playing goes on from there, Stop cuts the sound to silence and shows bar 1.
//  3. Mode "off": Play sounds in the page's audio output and the engine's WAV stays silent.
//  4. A bass added through the add-instrument dialog and dragged to the top of the track list is
//     played by the engine with the General MIDI bass at the next Play; the schedules sent ahead
//     after each change replace the ones before, never add to them.
// Each plays as long as the recording needs to hold what is checked, however slow the machine.
// Usage: node engine-playback.e2e.mjs <velmor> [screenshot folder]. Skips (77) without the test scores.
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { clickWhenInPlace, commandData, sleep, jsonLines, waitFor as pollFor, launchDesktop, openLink, recordingDriverProfile } from './support.mjs';
import { dragLastRowOntoFirst } from './support/trackList.mjs';
import { SOUND_TAP_SCRIPT, recordPage } from './playback/soundTap.mjs';
import { chooseSpeed } from './support/playerBar.mjs';
import { durationMs, heardThrough, matchOnsets, onsets, peakDb } from './playback/soundAnalysis.mjs';
import { expectedNoteOnsMs } from './playback/expectedNotes.mjs';
import { clickBarWhilePlaying } from './playback/barClick.mjs';
import { readWav } from './playback/recordedWav.mjs';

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
    profile, args: [openLink(score)], boot: !tap, deadlineMs: 40 * 60 * 1000,
  });
  const page = app.main;
  if (tap) {
    // The tap must be in place before the page makes its audio context: load the page again with
    // it; the page opens the start's launch link again.
    await page.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 120000 });
    await page.evaluate(() => window.velmorBoot);
  }
  await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 180000 });
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.score?.masterBars?.length > 0, { timeout: 180000 });
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 180000 });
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

async function waitShown(page, test, what, ms = 30000) {
  for (let waited = 0; ; waited += 25) {
    const view = await shown(page);
    if (test(view)) return view;
    if (waited >= ms) assert.fail(`${what}: ${JSON.stringify(view)}`);
    await sleep(25);
  }
}

/**
 * Plays from the head until `heard(recording)` holds for the WAV from the click on, and answers
 * that recording, the bar numbers shown while playing and the places alphaTab's cursor took.
 */
async function playRecorded(page, wav, heard, what) {
  const from = wavFrames(wav);
  const watch = await watchShown(page);
  // A click that something else took on its way (a list or tooltip closing over the bar) never
  // reaches the button: a user clicks again. One that reached it is never made twice.
  await page.evaluate(() => {
    window.e2ePlayClicks = 0;
    if (window.e2ePlayWatched) return;
    window.e2ePlayWatched = true;
    document.addEventListener('click', (e) => {
      if (e.target instanceof Element && e.target.closest('[data-action="play-pause"]')) window.e2ePlayClicks += 1;
    }, true);
  });
  for (let attempt = 1; ; attempt++) {
    await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 120000 });
    await page.click('[data-action="play-pause"]');
    const reached = await page.waitForFunction(() => window.e2ePlayClicks > 0, { timeout: 60000 }).then(() => true, () => false);
    if (reached) break;
    if (attempt === 3) assert.fail(`${what}: three clicks on Play never reached the button`);
  }
  // The click was taken: the button offers Pause (else the recording is waited for in vain).
  await page.waitForSelector('[data-action="play-pause"][aria-label="Pause"]', { timeout: 120000 }).catch(async (e) => {
    const button = await page.$eval('[data-action="play-pause"]', (b) => ({ label: b.getAttribute('aria-label'), disabled: b.disabled })).catch(() => null);
    throw new Error(`${what}: Play was not taken: ${e.message} (button ${JSON.stringify(button)})`);
  });
  const recording = await waitFor(() => {
    const r = readWav(wav, from);
    return heard(r) ? r : null;
  }, `${what}: the engine's recording holds it`, 120000, 250);
  const { bars, cursors } = await watch.stop();
  return { recording, bars, cursors: new Set(cursors) };
}

// Every change of the bar display while playing and every place of alphaTab's cursor, from now
// until stop().
async function watchShown(page) {
  await page.evaluate(() => {
    const seen = { bars: [], cursors: [] };
    const note = () => {
      const playing = document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause';
      const bar = Number.parseInt(document.querySelector('[data-metric="bar"]')?.textContent, 10);
      if (playing && bar !== seen.bars.at(-1)) seen.bars.push(bar);
      const cursor = document.querySelector('.at-cursor-beat');
      const place = cursor ? cursor.style.transform || `${cursor.style.left},${cursor.style.top}` : null;
      if (place && place !== seen.cursors.at(-1)) seen.cursors.push(place);
    };
    const observer = new MutationObserver(note);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['aria-label', 'style'] });
    window.__velmorShownSeen = { seen, observer };
  });
  return {
    stop: () => page.evaluate(() => {
      window.__velmorShownSeen.observer.disconnect();
      return window.__velmorShownSeen.seen;
    }),
  };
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
    const { recording, bars, cursors } = await playRecorded(page, wav, (r) => heardThrough(r, expected, 2500), 'repeat-close');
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
    const { recording } = await playRecorded(page, wav, (r) => onsets(r).length > 0 && durationMs(r) >= onsets(r)[0] + firstSeconds + 500, 'speed 0.75');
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
    // The engine's reports from before the seek do not take the bar back: once the display has
    // gone on past bar 40, they have all come. (The time to show it is the benchmark's.)
    console.log(`engine playback e2e: a click on bar 40 shows bar 40 after ${shownAfter.toFixed(0)} ms`);
    const barsAfter = await barsSinceShown();
    assert.ok(barsAfter.some((b) => b > 40), `playing goes on from bar 40 (${[...new Set(barsAfter)].join(' ')})`);
    assert.ok(barsAfter.every((b) => b >= 40), `the bar stays at 40 and on after the click (${[...new Set(barsAfter)].join(' ')})`);

    // Stop: the sound is cut to silence, bar 1.
    const beforeStop = Math.max(0, wavFrames(wav) - 24000);
    await page.click('[data-action="stop"]');
    await waitShown(page, (v) => !v.playing && v.bar === '1.' && v.beat === '1', 'stop: bar 1 beat 1');
    const after = await waitFor(() => {
      const r = readWav(wav, beforeStop);
      return durationMs(r) - soundEndMs(r) >= 800 ? r : null;
    }, 'stop: the engine goes silent', 60000, 250);
    const endMs = soundEndMs(after);
    const levels = [[endMs - 300, endMs - 200], [endMs - 200, endMs - 100], [endMs - 100, endMs]].map(([a, b]) => windowDb(after, a, b).toFixed(1));
    console.log(`engine playback e2e: stop: dBFS over the 300 ms before silence ${levels.join(', ')}`);
    // The stop cuts the release tails it finds: the sound falls from playing level to silence
    // within a few blocks, and stays there (no note starts after the stop).
    assert.ok(windowDb(after, endMs - 100, endMs) > -40, `stop: the sound is cut, not faded out (dBFS over the 300 ms before silence: ${levels.join(', ')})`);
    assert.ok(windowDb(after, endMs, durationMs(after)) < SILENCE_DB, `stop: below ${SILENCE_DB} dBFS after the cut`);
  } finally {
    await app.close();
  }
}

// Where the sound of a recording last rises above silence (ms): the end of what plays before it
// falls silent.
function soundEndMs(rec) {
  const floor = 10 ** (SILENCE_DB / 20);
  for (let i = rec.samples.length - 1; i >= 0; i--) if (Math.abs(rec.samples[i]) >= floor) return ((i + 1) / rec.sampleRate) * 1000;
  return 0;
}

// ---- 3. mode "off": the page plays, the engine stays silent

async function modeOff() {
  const { app, page, wav } = await startVelmor('off', REPEAT, { tap: true });
  try {
    const from = wavFrames(wav);
    const recorder = await recordPage(page);
    await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 120000 });
    await page.click('[data-action="play-pause"]');
    // Until the page has played a few notes and the engine has recorded as long meanwhile.
    await recorder.until((r) => {
      const heard = r.recording();
      return onsets(heard).length >= 3 && (wavFrames(wav) - from) / 48 >= durationMs(heard);
    }, 'mode off: the page plays', { explain: (r) => `onsets ${onsets(r.recording()).map(Math.round)}, engine ${((wavFrames(wav) - from) / 48).toFixed(0)} ms` });
    await page.click('[data-action="stop"]');
    await waitShown(page, (v) => !v.playing, 'mode off: stop');
    const pageSound = await recorder.stop();
    const engineSound = readWav(wav, from);
    assert.ok(peakDb(pageSound) > -40, `mode off: the page's output sounds (peak ${peakDb(pageSound).toFixed(1)} dB)`);
    assert.ok(engineSound.samples.length > 0, 'mode off: the engine keeps recording');
    assert.ok(peakDb(engineSound) < SILENCE_DB, `mode off: the engine's WAV stays silent (peak ${peakDb(engineSound).toFixed(1)} dB)`);
  } finally {
    await app.close();
  }
}

// ---- 4. a bass added and dragged first plays through the engine's General MIDI bass

function waitFor(test, what, ms = 10000, every = undefined) {
  return pollFor(test, what, ms, every);
}

// Drags the last row of the track list by its order handle onto the first, as a user does. A
// resize of the window cancels a drag under way (the workspace's window may still take its last
// size from the page as the test starts), and rows drawn anew end it: a drag the page let go of
// before the pointer did is begun again.
async function dragLastTrackFirst(page) {
  const dragged = await page.$$eval('[data-panel="trackListPanel"] [data-track-index]', (rows) => rows.at(-1).dataset.trackName);
  const first = () => page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks[0].name);
  for (let attempt = 1; ; attempt++) {
    // A drop the new rows still took moved the row: it is not dragged back.
    if ((await dragLastRowOntoFirst(page)) || (await first()) === dragged) return;
    if (attempt >= 3) throw new Error('the drag of the last row was cancelled three times');
    console.log('engine playback e2e: the page let go of the drag; dragging again');
  }
}

async function bassFirst() {
  const { app, page, wav, logs } = await startVelmor('force', REPEAT);
  try {
    const trackNames = () => page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks.map((t) => t.name));
    const rowNames = () => page.$$eval('[data-panel="trackListPanel"] [data-track-index]', (rows) => rows.map((r) => r.dataset.trackName));
    const count = (await trackNames()).length;
    // Without a window manager the page sizes the workspace's window to the screen itself: a resize
    // under way moves the dialogs and cancels a drag, so the test starts once it has its size.
    await page.waitForFunction(() => window.innerWidth === screen.width && window.innerHeight === screen.height, { timeout: 180000, polling: 100 })
      .catch(async () => assert.fail(`the workspace fills the screen (${await page.evaluate(() => [window.innerWidth, window.innerHeight, screen.width, screen.height])})`));
    await waitFor(async () => {
      const expand = await page.$('[data-panel="trackListPanel"] [aria-label="Expand track list"]');
      if (expand) await expand.click();
      return page.$('[data-panel="trackListPanel"] [data-action="add-track"]');
    }, 'the track list is expanded', 60000, 250);
    await page.click('[data-panel="trackListPanel"] [data-action="add-track"]');
    await clickWhenInPlace(page, '[data-dialog="add-instrument"] [data-category="bass"]');
    await page.waitForSelector('[data-dialog="instrument-settings"][data-category="bass"]', { timeout: 120000 });
    await page.click('[data-dialog="instrument-settings"] [data-action="confirm"]');
    await waitFor(async () => (await rowNames()).length === count + 1 && (await trackNames()).at(-1) === 'Bass', 'the bass shows in the track list', 120000);
    const ipcLog = join(logs, 'desktop_IPC.jsonl');
    const publishes = () => jsonLines(ipcLog).filter((l) => l.event === 'midi_schedule.publish').length;
    const publishedBefore = publishes();
    await page.evaluate(() => {
      window.__e2eResizes = [];
      window.addEventListener('resize', () => window.__e2eResizes.push([window.innerWidth, window.innerHeight, Math.round(performance.now())]));
    });
    await dragLastTrackFirst(page);
    await waitFor(async () => (await trackNames())[0] === 'Bass', 'the dragged bass becomes the first track', 120000)
      .catch(async () => assert.fail(`the dragged bass becomes the first track (tracks ${await trackNames()}, rows ${await rowNames()}, resizes ${JSON.stringify(await page.evaluate(() => window.__e2eResizes))})`));
    // Each change of the score while the transport stood at 0 sent the schedules ahead again: the
    // engine holds the last upload's events alone (what went since the last stop), never two.
    const lastUpload = () => {
      const lines = jsonLines(ipcLog);
      const stop = lines.findLastIndex((l) => l.event === 'engine.request.send' && l.command === 'transport.stop');
      return lines.slice(stop + 1).filter((l) => l.event === 'midi_schedule.publish').reduce((n, l) => n + l.payload.eventCount, 0);
    };
    const held = async () => ({ queued: (await commandData(page)('midi_schedule_status')).queuedEvents, sent: lastUpload() });
    await waitFor(() => publishes() > publishedBefore, 'the new track order is sent ahead', 120000);
    let last = null;
    await waitFor(async () => {
      last = await held();
      return last.sent > 0 && last.queued === last.sent;
    }, 'the engine holds one upload\'s events', 120000, 250).catch(() => assert.fail(`the engine holds one upload's events (${JSON.stringify(last)})`));
    const engineLog = join(logs, 'engine.jsonl');
    const from0 = wavFrames(wav);
    await page.click('[data-action="play-pause"]');
    await waitShown(page, (v) => v.playing && v.tick > 0, 'play with the bass first: the head moves');
    await waitFor(() => peakDb(readWav(wav, from0)) > -40, 'the engine plays the score with the bass first', 60000, 250);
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
