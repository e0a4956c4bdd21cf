// End to end: the classes of one module file as the user meets them in the real velmor under Xvfb,
// with the real scanner and the real engine on a simulated recording driver. The makers' bundles of
// ../shared/testdata/plugins are copied to a folder of the profile and scanned from the plug-in
// dialog: each class of a module with two is its own row. "AGain SideChain VST3" goes onto the first
// track; the engine hosts that class (not the module's first one), the score plays through it into
// the recording; then "AGain VST3" goes on as well, a second entry beside it, both sounding; the
// chain's remove button takes the one class off, the other stays in the engine and on the chain.
// Usage: node plugin-classes.e2e.mjs <velmor executable> <screenshot folder>. Skips (exit 77)
// without the real plug-ins or the score.
import { cpSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { commandData, launchDesktop, openLink, privateFolder, recordingDriverProfile, toastShown, waitFor } from './support.mjs';
import { onsets, rms } from './playback/soundAnalysis.mjs';
import { readWav } from './playback/recordedWav.mjs';
import { firstTrackShown } from './support/trackList.mjs';
import { addRow, chainRows, closeDialog, dialogRows, openDialogFromChain } from './support/pluginDialog.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: plugin-classes.e2e.mjs <velmor> <screenshot folder>');
const REAL_PLUGINS = resolve(new URL('../../../shared/testdata/plugins', import.meta.url).pathname);
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro5/repeat-close.gp5', import.meta.url).pathname);
for (const [what, path] of [['the real plug-ins', REAL_PLUGINS], ['the test score', SCORE]]) {
  if (!existsSync(path)) {
    console.log(`plugin classes e2e: skipped, ${what} not at ${path}`);
    process.exit(77);
  }
}
mkdirSync(shots, { recursive: true });

const { profile, wav } = recordingDriverProfile('plugin classes e2e', 'Sim Classes', { VELMOR_ENGINE_MODE: 'auto' });
const real = join(profile.root, 'real-plugins');
for (const name of ['again.vst3', 'note-expression-synth.vst3']) cpSync(join(REAL_PLUGINS, name), join(real, name), { recursive: true });
const again = join(real, 'again.vst3');
const synth = join(real, 'note-expression-synth.vst3');
const config = privateFolder(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'));
writeFileSync(join(config, 'user-settings.json'), JSON.stringify({ settings: { v: 2, plugins: { scanDirectories: [real] }, library: {} } }), { mode: 0o600 });

const recordedFrames = () => readWav(wav, Number.MAX_SAFE_INTEGER).frames;
const recordedMs = (r) => (r.samples.length / r.sampleRate) * 1000;

const bodyHas = (page, text) => page.evaluate((t) => document.body.innerText.includes(t), text);
const playingNow = (page) => page.evaluate(() => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause');
const sameClass = (a, b) => String(a).toUpperCase() === String(b).toUpperCase();

// The classes of again.vst3 the engine hosts (only the first track's chain holds any), as its
// diagnostics give them.
async function hostedOnTrack(page) {
  const { plugins } = await commandData(page)('get_plugin_diagnostics');
  return plugins.filter((p) => p.path.endsWith('/again.vst3'));
}

// Plays the score from its start until the recording since the Play holds its first note and a
// second after it, then stops: the recording of that play.
async function playRecorded(page, what) {
  const from = recordedFrames();
  await page.click('[data-action="play-pause"]');
  await waitFor(() => playingNow(page), `${what}: playback starts`);
  const heard = await waitFor(() => {
    const r = readWav(wav, from);
    const first = onsets(r)[0];
    return first !== undefined && recordedMs(r) >= first + 1000 ? r : null;
  }, `${what}: the first note in the recording`, 120000, 200);
  await page.click('[data-action="stop"]');
  await waitFor(async () => !(await playingNow(page)), `${what}: playback stops`);
  const first = onsets(heard)[0];
  const level = rms(heard, first, first + 1000);
  assert.ok(level > 1e-3, `${what}: the note sounds in the recording (rms ${level})`);
  return level;
}

const app = await launchDesktop(velmor, { profile, args: [openLink(SCORE)], deadlineMs: 15 * 60 * 1000 });
const page = app.main;
try {
  await firstTrackShown(page);

  // The scan from the dialog finds every class of each module.
  await openDialogFromChain(page);
  await page.click('[data-dialog="vst"] [data-action="scan"]');
  await toastShown(page, 'VST scan completed', 240000);
  await waitFor(async () => !(await bodyHas(page, 'VST scan completed')), 'the toast goes');
  const rows = await dialogRows(page);
  const againRows = rows.filter((r) => r.path === again);
  assert.deepEqual(againRows.map((r) => r.name).sort(), ['AGain SideChain VST3', 'AGain VST3'], `a row per class of again.vst3: ${JSON.stringify(rows)}`);
  const synthRows = rows.filter((r) => r.path === synth);
  assert.equal(synthRows.length, 2, `a row per class of note-expression-synth.vst3: ${JSON.stringify(rows)}`);
  for (const group of [againRows, synthRows]) {
    assert.equal(new Set(group.map((r) => r.classId.toUpperCase())).size, 2, `two classes, two ids: ${JSON.stringify(group)}`);
    assert.ok(group.every((r) => /^[0-9A-F]{32}$/i.test(r.classId)), `class ids as 32 hex digits: ${JSON.stringify(group)}`);
  }
  await page.screenshot({ path: join(shots, 'plugin-classes-dialog.png') });
  const sideChain = againRows.find((r) => r.name === 'AGain SideChain VST3');
  const plain = againRows.find((r) => r.name === 'AGain VST3');

  // The side-chain class onto the first track: the engine hosts that class.
  await addRow(page, sideChain);
  await waitFor(async () => {
    const chain = await chainRows(page);
    return chain.length === 1 && chain[0].name === 'AGain SideChain VST3' && sameClass(chain[0].classId, sideChain.classId);
  }, 'the chain lists the side-chain class');
  let hosted = await hostedOnTrack(page);
  assert.deepEqual(hosted.map((p) => p.classId.toUpperCase()), [sideChain.classId.toUpperCase()], `the engine hosts the side-chain class: ${JSON.stringify(hosted)}`);

  // The score plays through it into the recording.
  if ((await page.$$('[data-panel="trackListPanel"] [data-track-index]')).length > 1) {
    await page.click('[data-panel="trackListPanel"] [data-track-index="0"] [data-action="solo"]');
  }
  const processedBefore = hosted[0].processCalls;
  const alone = await playRecorded(page, 'through the side-chain class');
  hosted = await hostedOnTrack(page);
  assert.ok(hosted[0].processCalls > processedBefore, `the side-chain class processed the play: ${JSON.stringify(hosted)}`);

  // In the dialog the one class is on the chain, the other is not; the other goes on beside it.
  await openDialogFromChain(page);
  const again1 = (await dialogRows(page)).filter((r) => r.path === again);
  assert.deepEqual(again1.map((r) => [r.name, r.onChain]).sort(), [['AGain SideChain VST3', 'true'], ['AGain VST3', 'false']]);
  await addRow(page, plain);
  await waitFor(async () => (await chainRows(page)).length === 2, 'the chain lists two entries');
  assert.deepEqual((await chainRows(page)).map((r) => [r.name, r.classId.toUpperCase()]), [
    ['AGain SideChain VST3', sideChain.classId.toUpperCase()],
    ['AGain VST3', plain.classId.toUpperCase()],
  ]);
  hosted = await hostedOnTrack(page);
  assert.deepEqual(hosted.map((p) => p.classId.toUpperCase()).sort(), [plain.classId, sideChain.classId].map((c) => c.toUpperCase()).sort(),
    `the engine hosts both classes on the channel: ${JSON.stringify(hosted)}`);
  await openDialogFromChain(page);
  assert.deepEqual((await dialogRows(page)).filter((r) => r.path === again).map((r) => r.onChain), ['true', 'true'], 'both rows are on the chain');
  await closeDialog(page);
  const calls = new Map(hosted.map((p) => [p.classId.toUpperCase(), p.processCalls]));
  const both = await playRecorded(page, 'through both classes');
  hosted = await hostedOnTrack(page);
  for (const p of hosted) assert.ok(p.processCalls > calls.get(p.classId.toUpperCase()), `${p.classId} processed the play: ${JSON.stringify(hosted)}`);
  console.log(`plugin classes e2e: first note rms ${alone.toFixed(4)} through one class, ${both.toFixed(4)} through both`);
  await page.screenshot({ path: join(shots, 'plugin-classes-chain.png') });

  // The remove button of the second entry takes that class off; the first one stays.
  await page.click(`[data-plugin-chain="track-0"] [data-plugin-class="${plain.classId}"] [data-action="plugin-remove"]`);
  await waitFor(async () => (await chainRows(page)).length === 1, 'the remove button takes one entry off');
  assert.equal((await chainRows(page))[0].name, 'AGain SideChain VST3');
  hosted = await hostedOnTrack(page);
  assert.deepEqual(hosted.map((p) => p.classId.toUpperCase()), [sideChain.classId.toUpperCase()], `the engine keeps the side-chain class: ${JSON.stringify(hosted)}`);
  console.log('plugin classes e2e: ok');
} catch (e) {
  await page.screenshot({ path: join(shots, 'plugin-classes-failure.png') }).catch(() => {});
  throw e;
} finally {
  await app.close();
}
process.exit(0);
