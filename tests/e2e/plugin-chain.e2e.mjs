// End to end: a track's plug-in chain in the real velmor under Xvfb, with the real engine on a
// simulated driver and the real scanner. The chain's add button opens the plug-in dialog, whose
// scan finds the test bundles of the folder named in the user settings; the rows come back after
// a restart from the stored results; a paged list of generated entries scrolls and searches in
// the web view itself; the test instrument goes onto the track with its editor window on the X
// display and its sine in the engine's recording, also after a rename, is powered off and removed
// again; the test effect on the live input halves the driver's input sine; a crashing bundle's
// folder makes the scan fail.
// A third start adds the plug-ins built by their makers' toolkits (VSTGUI, DPF) from the dialog,
// each showing its editor drawn, not black (skipped when ../shared/testdata/plugins is absent).
// Usage: node plugin-chain.e2e.mjs <velmor executable> <test bundle folder> <screenshot folder>
// <velmor_editor_look>. Skips (exit 77) without the score.
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { launchDesktop, openLink, privateFolder, recordingDriverProfile, toastShown, waitFor as pollFor } from './support.mjs';
import { magnitudeAt, onsets, rms, sineWav } from './playback/soundAnalysis.mjs';
import { readWav } from './playback/recordedWav.mjs';
import { firstTrackShown } from './support/trackList.mjs';
import { addRow, chainEntry, chainRows, closeDialog, dialogRows as dialogEntries, openDialogFromChain, search } from './support/pluginDialog.mjs';

const [velmor, bundles, shots, editorLook] = process.argv.slice(2);
if (!velmor || !bundles || !shots || !editorLook) {
  throw new Error('usage: plugin-chain.e2e.mjs <velmor> <test bundle folder> <screenshot folder> <velmor_editor_look>');
}
const REAL_PLUGINS = resolve(new URL('../../../shared/testdata/plugins', import.meta.url).pathname);
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro5/repeat-close.gp5', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log(`plugin chain e2e: skipped, the test score is not at ${SCORE}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });

const { profile, wav } = recordingDriverProfile('plugin chain e2e', 'Sim Chain', { VELMOR_ENGINE_MODE: 'auto' });
const good = join(profile.root, 'plugins');
const crashing = join(profile.root, 'crashing');
// The instrument with two audio classes, an effect, and the instrument with an editor.
for (const name of ['SineTwoClasses', 'GainHalf', 'SineViewFixed']) cpSync(join(bundles, `${name}.vst3`), join(good, `${name}.vst3`), { recursive: true });
cpSync(join(bundles, 'Crash.vst3'), join(crashing, 'Crash.vst3'), { recursive: true });
const config = privateFolder(join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app'));
writeFileSync(join(config, 'user-settings.json'), JSON.stringify({ settings: { v: 2, plugins: { scanDirectories: [good] }, library: {} } }), { mode: 0o600 });
// Entries a scan stored earlier: enough to page through, none of them on disk.
const GENERATED = 450;
const generated = Array.from({ length: GENERATED }, (_, i) => ({
  format: 'vst3', identifier: `GEN${i}`, name: `Generated ${String(i).padStart(3, '0')}`, path: `/nowhere/Generated${i}.vst3`,
}));
writeFileSync(join(config, 'audio-config.json'), JSON.stringify({
  settings: { v: 1, device: { driverName: 'Sim Chain', inputIndex: 0, inputCount: 2, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 }, scannedPlugins: generated },
}), { mode: 0o600 });

// The module paths of the dialog's rows.
const dialogRows = async (page) => (await dialogEntries(page)).map((r) => r.path);
const bodyHas = (page, text) => page.evaluate((t) => document.body.innerText.includes(t), text);

const editorWindows = (title) => {
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).stdout;
  return tree.split('\n').filter((l) => l.includes(`"${title}"`));
};
// How the editor window with the title looks on the display: whether the plug-in's own window in it
// is viewable and how many colours it shows.
const editorLookOf = (title) => JSON.parse(spawnSync(editorLook, [title], { encoding: 'utf8' }).stdout);


const playingNow = (page) => page.evaluate(() => document.querySelector('[data-action="play-pause"]')?.getAttribute('aria-label') === 'Pause');
const recordedMs = (recording) => (recording.samples.length / recording.sampleRate) * 1000;
const recordedFrames = () => readWav(wav, Number.MAX_SAFE_INTEGER).frames;
// How long after each Play the recording held the first note.
const firstNoteDelays = [];
// What the page said of the engine at each Play: whether it took the engine or left it out.
const engineChoices = [];
const noteEngineChoices = (page) => page.on('console', (m) => {
  if (/\[engineChannelSetup\] engine (engaged|not needed)/.test(m.text())) engineChoices.push(m.text());
});

// Plays the score from its start while `enough` does not take what the engine sent out since the
// Play (the recording grows all the while the engine runs), then stops; answers what `enough`
// answered. The recording is looked at once `started` holds: by default once the page plays.
async function playRecording(page, what, enough, started = () => playingNow(page)) {
  const from = recordedFrames();
  await page.click('[data-action="play-pause"]');
  await waitFor(started, 'playback starts');
  const heard = await waitFor(() => enough(readWav(wav, from)), what, 120000, 200);
  await page.click('[data-action="stop"]');
  await waitFor(async () => !(await playingNow(page)), 'playback stops');
  return heard;
}

// Plays the score until the recording holds its first note and half a second after it.
async function playRecorded(page) {
  const recording = await playRecording(page, 'the first note in the recording', (r) => {
    const first = onsets(r)[0];
    return first !== undefined && recordedMs(r) >= first + 500 ? r : null;
  });
  firstNoteDelays.push(onsets(recording)[0]);
  return recording;
}

// The strongest pitch near `hz` (within half a semitone, in cents) and how much the octave above holds.
function pitchNear(recording, atMs, lengthMs, hz) {
  let best = { cents: 0, magnitude: -1 };
  for (let cents = -50; cents <= 50; cents += 1) {
    const magnitude = magnitudeAt(recording, atMs, lengthMs, hz * 2 ** (cents / 1200));
    if (magnitude > best.magnitude) best = { cents, magnitude };
  }
  return { ...best, octaveRatio: magnitudeAt(recording, atMs, lengthMs, 2 * hz) / Math.max(best.magnitude, 1e-12) };
}

// The first note of the first track, as the score view holds it.
const firstNoteHz = (page) => page.evaluate(() => {
  const track = document.querySelector('[data-score-host]').at.score.tracks[0];
  for (const bar of track.staves[0].bars) for (const voice of bar.voices) for (const beat of voice.beats) {
    if (beat.notes.length > 0) return 440 * 2 ** ((beat.notes[0].realValue - 69) / 12);
  }
  return null;
});

// The recording's first note as a pure sine at the note's pitch (5 cents), or else what it held.
async function expectSine(page, recording, what) {
  const hz = await firstNoteHz(page);
  const first = onsets(recording)[0];
  assert.ok(first !== undefined, `${what}: the recording holds sound`);
  const heard = pitchNear(recording, first + 30, 150, hz);
  assert.ok(Math.abs(heard.cents) <= 5, `${what}: the first note at ${hz.toFixed(1)} Hz, heard ${heard.cents} cents off`);
  assert.ok(heard.octaveRatio < 0.05, `${what}: a sine has no octave above (${heard.octaveRatio.toFixed(3)})`);
  return heard;
}

// The 440 Hz magnitude over the recording's last half second, once it is the same as over the half
// second before and `accepted` takes it: a level that holds still, not one caught in a change.
async function steadyInputLevel(what, accepted) {
  let levels = [];
  return waitFor(() => {
    const recording = readWav(wav, Math.max(0, recordedFrames() - 60000));
    const ms = recordedMs(recording);
    levels = [magnitudeAt(recording, ms - 1100, 500, 440), magnitudeAt(recording, ms - 600, 500, 440)];
    const [before, now] = levels;
    return Math.abs(now - before) <= 0.01 * Math.max(now, before) && accepted(now) ? now : null;
  }, what, 120000, 200).catch((e) => assert.fail(`${e.message} (the last two levels ${levels.map((l) => l.toFixed(2))})`));
}

function waitFor(test, what, ms = 60000, every = 150) {
  return pollFor(test, what, ms, every);
}

async function start() {
  const app = await launchDesktop(velmor, { profile, args: [openLink(SCORE)], deadlineMs: 20 * 60 * 1000 });
  const page = app.main;
  await firstTrackShown(page);
  return { app, page };
}

const failure = async (page, name, e) => {
  await page.screenshot({ path: join(shots, `${name}-failure.png`) }).catch(() => {});
  throw e;
};

// First start: scan from the dialog, then page and search, then the instrument on the track.
{
  const { app, page } = await start();
  noteEngineChoices(page);
  try {
    await openDialogFromChain(page);
    await search(page, 'Sine');
    assert.deepEqual(await dialogRows(page), [], 'nothing of the folder is known before the scan');
    await search(page, '');
    // A scan of three bundles may end within a frame: an observer notes the busy state's coming.
    await page.evaluate(() => {
      window.__sawScanBusy = false;
      const seen = () => document.querySelector('[data-dialog="vst"] [role="status"][data-state="scanning"]');
      new MutationObserver(() => { if (seen()) window.__sawScanBusy = true; }).observe(document.body, { childList: true, subtree: true });
    });
    await page.click('[data-dialog="vst"] [data-action="scan"]');
    await page.screenshot({ path: join(shots, 'plugin-dialog-scanning.png') });
    await toastShown(page, 'VST scan completed', 120000);
    await waitFor(async () => !(await bodyHas(page, 'VST scan completed')), 'the toast goes');
    assert.equal(await page.evaluate(() => window.__sawScanBusy), true, 'the dialog showed its busy state while scanning');
    await search(page, 'velmor');
    const rows = await dialogRows(page);
    assert.deepEqual(rows.filter((p) => p.endsWith('SineTwoClasses.vst3')).length, 2, `a row per class of the two-class instrument: ${rows}`);
    assert.deepEqual(rows.filter((p) => p.endsWith('GainHalf.vst3')).length, 1, `one row for the effect: ${rows}`);
    await page.screenshot({ path: join(shots, 'plugin-dialog-scanned.png') });

    // Pages of 200 behind the sentinel, in the web view's own IntersectionObserver.
    await search(page, 'generated');
    const count = () => page.$$eval('[data-dialog="vst"] [data-plugin-row]', (r) => r.length);
    assert.equal(await count(), 200);
    for (const expected of [400, GENERATED]) {
      await page.$eval('[data-dialog="vst"] [data-plugin-sentinel]', (s) => s.scrollIntoView());
      await waitFor(async () => (await count()) === expected, `the list grows to ${expected}`);
    }
    assert.equal(await page.$('[data-dialog="vst"] [data-plugin-sentinel]'), null, 'no sentinel once all rows show');
    await search(page, ' generated');
    assert.equal(await count(), 0, 'a leading blank matches only names that hold it');
    await search(page, 'GENERATED 1');
    assert.equal(await count(), 100, 'the search ignores letter case');
    await search(page, 'g');
    assert.equal(await count(), 200, 'a new search shows the first page again');

    // The instrument with an editor goes onto the first track.
    await search(page, 'velmor');
    const sineView = (await dialogRows(page)).find((p) => p.endsWith('SineViewFixed.vst3'));
    assert.ok(sineView, 'the instrument with an editor is listed');
    await addRow(page, { path: sineView });
    await waitFor(async () => (await chainRows(page)).some((r) => r.path === sineView && r.enabled === 'true'), 'the chain lists the instrument enabled');
    const title = await page.$eval(`[data-plugin-chain="track-0"] [data-plugin-path="${sineView}"] [data-action="plugin-open"]`, (b) => b.textContent);
    await waitFor(() => editorWindows(title).length > 0, `the editor window "${title}" is on the display`);
    await page.screenshot({ path: join(shots, 'plugin-chain-instrument.png') });

    // The score plays through the engine now, the first track on the plug-in alone.
    const solo = await page.$('[data-panel="trackListPanel"] [data-track-index="0"] [data-action="solo"]');
    if ((await page.$$('[data-panel="trackListPanel"] [data-track-index]')).length > 1) await solo.click();
    await expectSine(page, await playRecorded(page), 'the plug-in plays the track');
    // A rename rebuilds the score and its channels; the new channel gets the plug-in again.
    const nameBox = await page.evaluate(() => {
      const row = document.querySelector('[data-panel="trackListPanel"] [data-track-index="0"]');
      const span = [...row.querySelectorAll('span')].find((el) => el.textContent === row.dataset.trackName && el.children.length === 0);
      const box = span?.getBoundingClientRect();
      return box ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : null;
    });
    assert.ok(nameBox, 'the first row shows its name');
    await page.mouse.click(nameBox.x, nameBox.y, { clickCount: 2 });
    const nameInput = await page.waitForSelector('[data-panel="trackListPanel"] [data-track-index="0"] input', { timeout: 180000 });
    await nameInput.click({ clickCount: 3 });
    await page.keyboard.type('Sine Lead');
    await page.keyboard.press('Enter');
    await waitFor(() => page.evaluate(() => document.querySelector('[data-score-host]').at.score.tracks[0].name === 'Sine Lead'), 'the track is renamed');
    await expectSine(page, await playRecorded(page), 'after the rename the plug-in still plays the track');

    // Power off, then remove: the chain follows each successful command.
    await page.click(`[data-plugin-chain="track-0"] [data-plugin-path="${sineView}"] [data-action="plugin-power"]`);
    await waitFor(async () => (await chainRows(page)).some((r) => r.path === sineView && r.enabled === 'false'), 'the power button turns the plug-in off');
    // Powered off, no track holds an enabled plug-in: the engine plays nothing at the next Play, from
    // the page's choice of player on for three times as long as the plays before took to sound the
    // first note (two seconds at least).
    const offFrom = recordedFrames();
    const quietMs = Math.max(2000, 3 * Math.max(...firstNoteDelays));
    const choices = engineChoices.length;
    const off = await playRecording(page, `${quietMs} ms recorded`, (r) => (recordedMs(r) >= quietMs ? r : null),
      () => engineChoices.length > choices);
    assert.ok(off.frames > offFrom && rms(off, 0, quietMs) < 1e-4, `powered off, the engine sends silence (rms ${rms(off, 0, quietMs)} over ${quietMs} ms)`);
    await page.click(`[data-plugin-chain="track-0"] [data-plugin-path="${sineView}"] [data-action="plugin-remove"]`);
    await waitFor(async () => (await chainRows(page)).length === 0, 'the remove button takes it off the chain');
    await waitFor(() => editorWindows(title).length === 0, 'the editor window goes with the plug-in');
  } catch (e) {
    await failure(page, 'plugin-chain', e);
  } finally {
    await app.close();
  }
}

// Second start: the scanned rows come back from the stored results; the test effect on the
// live input's chain scales the driver's input sine; a crashing bundle's folder makes the next
// scan fail and keeps the rows.
{
  writeFileSync(join(profile.root, 'in.wav'), sineWav(440, 240, 48000));
  writeFileSync(profile.env.VELMOR_ASIO_DRIVERS, JSON.stringify({
    name: 'Sim Chain', inputs: 2, outputs: 2, buffer: { min: 64, max: 2048, preferred: 256, granularity: -1 },
    sampleRates: [48000], clock: 'realtime', record: wav, play: join(profile.root, 'in.wav'),
  }), { mode: 0o600 });
  writeFileSync(join(config, 'user-settings.json'), JSON.stringify({ settings: { v: 2, plugins: { scanDirectories: [good, crashing] }, library: {} } }), { mode: 0o600 });
  const { app, page } = await start();
  try {
    // The live input, unmuted, with its chain open in the track list.
    const muteButton = '[data-action="input-mute"]';
    await page.waitForSelector(muteButton, { timeout: 180000 });
    const unmuted = () => page.$eval(muteButton, (b) => b.getAttribute('aria-pressed') === 'false');
    for (let clicks = 0; !(await unmuted()); clicks++) {
      assert.ok(clicks < 3, 'the input is unmuted');
      await page.click(muteButton);
      await waitFor(unmuted, 'the mute button to show the input unmuted', 120000).catch(() => {});
    }
    await page.click('[data-action="input-source"]');
    await page.waitForSelector('[data-panel="audioInstrument"] [data-plugin-chain="input"]', { timeout: 180000 });
    // Each level is read once it holds still after the change before it took effect.
    const dry = await steadyInputLevel('the input sine in the recording', (level) => level > 20);
    await page.click('[data-plugin-chain="input"] [data-action="plugin-add"]');
    await page.waitForSelector('[data-dialog="vst"]', { timeout: 180000 });
    await search(page, 'velmor');
    const gain = (await dialogRows(page)).find((p) => p.endsWith('GainHalf.vst3'));
    await addRow(page, { path: gain, name: 'the effect onto the live input' });
    await page.waitForSelector(`[data-plugin-chain="input"] [data-plugin-path="${gain}"]`, { timeout: 180000 });
    const wet = await steadyInputLevel('the input sine through the effect', (level) => Math.abs(level - dry) > 0.1 * dry);
    await page.screenshot({ path: join(shots, 'plugin-chain-live-input.png') });
    await page.click(`[data-plugin-chain="input"] [data-plugin-path="${gain}"] [data-action="plugin-remove"]`);
    await waitFor(async () => !(await page.$(`[data-plugin-chain="input"] [data-plugin-path="${gain}"]`)), 'the effect leaves the live input');
    const back = await steadyInputLevel('the input sine without the effect', (level) => Math.abs(level - wet) > 0.1 * wet);
    console.log(`plugin chain e2e: input sine ${dry.toFixed(2)}, through the effect ${wet.toFixed(2)}, removed ${back.toFixed(2)}`);
    assert.ok(dry > 20, `the input sine is in the recording (${dry})`);
    assert.ok(Math.abs(wet / dry - 0.5) < 0.05, `the effect halves it (${wet} against ${dry})`);
    assert.ok(Math.abs(back / dry - 1) < 0.05, `removed, unity again (${back} against ${dry})`);
    await page.click('[data-action="input-source"]');

    await openDialogFromChain(page);
    await search(page, 'velmor');
    const before = await dialogRows(page);
    assert.ok(before.some((p) => p.endsWith('SineTwoClasses.vst3')) && before.some((p) => p.endsWith('GainHalf.vst3')), `the rows came back: ${before}`);
    await page.click('[data-dialog="vst"] [data-action="scan"]');
    await toastShown(page, 'VST scan failed', 120000);
    // The toast may sit over the dialog's search field: a click on it would land outside the dialog.
    await waitFor(async () => !(await bodyHas(page, 'VST scan failed')), 'the toast goes');
    await search(page, 'velmor');
    assert.deepEqual(await dialogRows(page), before, 'the earlier rows stay');
    await page.screenshot({ path: join(shots, 'plugin-dialog-scan-failed.png') });
    await closeDialog(page);
  } catch (e) {
    await failure(page, 'plugin-chain-restart', e);
  } finally {
    await app.close();
  }
}
// Third start: the plug-ins of their makers' toolkits, each added from the dialog onto the first
// track, open their editors drawn (their own window in the editor host mapped, more than one colour).
if (!existsSync(REAL_PLUGINS)) {
  console.log(`plugin chain e2e: the real plug-ins are not at ${REAL_PLUGINS}, their editors are not tried`);
} else {
  const real = join(profile.root, 'real-plugins');
  const withEditors = ['again.vst3', 'note-expression-synth.vst3', 'host-checker.vst3', 'd_parameters.vst3', 'd_info.vst3',
    'd_states.vst3', 'd_sendNote.vst3'];
  for (const name of withEditors) cpSync(join(REAL_PLUGINS, name), join(real, name), { recursive: true });
  writeFileSync(join(config, 'user-settings.json'), JSON.stringify({ settings: { v: 2, plugins: { scanDirectories: [real] }, library: {} } }), { mode: 0o600 });
  // No generated entries this time: the few rows of the scan fit on the dialog's first page.
  writeFileSync(join(config, 'audio-config.json'), JSON.stringify({
    settings: { v: 1, device: { driverName: 'Sim Chain', inputIndex: 0, inputCount: 2, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 }, scannedPlugins: [] },
  }), { mode: 0o600 });
  const { app, page } = await start();
  try {
    await openDialogFromChain(page);
    await page.click('[data-dialog="vst"] [data-action="scan"]');
    await toastShown(page, 'VST scan completed', 240000);
    await waitFor(async () => !(await bodyHas(page, 'VST scan completed')), 'the toast goes');
    await closeDialog(page);
    // Of a module with several classes, the one with the editor: the synth's plain class has none.
    const classWithEditor = { 'note-expression-synth.vst3': 'Note Expression Synth With UI' };
    for (const name of withEditors) {
      await openDialogFromChain(page);
      await search(page, '');
      const rows = (await dialogEntries(page)).filter((r) => r.path.endsWith(`/${name}`));
      assert.ok(rows.length > 0, `${name} is listed after the scan: ${await dialogRows(page)}`);
      const chosen = rows.find((r) => !classWithEditor[name] || r.name === classWithEditor[name]);
      assert.ok(chosen, `${name}: the row ${classWithEditor[name] ?? ''} is listed`);
      await addRow(page, { ...chosen, name });
      const open = `${chainEntry(chosen)} [data-action="plugin-open"]`;
      await page.waitForSelector(open, { timeout: 180000 });
      const title = await page.$eval(open, (b) => b.textContent);
      await waitFor(() => editorWindows(title).length > 0, `${name}: the editor window "${title}" is on the display`, 120000);
      let look = null;
      await waitFor(() => {
        look = editorLookOf(title);
        return look.pluginWindowViewable && look.colours > 1;
      }, `${name}: the editor is drawn`, 120000, 250).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(look)}`));
      console.log(`plugin chain e2e: ${name} editor drawn in ${look.colours} colours`);
      await page.click(`${chainEntry(chosen)} [data-action="plugin-remove"]`);
      await waitFor(async () => (await chainRows(page)).length === 0, `${name}: the remove button takes it off the chain`);
      await waitFor(() => editorWindows(title).length === 0, `${name}: the editor window goes with the plug-in`);
    }
  } catch (e) {
    await failure(page, 'plugin-chain-real', e);
  } finally {
    await app.close();
  }
}
process.exit(0);
