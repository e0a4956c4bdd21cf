// End to end: the main window's shell in the real velmor and engine under Xvfb, driven by the
// pointer and the keyboard. A launch link opens a score; File > Open… opens a second one through
// the desktop's file dialog; Save As… writes it to a new file, which Open Recent brings back with
// the same tracks and bars once its tab is closed; Ctrl+Alt+S saves, Ctrl+S inside a dialog does
// not. Settings > Audio Settings… lists the engine's drivers; choosing another simulated driver
// sends the driver alone, moves the sound to it and stores it; a new buffer size keeps the rest; a
// driver that fails to open shows the error and changes no file.
// Usage: node shell.e2e.mjs <velmor executable> <screenshot folder>
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, jsonLines, launchDesktop, openLink, privateFolder, sleep } from './support.mjs';

const [velmor, shots = 'shell-screenshots'] = process.argv.slice(2);
if (!velmor) throw new Error('usage: shell.e2e.mjs <velmor> [screenshot folder]');
const scores = resolve(new URL('../../../shared/testdata/scores', import.meta.url).pathname);
if (!existsSync(scores)) {
  console.log(`shell e2e: skipped, the test scores are not at ${scores}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });

// Three simulated drivers after JACK and System audio: two that play (each recording what it
// plays), one that fails to open.
const profile = desktopProfile('shell e2e');
const work = privateFolder(join(profile.root, 'work'));
const fixture = (name, extra = {}) => {
  const file = join(work, `${name.replace(/\W+/g, '-')}.json`);
  writeFileSync(file, JSON.stringify({
    name, inputs: 2, outputs: 2, buffer: { min: 64, max: 2048, preferred: 256, granularity: -1 },
    sampleRates: [44100, 48000], clock: 'realtime', record: join(work, `${name.replace(/\W+/g, '-')}.wav`), ...extra,
  }), { mode: 0o600 });
  return file;
};
const simA = fixture('Sim A');
const simB = fixture('Sim B');
const broken = fixture('Sim Broken', { failAtCall: 1 });
profile.env.VELMOR_ASIO_DRIVERS = [simA, simB, broken].join(':');
const wavOf = (name) => join(work, `${name.replace(/\W+/g, '-')}.wav`);
const sizeOf = (path) => (existsSync(path) ? statSync(path).size : 0);

const song = join(work, 'full-song.gp5');
copyFileSync(join(scores, 'audio', 'full-song.gp5'), song);
const notes = join(scores, 'guitarpro7', 'notes.gp');
const savedAs = join(work, 'notes-copy.gp');
const config = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app');
const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

const app = await launchDesktop(velmor, { profile, args: [openLink(song)], deadlineMs: 5 * 60 * 1000 });
const { main } = app;
const shot = (name) => main.screenshot({ path: join(shots, name) });

const state = () => main.evaluate(() => window.velmorScore.state());
async function drawnTab(label, timeout = 30000) {
  await main.waitForFunction(() => !!window.velmorScore, { timeout });
  await main.waitForFunction((wanted) => {
    const s = window.velmorScore.state();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    return tab?.label === wanted && !s.failureShown && s.drawnSystems > 0 && window.velmorScore.renderedTabId === s.activeTabId;
  }, { timeout, polling: 50 }, label).catch(async (e) => {
    await shot(`shell-failed-${label}.png`);
    throw new Error(`${label} not drawn: ${JSON.stringify({ ...(await state()), renderedTabId: await main.evaluate(() => window.velmorScore.renderedTabId) })}`, { cause: e });
  });
  return state();
}
const toastShown = (text, timeout = 10000) => main.waitForFunction(
  (wanted) => [...document.querySelectorAll('[data-toast], [role="status"], li')].some((el) => el.textContent.includes(wanted)),
  { timeout }, text);

// The launch link's score is drawn under the menu bar.
await drawnTab('full-song', 60000);
await main.waitForSelector('[data-velmor-menu-bar-trigger]');
await shot('shell-launched.png');

// File > Open… through the desktop's dialog: a second tab.
await chooseMenuItem(main, 'File', 'Open…');
await answerFileDialog(notes, { title: 'Open' });
const opened = await drawnTab('notes');
assert.equal(opened.tabs.length, 2);
const counts = opened.counts;
await toastShown('File imported successfully');

// Save As… a new path, close the tab, and Open Recent brings the same tracks and bars back.
await chooseMenuItem(main, 'File', 'Save As…');
await answerFileDialog(savedAs, { title: 'Save As' });
await main.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'notes-copy'), { timeout: 15000 });
await toastShown('File saved successfully');
assert.ok(existsSync(savedAs), 'Save As wrote the file');
await main.click('[role="group"][aria-label="notes-copy"] [aria-label="Close tab"]');
await main.waitForFunction(() => window.velmorScore.state().tabs.length === 1, { timeout: 10000 });
await chooseMenuItem(main, 'File', 'Open Recent', 'notes-copy');
const reopened = await drawnTab('notes-copy');
assert.deepEqual({ tracks: reopened.counts.tracks, masterBars: reopened.counts.masterBars }, { tracks: counts.tracks, masterBars: counts.masterBars });
await shot('shell-reopened.png');

// Ctrl+Alt+S saves the tab in place; Ctrl+S while a dialog has the focus does not.
const written = () => statSync(savedAs).mtimeMs;
let before = written();
await sleep(20);
await main.keyboard.down('Control');
await main.keyboard.down('Alt');
await main.keyboard.press('KeyS');
await main.keyboard.up('Alt');
await main.keyboard.up('Control');
await main.waitForFunction(() => true);
for (let i = 0; i < 50 && written() === before; i++) await sleep(100);
assert.notEqual(written(), before, 'Ctrl+Alt+S saved the file');

await chooseMenuItem(main, 'Settings', 'Preferences…');
await main.waitForSelector('[role="dialog"] [data-preferences-page="general"]', { timeout: 10000 });
await main.focus('[role="dialog"] button[aria-current="page"]');
before = written();
await main.keyboard.down('Control');
await main.keyboard.press('KeyS');
await main.keyboard.up('Control');
await sleep(1500);
assert.equal(written(), before, 'Ctrl+S inside a dialog saves nothing');
await main.keyboard.press('Escape');
await main.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 5000 });

// Settings > Audio Settings…: the engine's drivers.
const engineRequests = () => jsonLines(join(app.profile.logs, 'desktop_IPC.jsonl'))
  .filter((e) => e.event === 'engine.request.prepare')
  .map((e) => ({ command: e.command, payload: e.payload.payload }));
const applied = () => engineRequests().filter((r) => r.command === 'engine.apply_driver_config').map((r) => r.payload);
await chooseMenuItem(main, 'Settings', 'Audio Settings…');
await main.waitForSelector('[data-preferences-page="audioMidi"]', { timeout: 10000 });
const select = async (field, label) => {
  await main.waitForFunction((f) => {
    const trigger = document.querySelector(`[data-audio-field="${f}"] [role="combobox"]`);
    return trigger && !trigger.disabled && !trigger.hasAttribute('data-disabled');
  }, { timeout: 15000 }, field);
  await main.click(`[data-audio-field="${field}"] [role="combobox"]`);
  const options = await main.waitForFunction(() => {
    const found = [...document.querySelectorAll('[role="option"]')];
    return found.length > 0 ? found.map((o) => o.textContent.trim()) : false;
  }, { timeout: 10000 }).then((h) => h.jsonValue());
  const option = await main.waitForFunction((wanted) => [...document.querySelectorAll('[role="option"]')]
    .find((o) => o.textContent.trim() === wanted), { timeout: 5000 }, label);
  await option.asElement().click();
  return options;
};
await main.waitForFunction(() => {
  const trigger = document.querySelector('[data-audio-field="audioDriver"] [role="combobox"]');
  return trigger && !trigger.hasAttribute('data-disabled');
}, { timeout: 20000 });
await main.click('[data-audio-field="audioDriver"] [role="combobox"]');
const drivers = await main.waitForFunction(() => {
  const found = [...document.querySelectorAll('[role="option"]')];
  return found.length > 0 ? found.map((o) => o.textContent.trim()) : false;
}, { timeout: 10000 }).then((h) => h.jsonValue());
assert.deepEqual(drivers, ['System audio', 'JACK', 'Sim A', 'Sim B', 'Sim Broken']);
await main.keyboard.press('Escape');
await shot('shell-audio-page.png');

// The first simulated driver plays; choosing the second gives the engine the driver alone.
await select('audioDriver', 'Sim A');
await toastShown('Audio settings applied');
await main.waitForFunction(() => document.querySelector('[data-audio-field="audioOutput"] [role="combobox"]')?.textContent.includes('Stereo'), { timeout: 10000 });
for (let i = 0; i < 50 && sizeOf(wavOf('Sim A')) === 0; i++) await sleep(100);
const requestsBefore = applied().length;
await select('audioDriver', 'Sim B');
await main.waitForFunction(() => document.querySelector('[data-audio-field="audioOutput"] [role="combobox"]')?.textContent.includes('Stereo'), { timeout: 10000 });
assert.deepEqual(applied().slice(requestsBefore), [{ driverIndex: 3 }], 'a driver change sends the driver alone');
for (let i = 0; i < 50 && readJson(join(config, 'audio-config.json')).settings.device?.driverName !== 'Sim B'; i++) await sleep(100);
const storedB = readJson(join(config, 'audio-config.json')).settings.device;
assert.equal(storedB.driverName, 'Sim B');

// Its recording grows; the first driver's stops.
await sleep(500);
const [a0, b0] = [sizeOf(wavOf('Sim A')), sizeOf(wavOf('Sim B'))];
await sleep(1000);
const [a1, b1] = [sizeOf(wavOf('Sim A')), sizeOf(wavOf('Sim B'))];
assert.ok(b1 > b0, `the chosen driver records (${b0} -> ${b1})`);
assert.equal(a1, a0, 'the driver left behind stops');

// A new buffer size keeps input, output and rate.
const beforeBuffer = applied().length;
await select('bufferSize', '512 samples');
for (let i = 0; i < 50 && applied().length === beforeBuffer; i++) await sleep(100);
const bufferChange = applied().slice(beforeBuffer)[0];
assert.deepEqual(bufferChange, { driverIndex: 3, inputIndex: storedB.inputIndex, inputCount: storedB.inputCount, outputIndex: storedB.outputIndex,
  outputCount: storedB.outputCount, sampleRate: storedB.sampleRate, bufferSize: 512 });
for (let i = 0; i < 50 && readJson(join(config, 'audio-config.json')).settings.device.bufferSize !== 512; i++) await sleep(100);
assert.deepEqual(readJson(join(config, 'audio-config.json')).settings.device, { ...storedB, bufferSize: 512 });

// A driver that fails to open: the error, and the stored device stays as it was.
const storedText = readFileSync(join(config, 'audio-config.json'), 'utf8');
await select('audioDriver', 'Sim Broken');
await toastShown('Audio device unavailable');
await sleep(500);
assert.equal(readFileSync(join(config, 'audio-config.json'), 'utf8'), storedText, 'audio-config.json unchanged');
await shot('shell-audio-failed.png');

await app.close();
console.log('shell e2e: passed');
