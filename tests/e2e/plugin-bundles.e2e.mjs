// End to end: every audio class of every bundle built by its maker's toolkit (../shared/testdata/plugins)
// as a user meets it in the real velmor under Xvfb, with the real scanner and the real engine on a
// simulated recording driver. The bundles are copied to a folder of the profile and scanned from the
// plug-in dialog; then, class by class, the class is found by its name in the dialog's search, added
// to the first track's chain with its row's Add, the score plays through the engine, and the
// recording says the class was heard: an instrument sounds at the first note's pitch, an effect or a
// MIDI effect lets the track's own instrument through, the gain class that starts at gain 0 keeps the
// track silent; then the chain's remove button takes it off again and the engine hosts nothing.
// The synth's classes come before the gain's, after an OpenGL editor: the toolkit libraries the two
// modules share must still work for the gain once the synth is gone.
// Usage: node plugin-bundles.e2e.mjs <velmor executable> <screenshot folder>. Skips (exit 77) without
// the real plug-ins or the score.
import { cpSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { commandData, launchDesktop, openLink, privateFolder, recordingDriverProfile, toastShown, waitFor } from './support.mjs';
import { magnitudeAt, rms } from './playback/soundAnalysis.mjs';
import { readWav } from './playback/recordedWav.mjs';
import { firstTrackShown } from './support/trackList.mjs';
import { addRow, chainEntry, chainRows, closeDialog, dialogRows, findRow, openDialogFromChain } from './support/pluginDialog.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: plugin-bundles.e2e.mjs <velmor> <screenshot folder>');
const REAL_PLUGINS = resolve(new URL('../../../shared/testdata/plugins', import.meta.url).pathname);
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro5/repeat-close.gp5', import.meta.url).pathname);
for (const [what, path] of [['the real plug-ins', REAL_PLUGINS], ['the test score', SCORE]]) {
  if (!existsSync(path)) {
    console.log(`plugin bundles e2e: skipped, ${what} not at ${path}`);
    process.exit(77);
  }
}
mkdirSync(shots, { recursive: true });

// Every audio class of the folder, in the order they are tried, and how each is heard:
//   pitch   an instrument: the track's first note at its pitch
//   through the track's own instrument comes through (a gain at unity, a delay, the MIDI effect that
//           keeps the channel, the host checker that only watches)
//   silent  by design: the sample-accurate gain starts at gain 0 (its README says so)
const CLASSES = [
  // An OpenGL editor first: the GL driver's libraries it brings stay in memory for good, and from then
  // on the synth's module alone holds the font libraries of its toolkit.
  { bundle: 'd_parameters.vst3', name: 'Parameters', heard: 'through' },
  { bundle: 'note-expression-synth.vst3', name: 'Note Expression Synth With UI', heard: 'pitch' },
  { bundle: 'note-expression-synth.vst3', name: 'Note Expression Synth', heard: 'pitch' },
  { bundle: 'again.vst3', name: 'AGain VST3', heard: 'through' },
  { bundle: 'again.vst3', name: 'AGain SideChain VST3', heard: 'through' },
  { bundle: 'again-sample-accurate.vst3', name: 'AGain Sample Accurate', heard: 'silent' },
  { bundle: 'again-sample-accurate.vst3', name: 'Advanced Tutorial', heard: 'through' },
  { bundle: 'adelay.vst3', name: 'ADelay', heard: 'through' },
  { bundle: 'host-checker.vst3', name: 'VST3 Host Checker', heard: 'through' },
  { bundle: 'd_info.vst3', name: 'Info', heard: 'through' },
  { bundle: 'd_states.vst3', name: 'States', heard: 'through' },
  { bundle: 'd_sendNote.vst3', name: 'SendNote', heard: 'pitch' },
  { bundle: 'd_midiThrough.vst3', name: 'MidiThrough', heard: 'through' },
];
const bundles = readdirSync(REAL_PLUGINS).filter((n) => n.endsWith('.vst3')).sort();
assert.deepEqual([...new Set(CLASSES.map((c) => c.bundle))].sort(), bundles, 'the list names every bundle of the folder');

const { profile, wav } = recordingDriverProfile('plugin bundles e2e', 'Sim Bundles', { VELMOR_ENGINE_MODE: 'auto' });
const real = join(profile.root, 'real-plugins');
for (const name of bundles) cpSync(join(REAL_PLUGINS, name), join(real, name), { recursive: true });
const config = privateFolder(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'));
writeFileSync(join(config, 'user-settings.json'), JSON.stringify({ settings: { v: 2, plugins: { scanDirectories: [real] }, library: {} } }), { mode: 0o600 });

const recordedFrames = () => readWav(wav, Number.MAX_SAFE_INTEGER).frames;
const recordedMs = (r) => (r.samples.length / r.sampleRate) * 1000;
const bodyHas = (page, text) => page.evaluate((t) => document.body.innerText.includes(t), text);
const playingNow = (page) => page.evaluate(() => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause');
const sameClass = (a, b) => String(a).toUpperCase() === String(b).toUpperCase();

// The first note of the first track, as the score view holds it.
const firstNoteHz = (page) => page.evaluate(() => {
  const track = document.querySelector('[data-score-host]').at.score.tracks[0];
  for (const bar of track.staves[0].bars) for (const voice of bar.voices) for (const beat of voice.beats) {
    if (beat.notes.length > 0) return 440 * 2 ** ((beat.notes[0].realValue - 69) / 12);
  }
  return null;
});

// The strongest pitch within eleven semitones of `hz` (an octave either side left out), in cents from it.
function strongestCentsNear(recording, atMs, lengthMs, hz) {
  let best = { cents: 0, magnitude: -1 };
  for (let cents = -1100; cents <= 1100; cents += 5) {
    const magnitude = magnitudeAt(recording, atMs, lengthMs, hz * 2 ** (cents / 1200));
    if (magnitude > best.magnitude) best = { cents, magnitude };
  }
  return best;
}

// Where the recording first holds sound: the first 5 ms whose level is above 0.003 (a low note of a
// soft synth has too little attack for an onset search). Null while it holds none.
function firstSoundMs(recording) {
  const step = (recording.sampleRate * 5) / 1000;
  for (let at = 0; at + step <= recording.samples.length; at += step) {
    let sum = 0;
    for (let i = at; i < at + step; i++) sum += recording.samples[i] ** 2;
    if (Math.sqrt(sum / step) > 0.003) return (at / recording.sampleRate) * 1000;
  }
  return null;
}

// The engine's hosted plug-ins of the real folder.
async function hosted(page) {
  const { plugins } = await commandData(page)('get_plugin_diagnostics');
  return plugins.filter((p) => p.path.startsWith(`${real}/`));
}

// Plays the score from its start until `enough` takes the recording since the Play, then stops;
// answers what `enough` answered.
async function playRecording(page, what, enough) {
  const from = recordedFrames();
  await page.click('[data-action="play-pause"]');
  await waitFor(() => playingNow(page), `${what}: playback starts`, 60000, 150);
  const heard = await waitFor(() => enough(readWav(wav, from)), what, 120000, 200);
  await page.click('[data-action="stop"]');
  await waitFor(async () => !(await playingNow(page)), `${what}: playback stops`, 60000, 150);
  return heard;
}

// How the class is heard, checked; a short description for the log.
async function expectHeard(page, c) {
  if (c.heard === 'silent') {
    // Silence says nothing unless the engine played: the class's process calls grow meanwhile.
    const [before] = await hosted(page);
    const quietMs = 3000;
    const off = await playRecording(page, `${c.name}: ${quietMs} ms recorded`, (r) => (recordedMs(r) >= quietMs ? r : null));
    const [after] = await hosted(page);
    assert.ok(after.processCalls > before.processCalls + 50, `${c.name}: the engine played through it (${before.processCalls} -> ${after.processCalls})`);
    const level = rms(off, 0, quietMs);
    assert.ok(level < 1e-4, `${c.name}: silent by design, at gain 0 (rms ${level})`);
    return `silent (rms ${level.toExponential(1)})`;
  }
  const recording = await playRecording(page, `${c.name}: the first note in the recording`, (r) => {
    const first = firstSoundMs(r);
    return first !== null && recordedMs(r) >= first + 600 ? r : null;
  });
  const first = firstSoundMs(recording);
  const level = rms(recording, first, first + 500);
  assert.ok(level > 1e-3, `${c.name}: the note sounds in the recording (rms ${level})`);
  if (c.heard !== 'pitch') return `heard (rms ${level.toFixed(4)})`;
  const hz = await firstNoteHz(page);
  const { cents } = strongestCentsNear(recording, first + 50, 400, hz);
  assert.ok(Math.abs(cents) <= 50, `${c.name}: the first note at ${hz.toFixed(1)} Hz, the strongest pitch heard ${cents} cents off`);
  return `at ${hz.toFixed(1)} Hz (${cents} cents)`;
}

const app = await launchDesktop(velmor, { profile, args: [openLink(SCORE)], deadlineMs: 25 * 60 * 1000 });
const page = app.main;
try {
  await firstTrackShown(page, 60000);
  if ((await page.$$('[data-panel="trackListPanel"] [data-track-index]')).length > 1) {
    await page.click('[data-panel="trackListPanel"] [data-track-index="0"] [data-action="solo"]');
  }

  // The scan from the dialog lists every audio class of the folder, and no other.
  await openDialogFromChain(page);
  await page.click('[data-dialog="vst"] [data-action="scan"]');
  await toastShown(page, 'VST scan completed', 240000);
  await waitFor(async () => !(await bodyHas(page, 'VST scan completed')), 'the toast goes', 60000, 150);
  const listed = (await dialogRows(page)).filter((r) => r.path.startsWith(`${real}/`));
  assert.deepEqual(listed.map((r) => `${r.path.slice(real.length + 1)} ${r.name}`).sort(),
    CLASSES.map((c) => `${c.bundle} ${c.name}`).sort(), 'a row per audio class of every bundle');
  await page.screenshot({ path: join(shots, 'plugin-bundles-dialog.png') });
  await closeDialog(page);

  for (const c of CLASSES) {
    const path = join(real, c.bundle);
    await openDialogFromChain(page);
    const row = await findRow(page, c.name, path);
    await addRow(page, row);
    await waitFor(async () => {
      const chain = await chainRows(page);
      return chain.length === 1 && chain[0].path === path && sameClass(chain[0].classId, row.classId);
    }, `${c.name}: the chain lists the class`, 60000, 150);
    const [plugin, ...others] = await hosted(page);
    assert.ok(plugin && others.length === 0 && sameClass(plugin.classId, row.classId) && plugin.path === path,
      `${c.name}: the engine hosts that class alone: ${JSON.stringify(await hosted(page))}`);
    const heard = await expectHeard(page, c);
    console.log(`plugin bundles e2e: ${c.bundle} "${c.name}" ${heard}`);

    await page.click(`${chainEntry(row)} [data-action="plugin-remove"]`);
    await waitFor(async () => (await chainRows(page)).length === 0, `${c.name}: the remove button takes it off the chain`, 60000, 150);
    await waitFor(async () => (await hosted(page)).length === 0, `${c.name}: the engine hosts it no more`, 60000, 150);
  }
  console.log('plugin bundles e2e: ok');
} catch (e) {
  await page.screenshot({ path: join(shots, 'plugin-bundles-failure.png') }).catch(() => {});
  throw e;
} finally {
  await app.close();
}
process.exit(0);
