// End to end: in-page playback of a real score through the player bar in the real velmor under Xvfb,
// with the engine off for playback (VELMOR_ENGINE_MODE=off) but running on a simulated driver. A
// test-only tap records what the page sends to the speakers; the checks compare it with alphaTab's own
// MIDI of the score: onsets, speed, loop, metronome and count-in clicks, master volume and stop.
// Each is played as long as the recording needs to hold what is checked, however slow the machine.
// The player bar's own checks come first: the position advances, pause holds it, stop rewinds, a
// pause in a repeat stays in its pass, previous bar seeks, a looped range keeps the position inside it.
// Usage: node playback.e2e.mjs <velmor executable>. Skips (exit 77) when the test scores are absent.
import { readFileSync, existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { sleep, desktopProfile, launchDesktop, openByLinkAndWaitReady } from './support.mjs';
import { SOUND_TAP_SCRIPT, audioClockPassed, recordPage } from './playback/soundTap.mjs';
import { chooseSpeed } from './support/playerBar.mjs';
import { durationMs, heardThrough, magnitudeAt, matchOnsets, onsets, peakDb, rms } from './playback/soundAnalysis.mjs';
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
const app = await launchDesktop(velmor, { profile, boot: false, deadlineMs: 25 * 60 * 1000 });
const { main } = app;
await main.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
await main.reload({ waitUntil: 'load' });
const status = await run(main);
await app.close();
process.exit(status);

async function run(page) {
  await page.waitForSelector('[data-action="new-score"]', { timeout: 180000 });
  // The tap must hear the page before anything else means something.
  await checkAudioRuns(page);
  await page.click('[data-action="new-score"]');
  await page.waitForFunction(() => !!window.velmorScore, { timeout: 180000 });
  // The bar is usable at once; alphaTab's synthesizer plays once its sound font is in.
  await openByLinkAndWaitReady(page, velmor, app.profile, SCORE);
  await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 180000 });

  await checkPositionAndSeeking(page);
  await chooseSpeed(page, '0.5x');
  await speedShown(page, { text: '.5x', player: 0.5 }, 'speed 0.5: the field and alphaTab\'s player follow');
  await chooseSpeed(page, '1.0x');
  await speedShown(page, { text: '1x', player: 1 }, 'speed 1: the field and alphaTab\'s player follow');
  await checkLoopRange(page);

  // How exactly the page sounds: onset times, click pitches, count-in and volume, read from the
  // recording.
  const expected = await expectedNoteOnsMs(SCORE);
  let normal = null;
  await soundCheck('onsets', async () => {
    normal = await playHeard(page, expected, 1500);
    checkOnsets('play', onsets(normal), expected);
  });
  await soundCheck('onsets at speed 0.5', async () => {
    await chooseSpeed(page, '0.5x');
    const slowExpected = (await expectedNoteOnsMs(SCORE, 0.5)).filter((t) => t < 12000);
    const slow = await playHeard(page, slowExpected, 1500);
    await chooseSpeed(page, '1.0x');
    checkOnsets('speed 0.5', onsets(slow), slowExpected);
  });
  await checkMetronomeFields(page);
  await soundCheck('metronome clicks', () => checkMetronome(page));
  await soundCheck('count-in', () => checkCountIn(page));
  await soundCheck('master volume', () => checkMasterVolume(page, normal, expected));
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

async function waitShown(page, test, what, ms = 30000) {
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
  await waitShown(page, (v) => v.playing && barOf(v) === 2, 'play: the bar number advances to 2');
  await page.click('[data-action="play-pause"]');
  const paused = await waitShown(page, (v) => !v.playing, 'pause: the button turns back to play');
  // A player still running would have moved the head by now: the page's audio clock ran on.
  await audioClockPassed(page, 800);
  const later = await shown(page);
  assert.deepEqual([later.bar, later.beat, later.playing], [paused.bar, paused.beat, false], 'pause: the position holds');
  assert.ok(later.tick > 3840, `pause: the head stays in bar 2 (tick ${later.tick})`);
  // Stop while paused rewinds to the start.
  await page.click('[data-action="stop"]');
  await waitShown(page, (v) => !v.playing && v.bar === '1.' && v.beat === '1' && atStart(v.tick), 'stop while paused: bar 1 beat 1 at the start');
  // Paused once the repeat has come back to bar 1, the head stays in that second pass (bars 1
  // and 2 again, ticks 7680 to 15360). Played at half speed, the pass lasts eight seconds: a loaded
  // machine can take seconds from seeing the head there to the pause. A pause that came only in
  // bar 3 tells nothing of the repeat: it is tried again from the top.
  await chooseSpeed(page, '0.5x');
  await speedShown(page, { text: '.5x', player: 0.5 }, 'the repeat at half speed');
  let repeated = null;
  for (let attempt = 0; attempt < 5 && (repeated === null || barOf(repeated) === 3); attempt++) {
    if (repeated !== null) {
      await page.click('[data-action="stop"]');
      await waitShown(page, (v) => !v.playing && v.bar === '1.' && atStart(v.tick), 'stop: bar 1');
    }
    await page.click('[data-action="play-pause"]');
    await waitShown(page, (v) => v.playing && v.tick > 7680 + 200, 'play: the repeat comes back to bar 1', 120000);
    await page.click('[data-action="play-pause"]');
    await waitShown(page, (v) => !v.playing, 'pause in the repeat: the button turns back to play');
    await audioClockPassed(page, 500);
    repeated = await shown(page);
  }
  assert.ok(repeated.tick > 7680 && repeated.tick < 15360, `pause in the repeat: the head stays in its second pass (${JSON.stringify(repeated)})`);
  await chooseSpeed(page, '1.0x');
  await speedShown(page, { text: '1x', player: 1 }, 'back to full speed');

  await page.click('[data-action="previous-bar"]');
  const seeked = await waitShown(page, (v) => v.bar === '1.' && v.beat === '1', 'previous bar: bar 1 beat 1');
  assert.ok(atStart(seeked.tick), `previous bar: the head is at the bar's start (tick ${seeked.tick})`);
  await page.click('[data-action="play-pause"]');
  await waitShown(page, (v) => v.playing && v.tick > 960, 'play after the seek starts from there');

  await page.click('[data-action="stop"]');
  const stopped = await waitShown(page, (v) => !v.playing && v.bar === '1.' && v.beat === '1', 'stop: bar 1 beat 1');
  assert.ok(atStart(stopped.tick), `stop rewinds to the start (tick ${stopped.tick})`);
}

// The speed field and alphaTab's player, once they show `expected`.
async function speedShown(page, expected, what) {
  const read = () => page.evaluate(() => ({
    text: document.querySelector('[data-metric="speed"] [role="combobox"]')?.textContent.trim(),
    player: document.querySelector('[data-score-host]').at.playbackSpeed,
  }));
  let seen = await read();
  for (let waited = 0; JSON.stringify(seen) !== JSON.stringify(expected) && waited < 30000; waited += 50) {
    await sleep(50);
    seen = await read();
  }
  assert.deepEqual(seen, expected, what);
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
  const bars = await watchBars(page);
  const recorder = await recordPage(page);
  await page.click('[data-action="play-pause"]');
  // Played until the display has wrapped from bar 2 to 1 and the second pass is heard.
  const wrapped = (seen) => seen.some((b, i) => i > 0 && seen[i - 1] === 2 && b === 1);
  await recorder.until(async (r) => {
    const heard = onsets(r.recording());
    return heard.length > 0 && durationMs(r.recording()) > heard[0] + 4500 && wrapped(await bars.seen());
  }, 'loop: the second pass', { explain: async (r) => `bars ${await bars.seen()}, onsets ${onsets(r.recording()).map(Math.round)}` });
  await page.click('[data-action="stop"]');
  const recording = await recorder.stop();
  const seen = await bars.stop();
  await page.click('[data-action="loop"]');
  await page.evaluate(() => { document.querySelector('[data-score-host]').at.playbackRange = null; });
  assert.deepEqual([...new Set(seen)].sort(), [1, 2], `loop over ticks ${range.start}-${range.end}: only bars 1 and 2 are shown (${seen.join(' ')})`);
  assert.ok(wrapped(seen), `loop: the position wraps from bar 2 to bar 1 (${seen.join(' ')})`);
  assert.ok(peakDb(recording) > -40, `loop: the loop is heard (peak ${peakDb(recording).toFixed(1)} dB)`);
  await soundCheck('loop period', () => {
    // A 4 s range: the onsets of the second pass fall 4 s after those of the first.
    const heard = onsets(recording);
    const first = heard[0];
    assert.ok(heard.some((t) => Math.abs(t - first - 4000) <= ONSET_TOLERANCE_MS), `loop: the range starts again after 4 s (${heard.map(Math.round)})`);
  });
}

// The bars the player bar shows while playing, every change of them, from now until stop().
async function watchBars(page) {
  await page.evaluate(() => {
    const seen = [];
    const note = () => {
      const playing = document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause';
      const bar = Number.parseInt(document.querySelector('[data-metric="bar"]')?.textContent, 10);
      if (playing && bar !== seen.at(-1)) seen.push(bar);
    };
    const observer = new MutationObserver(note);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['aria-label'] });
    window.__velmorBarsSeen = { seen, observer };
  });
  return {
    seen: () => page.evaluate(() => window.__velmorBarsSeen.seen),
    stop: () => page.evaluate(() => {
      window.__velmorBarsSeen.observer.disconnect();
      return window.__velmorBarsSeen.seen;
    }),
  };
}

async function checkAudioRuns(page) {
  const state = await page.evaluate(async () => {
    const context = new AudioContext();
    const oscillator = context.createOscillator();
    oscillator.connect(context.destination);
    const until = async (test) => {
      for (let i = 0; i < 1200 && !test(); i++) await new Promise((r) => setTimeout(r, 25));
    };
    await until(() => window.__velmorTap.isReady(context));
    window.__velmorTap.start();
    oscillator.start();
    // 400 ms of the oscillator as the context renders it.
    const which = window.__velmorTap.contexts.indexOf(context);
    await until(() => window.__velmorTap.blocks.filter((b) => b.context === which).length * 128 >= context.sampleRate * 0.4);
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

/**
 * Plays from the head until the recording of `source` ('synth' or 'clicks') holds the `expected`
 * onsets (ms, first at 0) and `tailMs` after the last, then stops; answers the recording.
 */
async function playHeard(page, expected, tailMs, source = 'synth') {
  const recorder = await recordPage(page);
  await page.click('[data-action="play-pause"]');
  await recorder.until((r) => heardThrough(r.recording(source), expected, tailMs), `${source}: ${expected.length} onsets`, {
    explain: (r) => `heard ${onsets(r.recording(source)).map(Math.round)}`,
  });
  await page.click('[data-action="stop"]');
  await waitShown(page, (v) => !v.playing, 'stop');
  return recorder.stop(source);
}

function checkOnsets(what, detected, expected) {
  const { missing, extra } = matchOnsets(detected, expected, ONSET_TOLERANCE_MS);
  assert.deepEqual(missing.map(Math.round), [], `${what}: every note-on sounds within ${ONSET_TOLERANCE_MS} ms (heard ${detected.map(Math.round)})`);
  assert.deepEqual(extra, [], `${what}: no onset without a note-on`);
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
  } catch (e) {
    e.message = `sound check "${what}": ${e.message}`;
    throw e;
  }
  console.log(`playback e2e: ${what}: as expected`);
}

function metronomeOn(page, on) {
  return page.waitForFunction((want) => document.querySelector('[data-action="metronome"]').className.includes('isActive') === want, { timeout: 120000 }, on);
}

async function checkMetronomeFields(page) {
  await page.click('[data-action="metronome"]');
  await setTempo(page, 120);
  await metronomeOn(page, true).catch(() => {});
  const fields = await page.evaluate(() => ({
    active: document.querySelector('[data-action="metronome"]').className.includes('isActive'),
    tempo: document.querySelector('input[aria-label="Tempo"]').value,
  }));
  // The page's own click player sounds the beats; alphaTab's metronome stays silent.
  assert.ok(fields.active && fields.tempo === '120', `metronome on: the button and the tempo field follow (${JSON.stringify(fields)})`);
  await page.click('[data-action="metronome"]');
  await metronomeOn(page, false).catch(() => assert.fail('metronome off: the button follows'));
}

/** Each click of a recording: its time and whether it sounds the accent (2200 Hz) or the beat (1400 Hz). */
function clicksOf(recording) {
  return onsets(recording).map((at) => {
    const accent = magnitudeAt(recording, at, 25, 2200);
    const beat = magnitudeAt(recording, at, 25, 1400);
    return { at: Math.round(at), accent: accent > beat, clear: Math.max(accent, beat) > 3 * Math.min(accent, beat) };
  });
}

function clickText(clicks) {
  return clicks.map((c) => `${c.at}${c.accent ? 'A' : ''}${c.clear ? '' : '?'}`).join(' ');
}

// The page's metronome clicks each beat as the player reports reaching it: the beats the player
// reported while playing (repeat-close is 4/4 throughout, 960 ticks a beat) are what it must have
// clicked, the first of each bar at 2200 Hz, the others at 1400 Hz.
async function checkMetronome(page) {
  await page.click('[data-action="metronome"]');
  await metronomeOn(page, true);
  await page.evaluate(() => {
    const api = document.querySelector('[data-score-host]').at;
    const beats = [];
    let rewound = false;
    // Until the Stop's rewind to the start.
    const off = api.playerPositionChanged.on((e) => {
      const beat = Math.floor(e.currentTick / 960);
      rewound ||= beat < beats.at(-1);
      if (!rewound && api.playerState === 1 && beat !== beats.at(-1)) beats.push(beat);
    });
    window.__velmorBeatsReported = { beats, off };
  });
  // Two bars of 4/4 at 120 BPM: eight clicks.
  const eight = Array.from({ length: 8 }, (_, i) => i * 500);
  const recording = await playHeard(page, eight, 100, 'clicks');
  await page.click('[data-action="metronome"]');
  const beats = await page.evaluate(() => {
    window.__velmorBeatsReported.off();
    return window.__velmorBeatsReported.beats;
  });
  const clicks = clicksOf(recording);
  const heard = `clicks ${clickText(clicks)}; beats reported ${beats.join(' ')}`;
  console.log(`playback e2e: metronome ${heard}`);
  assert.ok(clicks.length >= 8 && clicks.every((c) => c.clear), `metronome: clicks of one pitch each (${heard})`);
  // The last beat's click may still have been on its way when the recording stopped.
  assert.ok(beats.length - clicks.length <= 1 && beats.length >= clicks.length, `metronome: a click for each beat reached (${heard})`);
  assert.deepEqual(clicks.map((c) => c.accent), beats.slice(0, clicks.length).map((b) => b % 4 === 0), `metronome: the first beat of each bar alone clicks at 2200 Hz (${heard})`);
}

// Two bars of clicks (the count-in's default) at 120 BPM, then the score.
async function checkCountIn(page) {
  await page.click('[data-action="count-in"]');
  const recorder = await recordPage(page);
  await page.click('[data-action="play-pause"]');
  await recorder.until((r) => clicksOf(r.recording('clicks')).length >= 8 && onsets(r.recording()).length >= 2, 'count-in: eight clicks and the score', {
    explain: (r) => `clicks ${clickText(clicksOf(r.recording('clicks')))}, score ${onsets(r.recording()).map(Math.round)}`,
  });
  await page.click('[data-action="stop"]');
  await waitShown(page, (v) => !v.playing, 'stop after the count-in');
  const clicks = clicksOf(await recorder.stop('clicks'));
  await page.click('[data-action="count-in"]');
  console.log(`playback e2e: count-in clicks ${clickText(clicks)}`);
  const gaps = clicks.slice(1).map((c, i) => c.at - clicks[i].at);
  assert.equal(clicks.length, 8, `count-in: two bars of four clicks (${clickText(clicks)})`);
  assert.deepEqual(clicks.map((c) => c.accent), [0, 1, 2, 3, 4, 5, 6, 7].map((k) => k % 4 === 0), `count-in: each bar's first click is the accent (${clickText(clicks)})`);
  for (const gap of gaps) assert.ok(Math.abs(gap - 500) <= ONSET_TOLERANCE_MS, `count-in: clicks 500 ms apart (${gaps})`);
}

// The same first notes, played again with the master volume 6 dB down, peak 6 dB lower.
async function checkMasterVolume(page, normal, expected) {
  assert.ok(normal, 'master volume: the score was recorded at full volume');
  const thumb = await page.$('[role="slider"][aria-label="Master volume"]');
  const level = () => thumb.evaluate((e) => Number(e.getAttribute('aria-valuenow')));
  assert.equal(await level(), 0, 'master volume: it starts at 0 dB');
  await thumb.focus();
  // A step a key, each seen to move the slider before the next, until it shows -6 dB.
  const shownLevels = [0];
  for (let i = 0; i < 20 && shownLevels.at(-1) !== -6; i++) {
    const from = shownLevels.at(-1);
    await page.keyboard.press(from > -6 ? 'ArrowLeft' : 'ArrowRight');
    await thumb.evaluate((e, was) => new Promise((done) => {
      const check = () => (Number(e.getAttribute('aria-valuenow')) !== was ? done() : requestAnimationFrame(check));
      check();
    }), from);
    shownLevels.push(await level());
  }
  console.log(`playback e2e: master volume steps ${shownLevels.join(' ')}`);
  assert.equal(shownLevels.at(-1), -6, `master volume: the slider steps to -6 dB (${shownLevels.join(' ')})`);
  const firstNotes = expected.filter((t) => t < 3000);
  const quieter = await playHeard(page, firstNotes, 300);
  const span = (recording) => {
    const from = onsets(recording)[0] - 20;
    const rate = recording.sampleRate / 1000;
    return { ...recording, samples: recording.samples.subarray(Math.round(from * rate), Math.round((from + firstNotes.at(-1) + 300) * rate)) };
  };
  const drop = peakDb(span(normal)) - peakDb(span(quieter));
  assert.ok(Math.abs(drop - 6) <= 1, `master volume -6 dB lowers the peaks by ${drop.toFixed(2)} dB`);
}

async function checkStop(page) {
  const recorder = await recordPage(page);
  await page.click('[data-action="play-pause"]');
  await recorder.until((r) => onsets(r.recording()).length >= 3, 'play before the stop', { explain: (r) => onsets(r.recording()).map(Math.round) });
  await page.click('[data-action="stop"]');
  await waitShown(page, (v) => !v.playing, 'stop: the button turns back to play');
  // What the speakers get from the stop on, for 600 ms of the page's audio clock.
  await audioClockPassed(page, 600);
  const recording = await recorder.stop('synth', { gaps: true });
  const tailMs = durationMs(recording);
  assert.ok(rms(recording, tailMs - 300, tailMs) < 1e-4, 'stop: silence');
  await waitShown(page, (v) => v.bar === '1.' && v.beat === '1', 'stop: bar 1 beat 1');
  // What the desktop sent the engine: the engine's own log, or the desktop's record of its requests.
  const sent = () => ['engine.jsonl', 'desktop_IPC.jsonl'].map((f) => join(profile.logs, f)).filter((f) => existsSync(f))
    .flatMap((f) => readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).command));
  for (let waited = 0; !['transport.stop', 'engine.master_gain.set'].every((c) => sent().includes(c)) && waited < 30000; waited += 100) await sleep(100);
  for (const command of ['transport.stop', 'engine.master_gain.set']) assert.ok(sent().includes(command), `the engine was sent ${command}`);
}
