// End to end: System audio's devices on Settings > Audio Settings…. ALSA gets a configuration of
// the run's own: a silent default (the web view's own sound goes there) and two playback devices
// that each record what they play, so the file that grows tells which device the engine plays on.
// Choosing a device by name moves the sound there and stores it; the next start sends it again;
// a stored device that is gone plays on the default, and the page says so.
// Usage: node audio-devices.e2e.mjs <velmor executable> [screenshot folder]
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { chooseMenuItem, desktopProfile, jsonLines, launchDesktop, openLink, privateFolder, until } from './support.mjs';

const [velmor, shots = 'audio-devices-screenshots'] = process.argv.slice(2);
if (!velmor) throw new Error('usage: audio-devices.e2e.mjs <velmor> [screenshot folder]');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
if (!existsSync(scores)) {
  console.log(`audio devices e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });

const profile = desktopProfile('audio devices e2e');
const work = privateFolder(join(profile.root, 'work'));
const wavOf = (name) => join(work, `${name}.wav`);
const sizeOf = (path) => (existsSync(path) ? statSync(path).size : 0);
// Playback into a WAV through ALSA's file plug-in over its null device; capture reads zeros.
const recording = (name) => `{ type asym playback.pcm { type plug slave { pcm { type file slave.pcm { type null } `
  + `file "${wavOf(name)}" format "wav" } format S32_LE } } capture.pcm { type file slave.pcm { type null } `
  + `file "/dev/null" infile "/dev/zero" format "raw" } }`;
const silent = '{ type asym playback.pcm { type null } capture.pcm { type file slave.pcm { type null } '
  + 'file "/dev/null" infile "/dev/zero" format "raw" } }';
const asound = join(work, 'asound.conf');
const alsaDevices = (...names) => writeFileSync(asound,
  [`pcm.!default ${silent}`, ...names.map((n) => `pcm.${n} ${recording(n)}`)].join('\n') + '\n');
alsaDevices('deskA', 'deskB');
Object.assign(profile.env, {
  ALSA_CONFIG_PATH: asound,
  JACK_DEFAULT_SERVER: `velmor-no-server-${process.pid}`,
  // ALSA's null device makes its probing slow on a loaded machine; no device here blocks for good.
  VELMOR_DEVICE_OPEN_WAIT_MS: '60000',
});
const score = join(scores, 'guitarpro7', 'notes.gp');
const config = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app');
const storedDevice = () => JSON.parse(readFileSync(join(config, 'audio-config.json'), 'utf8')).settings.device;
const applied = () => jsonLines(join(profile.logs, 'desktop_IPC.jsonl'))
  .filter((e) => e.event === 'engine.request.prepare' && e.command === 'engine.apply_driver_config')
  .map((e) => e.payload.payload);
const frontendLog = () => jsonLines(join(profile.logs, 'frontend_prod_logs.jsonl'));
// A few blocks of sound past the file's header.
const grows = (name, from) => until(`${name} records`, () => sizeOf(wavOf(name)) > from + 65536, 180000);

async function audioPage(main) {
  await chooseMenuItem(main, 'Settings', 'Audio Settings…');
  await main.waitForSelector('[data-preferences-page="audioMidi"]', { timeout: 120000 });
  await main.waitForSelector('[data-audio-field="outputDevice"]', { timeout: 180000 });
}
const trigger = (field) => `[data-audio-field="${field}"] [role="combobox"]`;
const shownIn = (main, field) => main.$eval(trigger(field), (t) => t.textContent.trim());
// Opens a field's list as a user would; answers its labels. The list before (closed with Escape)
// may still be going and take the click: the click is made once no list is open, and again when it
// opened none.
async function openList(main, field) {
  await main.waitForFunction((sel) => {
    const t = document.querySelector(sel);
    return t && !t.disabled && !t.hasAttribute('data-disabled');
  }, { timeout: 120000 }, trigger(field));
  for (let attempt = 0; ; attempt++) {
    await main.waitForFunction(() => !document.querySelector('[role="listbox"]'), { timeout: 120000 });
    await main.click(trigger(field));
    const opened = await main.waitForFunction(() => document.querySelectorAll('[role="option"]').length > 0,
      { timeout: attempt < 5 ? 15000 : 120000 }).then(() => true, () => false);
    if (opened) break;
    if (attempt >= 5) assert.fail(`the ${field} list opens`);
  }
  return main.evaluate(() => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent.trim()));
}

// Picks the option with this label from a field's list (answers the labels), or with none only
// answers them. The list is opened again when the choice is not in it yet (the devices' details
// still on their way) or it was drawn anew under the click.
async function select(main, field, label) {
  let labels = await openList(main, field);
  if (label === undefined) {
    await main.keyboard.press('Escape');
    return labels;
  }
  for (let attempt = 0; attempt < 8; attempt++) {
    if (attempt > 0) labels = await openList(main, field);
    const option = await main.waitForFunction((wanted) => [...document.querySelectorAll('[role="option"]')]
      .find((o) => o.textContent.trim() === wanted), { timeout: 15000 }, label).catch(() => null);
    if (option) {
      try {
        await option.asElement().click();
        return labels;
      } catch (error) {
        if (!/detached|not clickable|no longer/i.test(String(error?.message))) throw error;
      }
    }
    if (await main.$('[role="listbox"]')) await main.keyboard.press('Escape');
  }
  assert.fail(`"${label}" among the ${field} choices (${labels.join(', ')})`);
}

// First start: nothing stored, so the boot opens the first driver, System audio, on the default device.
let app = await launchDesktop(velmor, { profile, args: [openLink(score)], deadlineMs: 12 * 60 * 1000 });
await audioPage(app.main);
assert.equal(await shownIn(app.main, 'audioDriver'), 'System audio');
assert.equal(await shownIn(app.main, 'outputDevice'), 'System default');
const outputs = await select(app.main, 'outputDevice');
for (const name of ['System default', 'default', 'deskA', 'deskB']) assert.ok(outputs.includes(name), `${name} in ${outputs}`);
assert.ok((await select(app.main, 'inputDevice')).includes('default'));
assert.equal(sizeOf(wavOf('deskB')), 0, 'nothing plays on deskB before it is chosen');

// Output device deskB: the engine is given it by name, it plays there, and the choice is stored.
const before = applied().length;
await select(app.main, 'outputDevice', 'deskB');
await grows('deskB', 0);
await until('deskB is stored', () => storedDevice()?.outputDevice === 'deskB');
assert.equal(storedDevice().driverName, 'System audio');
assert.deepEqual(applied().slice(before).map((p) => [p.outputDevice, p.inputDevice]), [['deskB', '']]);
assert.equal(await shownIn(app.main, 'outputDevice'), 'deskB');
assert.ok((await shownIn(app.main, 'audioOutput')).includes('deskB'), 'the output channels are deskB\'s');
assert.equal(sizeOf(wavOf('deskA')), 0, 'deskA stays silent');
await app.main.screenshot({ path: join(shots, 'audio-devices-chosen.png') });
await app.close();

// Second start: the stored device is sent again and plays.
const deskB = sizeOf(wavOf('deskB'));
app = await launchDesktop(velmor, { profile, args: [openLink(score)] });
await until('the boot sends the stored device', () => applied().some((p, i) => i >= before + 1 && p.outputDevice === 'deskB'), 180000);
await grows('deskB', deskB);
await app.close();

// Third start without deskB in ALSA: the default plays, the frontend log and the page say why, and
// the stored choice stays until another is made.
alsaDevices('deskA');
app = await launchDesktop(velmor, { profile, args: [openLink(score)] });
const note = 'no output device is named "deskB": the default output device "default" plays instead';
await until('the fallback is logged', () => frontendLog().some((l) => l.message === 'audio device fallback' && l.payload[1] === note), 180000);
await audioPage(app.main);
await app.main.waitForFunction((wanted) => [...document.querySelectorAll('[data-audio-note]')]
  .some((n) => n.textContent.includes(wanted)), { timeout: 120000 }, note);
assert.equal(await shownIn(app.main, 'outputDevice'), 'deskB (not found)');
assert.equal(storedDevice().outputDevice, 'deskB');
await app.main.screenshot({ path: join(shots, 'audio-devices-missing.png') });
await select(app.main, 'outputDevice', 'deskA');
await grows('deskA', 0);
await until('deskA is stored', () => storedDevice()?.outputDevice === 'deskA');
await app.main.waitForFunction(() => document.querySelectorAll('[data-audio-note]').length === 0, { timeout: 120000 });
await app.close();
console.log('audio devices e2e: passed');
