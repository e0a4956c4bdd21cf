// Play click to first engine sound in the real app: full-song.gp5 in engine mode "force" on the
// simulated driver (48 kHz, 256 frames), right after opening, after Stop and after Pause; the
// median of `runs` each (a fresh start per opening run; "after opening" is 1 s after the window
// has its final size, about 2 s after alphaTab is ready to play). The click time is taken in the page at
// pointerdown (performance.timeOrigin + performance.now()); the driver's clock file beside its
// WAV ties recorded frames to the same wall clock, so the first sounding frame gives the delay.
// While it plays, a click on bar 40 in the notation to the bar display showing bar 40 (target
// under 100 ms), measured in the page from pointerdown to the first animation frame that shows it.
// Usage (under xvfb-run, QTWEBENGINE_DISABLE_SANDBOX=1 as root): node engine-start.bench.mjs <velmor> [runs]
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchDesktop, openLink, recordingDriverProfile, sleep, windowSettled } from './support.mjs';
import { clickBarWhilePlaying } from './playback/barClick.mjs';

const [velmor, runsText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: engine-start.bench.mjs <velmor> [runs]');
const runs = Number(runsText ?? 10);
const SCORE = resolve(new URL('../../../shared/testdata/scores/audio/full-song.gp5', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log(`engine start bench: skipped, ${SCORE} is missing`);
  process.exit(0);
}
const TARGET_MS = 150;
const BAR_TARGET_MS = 100;
const SOUND_LEVEL = 10 ** (-50 / 20);

function wavInfo(path) {
  const bytes = readFileSync(path);
  let offset = 12;
  let format = null;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('ascii', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    if (id === 'fmt ') {
      let tag = bytes.readUInt16LE(offset + 8);
      if (tag === 0xfffe && size >= 26) tag = bytes.readUInt16LE(offset + 32);
      format = { float: tag === 3, channels: bytes.readUInt16LE(offset + 10), rate: bytes.readUInt32LE(offset + 12) };
    } else if (id === 'data' && format) {
      return { bytes, data: offset + 8, frameBytes: format.channels * 4, frames: Math.floor((bytes.length - offset - 8) / (format.channels * 4)), ...format };
    }
    offset += 8 + size + (size % 2);
  }
  throw new Error(`no WAV data in ${path}`);
}

/** The first frame at or after `from` whose level reaches the sound threshold, or null. */
function firstSoundFrame(wav, from) {
  for (let f = Math.max(0, Math.floor(from)); f < wav.frames; f++) {
    for (let c = 0; c < wav.channels; c++) {
      const at = wav.data + f * wav.frameBytes + c * 4;
      const v = wav.float ? wav.bytes.readFloatLE(at) : wav.bytes.readInt32LE(at) / 2147483648;
      if (Math.abs(v) >= SOUND_LEVEL) return f;
    }
  }
  return null;
}

/** The recorded frame playing at a wall-clock time (ms since the epoch). */
function frameAt(clockFile, rate, epochMs) {
  const lines = readFileSync(clockFile, 'utf8').trim().split('\n').map((l) => l.split(' ').map(Number));
  const ns = epochMs * 1e6;
  const [frame, at] = lines.filter(([, t]) => t <= ns).at(-1) ?? lines[0];
  return frame + ((ns - at) / 1e9) * rate;
}

async function start() {
  const { profile, wav } = recordingDriverProfile('engine start bench', 'Sim Bench',
    { VELMOR_ENGINE_MODE: 'force', VELMOR_ENGINE_ARTICULATIONS: 'off' });
  const app = await launchDesktop(velmor, { profile, args: [openLink(SCORE)], stdout: 'ignore', deadlineMs: 30 * 60 * 1000 });
  const page = app.main;
  await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 60000 });
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 60000 });
  // A click aimed while the window is still being sized lands beside the button: no Play at all.
  await windowSettled(page);
  await page.evaluate(() => {
    document.addEventListener('pointerdown', (e) => {
      if (e.target instanceof Element && e.target.closest('[data-action="play-pause"]')) window.__playPressedAt = performance.timeOrigin + performance.now();
    }, { capture: true });
  });
  return { app, page, wav };
}

/** Waits (up to 8 s) until the recording's last 100 ms are silent: a pause lets release tails ring. */
async function untilQuiet(wav) {
  for (let waited = 0; waited < 8000; waited += 100) {
    const info = wavInfo(wav);
    const tenth = Math.round(info.rate / 10);
    if (info.frames > tenth && firstSoundFrame(info, info.frames - tenth) === null) return;
    await sleep(100);
  }
}

/** Clicks Play and answers the ms from the click to the first engine sound. */
async function timedPlay(page, wav) {
  await untilQuiet(wav);
  await page.evaluate(() => { window.__playPressedAt = null; });
  await page.click('[data-action="play-pause"]');
  await sleep(1500);
  const pressedAt = await page.evaluate(() => window.__playPressedAt);
  // A machine loaded by other work can take longer than that: look again for up to 6 s more.
  for (let waited = 0; ; waited += 250) {
    const info = wavInfo(wav);
    const clickFrame = frameAt(`${wav}.clock`, info.rate, pressedAt);
    const sound = firstSoundFrame(info, clickFrame);
    if (sound !== null) return ((sound - clickFrame) / info.rate) * 1000;
    if (waited >= 6000) throw new Error('no engine sound after the click');
    await sleep(250);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

const results = { 'after opening': [], 'after Stop': [], 'after Pause': [] };
const barClicks = [];
for (let run = 0; run < runs; run++) {
  const { app, page, wav } = await start();
  try {
    await sleep(1000);
    results['after opening'].push(await timedPlay(page, wav));
    await page.click('[data-action="stop"]');
    await sleep(700);
    results['after Stop'].push(await timedPlay(page, wav));
    await page.click('[data-action="play-pause"]');
    await sleep(700);
    results['after Pause'].push(await timedPlay(page, wav));
    const { shownAfterMs } = await clickBarWhilePlaying(page, 40);
    if (shownAfterMs !== null) barClicks.push(shownAfterMs);
    await page.click('[data-action="stop"]');
  } finally {
    await app.close();
  }
}
for (const [what, values] of Object.entries(results)) {
  const m = median(values);
  console.log(`engine start, full-song.gp5, "force", ${what}: median ${m.toFixed(1)} ms of ${values.length} (target under ${TARGET_MS} ms: ${m < TARGET_MS ? 'met' : 'missed'}) [${values.map((v) => v.toFixed(0)).join(' ')}]`);
}
if (barClicks.length > 0) {
  const m = median(barClicks);
  console.log(`click on bar 40 to the bar display showing it, full-song.gp5, "force", playing: median ${m.toFixed(1)} ms of ${barClicks.length} (target under ${BAR_TARGET_MS} ms: ${m < BAR_TARGET_MS ? 'met' : 'missed'}) [${barClicks.map((v) => v.toFixed(0)).join(' ')}]`);
} else {
  console.log('click on bar 40: no click showed bar 40');
}
process.exit(0);
