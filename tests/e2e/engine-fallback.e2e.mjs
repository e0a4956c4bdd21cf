// End to end: scores the engine used to play as silence, and Play without an engine, in the real
// velmor under Xvfb. The engine plays on the simulated driver that records its output as WAV.
//  1. A score made here (playback/bankProgramScore.mjs) in mode "force": a guitar whose bank
//     becomes 256 and whose program is set again, a bass after it, and a tempo change between two
//     ticks. Every note-on of both tracks sounds in the engine's recording, and no schedule was
//     refused.
//  2. velmor started from a folder without velmor_engine, in mode "force": Play shows the engine's
//     start failure once as an error toast and the page's own player sounds.
//  3. The same score with the guitar starting on bank 256, in mode "off": the page's own player
//     plays the guitar's notes too (bank 0's preset), not only the bass's.
// Usage: node engine-fallback.e2e.mjs <velmor> [screenshot folder]. Skips (77) without the test scores.
import { existsSync, linkSync, mkdirSync, readFileSync, copyFileSync, chmodSync } from 'node:fs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { launchDesktop, noteToasts, openLink, recordingDriverProfile, sleep, toastShown, waitFor } from './support.mjs';
import { SOUND_TAP_SCRIPT, recordPage } from './playback/soundTap.mjs';
import { heardThrough, matchOnsets, onsets, peakDb } from './playback/soundAnalysis.mjs';
import { expectedNoteOnsMs } from './playback/expectedNotes.mjs';
import { readWav } from './playback/recordedWav.mjs';
import { writeBankProgramScore } from './playback/bankProgramScore.mjs';

const [velmor, shotsArg] = process.argv.slice(2);
if (!velmor) throw new Error('usage: engine-fallback.e2e.mjs <velmor> [screenshot folder]');
const REPEAT = resolve(new URL('../../../shared/testdata/scores/guitarpro5/repeat-close.gp5', import.meta.url).pathname);
if (!existsSync(REPEAT)) {
  console.log('engine fallback e2e: skipped, the test scores are missing');
  process.exit(77);
}
const shots = shotsArg ?? resolve(new URL('../../build/tests/e2e/engine-fallback-screenshots', import.meta.url).pathname);
mkdirSync(shots, { recursive: true });
const ONSET_TOLERANCE_MS = 10;

const wavFrames = (path) => (existsSync(path) ? readWav(path, Number.MAX_SAFE_INTEGER).frames : 0);
const frontendLog = (logs) => {
  const path = join(logs, 'frontend_prod_logs.jsonl');
  return existsSync(path) ? readFileSync(path, 'utf8') : '';
};

async function start(mode, score, { program = velmor, tap = false } = {}) {
  const { profile, wav } = recordingDriverProfile(`engine fallback ${mode}`, 'Sim Engine', { VELMOR_ENGINE_MODE: mode, VELMOR_ENGINE_ARTICULATIONS: 'off' });
  const app = await launchDesktop(program, { profile, args: [openLink(score)], boot: !tap, deadlineMs: 30 * 60 * 1000 });
  const page = app.main;
  if (tap) {
    // The tap must be in place before the page makes its audio context.
    await page.evaluateOnNewDocument(SOUND_TAP_SCRIPT);
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 120000 });
    await page.evaluate(() => window.velmorBoot);
  }
  await page.waitForFunction(() => document.querySelector('[data-score-host]')?.at?.isReadyForPlayback === true, { timeout: 180000 });
  await page.waitForSelector('[data-action="play-pause"]:not([disabled])', { timeout: 180000 });
  return { app, page, wav, logs: profile.logs };
}

async function clickPlay(page) {
  await page.click('[data-action="play-pause"]');
  await page.waitForSelector('[data-action="play-pause"][aria-label="Pause"]', { timeout: 120000 });
}

// ---- 1. bank and program changes, a tempo change between ticks, through the engine

async function bankAndProgram() {
  const score = join(mkdtempSync(join(tmpdir(), 'velmor-bank-score-')), 'bank-program.gp');
  const made = await writeBankProgramScore(score);
  assert.ok(made.automations.some(([type, value]) => type === made.AutomationType.Bank && value === 256), 'the score carries the bank change');
  assert.ok(made.tempos.some((r) => r > 0 && r < 1), 'the score carries the tempo change inside a bar');
  const { app, page, wav, logs } = await start('force', score);
  try {
    const expected = await expectedNoteOnsMs(score);
    const from = wavFrames(wav);
    await clickPlay(page);
    const recording = await waitFor(() => {
      const r = readWav(wav, from);
      return heardThrough(r, expected, 2000) ? r : null;
    }, 'the engine recorded the whole score', 180000, 250);
    await page.screenshot({ path: join(shots, 'bank-program-playing.png') });
    await page.click('[data-action="stop"]');
    const heard = onsets(recording);
    const { missing, extra } = matchOnsets(heard, expected, ONSET_TOLERANCE_MS);
    assert.deepEqual(missing.map(Math.round), [], `every note-on of both tracks sounds (heard ${heard.map(Math.round)}, expected ${expected.map(Math.round)})`);
    assert.deepEqual(extra.map(Math.round), [], 'no onset without a note-on');
    assert.doesNotMatch(frontendLog(logs), /failed to send schedule|refused a schedule/, 'no schedule was refused');
  } finally {
    await app.close();
  }
}

// ---- 2. no engine program: the start failure is told once, the page plays

async function withoutEngine() {
  const folder = mkdtempSync(join(tmpdir(), 'velmor-no-engine-'));
  const program = join(folder, 'velmor');
  try {
    linkSync(resolve(velmor), program);
  } catch {
    copyFileSync(resolve(velmor), program);
  }
  chmodSync(program, 0o755);
  const { app, page, logs } = await start('force', REPEAT, { program, tap: true });
  try {
    await noteToasts(page);
    const recorder = await recordPage(page);
    await clickPlay(page);
    await toastShown(page, 'The audio engine could not start', 120000);
    await recorder.until((r) => onsets(r.recording()).length >= 3, 'the page plays without the engine', { explain: (r) => `onsets ${onsets(r.recording()).map(Math.round)}` });
    await page.screenshot({ path: join(shots, 'no-engine-playing.png') });
    await page.click('[data-action="stop"]');
    const pageSound = await recorder.stop();
    assert.ok(peakDb(pageSound) > -40, `the page's output sounds (peak ${peakDb(pageSound).toFixed(1)} dB)`);
    // A second Play tells nothing new.
    await page.waitForSelector('[data-action="play-pause"][aria-label="Play"]', { timeout: 120000 });
    await clickPlay(page);
    await sleep(0);
    await page.click('[data-action="stop"]');
    const told = await page.evaluate(() => window.toastsShown.filter((t) => t.includes('The audio engine could not start')).length);
    assert.equal(told, 1, 'the start failure is told once');
    assert.match(frontendLog(logs), /the engine cannot start/, 'the start failure is logged');
  } finally {
    await app.close();
  }
}

// ---- 3. the page's player on a bank its SoundFont lacks

async function pageBank() {
  const score = join(mkdtempSync(join(tmpdir(), 'velmor-bank-score-')), 'bank-256.gp');
  const made = await writeBankProgramScore(score, { guitarBank: 256 });
  assert.equal(made.guitarBank, 256, 'the guitar starts on bank 256');
  const expected = await expectedNoteOnsMs(score);
  const { app, page } = await start('off', score, { tap: true });
  try {
    const recorder = await recordPage(page);
    await clickPlay(page);
    await recorder.until((r) => onsets(r.recording()).length >= expected.length, 'the page plays every note of both tracks',
      { explain: (r) => `onsets ${onsets(r.recording()).map(Math.round)} of ${expected.length}` });
    await page.click('[data-action="stop"]');
    await recorder.stop();
  } finally {
    await app.close();
  }
}

await bankAndProgram();
await withoutEngine();
await pageBank();
console.log('engine fallback e2e: passed');
