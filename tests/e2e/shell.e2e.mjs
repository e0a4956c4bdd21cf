// End to end: the main window's shell in the real velmor and engine under Xvfb, driven by the
// pointer and the keyboard. A launch link opens a score; File > Open… opens a second one through
// the desktop's file dialog; Save As… writes it to a new file, which Open Recent brings back with
// the same tracks and bars once its tab is closed; Ctrl+Alt+S saves, Ctrl+S inside a dialog does
// not, Ctrl+Shift+S saves under a new name. Settings > Audio Settings… lists the engine's drivers;
// choosing another simulated driver sends the driver alone, moves the sound to it and stores it; a
// new buffer size keeps the rest; a driver that fails to open shows the error and changes no file.
// Usage: node shell.e2e.mjs <velmor executable> <screenshot folder>
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, utimesSync, watch, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { answerFileDialog, chooseMenuItem, desktopProfile, jsonLines, launchDesktop, openLink, privateFolder, sleep, until } from './support.mjs';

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

const app = await launchDesktop(velmor, { profile, args: [openLink(song)], deadlineMs: 13 * 60 * 1000 });
const { main } = app;
const shot = (name) => main.screenshot({ path: join(shots, name) });

const state = () => main.evaluate(() => window.velmorScore.state());
async function drawnTab(label, timeout = 180000) {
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
// A toast is up for a few seconds only: every one that appears is noted, however briefly.
const toastShown = (text, timeout = 30000) => main.waitForFunction(
  (wanted) => window.toastsSeen.some((t) => t.includes(wanted)), { timeout }, text);

// The launch link's score is drawn under the menu bar.
await drawnTab('full-song');
await main.evaluate(() => {
  window.toastsSeen = [];
  const selector = '[data-toast], [role="status"], li';
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType !== 1) continue;
      for (const el of [n, ...n.querySelectorAll(selector)]) if (el.matches(selector)) window.toastsSeen.push(el.textContent);
    }
  }).observe(document.body, { childList: true, subtree: true });
});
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
await main.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'notes-copy'), { timeout: 120000 });
await toastShown('File saved successfully');
assert.ok(existsSync(savedAs), 'Save As wrote the file');
await main.click('[role="group"][aria-label="notes-copy"] [aria-label="Close tab"]');
await main.waitForFunction(() => window.velmorScore.state().tabs.length === 1, { timeout: 120000 });
await chooseMenuItem(main, 'File', 'Open Recent', 'notes-copy');
const reopened = await drawnTab('notes-copy');
assert.deepEqual({ tracks: reopened.counts.tracks, masterBars: reopened.counts.masterBars }, { tracks: counts.tracks, masterBars: counts.masterBars });
await shot('shell-reopened.png');

// Ctrl+Alt+S saves the tab in place; Ctrl+S while a dialog has the focus does not. The file's time
// is set far back first, so that any write shows, however soon after the last one it comes.
const written = () => statSync(savedAs).mtimeMs;
const past = new Date('2001-01-01T00:00:00Z');
const unwritten = () => utimesSync(savedAs, past, past);
const ctrl = async (key, ...modifiers) => {
  for (const m of ['Control', ...modifiers]) await main.keyboard.down(m);
  await main.keyboard.press(key);
  for (const m of ['Control', ...modifiers].reverse()) await main.keyboard.up(m);
};
unwritten();
await ctrl('KeyS', 'Alt');
await until('Ctrl+Alt+S saves the file', () => written() !== past.getTime());

// A save runs one at a time and ignores save keys while under way, so the Save As dialog that
// Ctrl+Shift+S opens once the preferences are closed shows that no save from Ctrl+S is left
// running; the file's time then tells whether one was made.
await chooseMenuItem(main, 'Settings', 'Preferences…');
await main.waitForSelector('[role="dialog"] [data-preferences-page="general"]', { timeout: 120000 });
await main.focus('[role="dialog"] button[aria-current="page"]');
unwritten();
await ctrl('KeyS');
await main.keyboard.press('Escape');
await main.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 120000 });
const keysCopy = join(work, 'notes-keys.gp');
await ctrl('KeyS', 'Shift');
await answerFileDialog(keysCopy, { title: 'Save As' }).catch((e) => {
  throw new Error('Ctrl+Shift+S opened no Save As dialog: is a save from Ctrl+S still under way?', { cause: e });
});
await main.waitForFunction(() => window.velmorScore.state().tabs.some((t) => t.label === 'notes-keys'), { timeout: 120000 });
assert.ok(existsSync(keysCopy), 'Ctrl+Shift+S saved the tab under a new name');
assert.equal(written(), past.getTime(), 'Ctrl+S inside a dialog saves nothing');

// Settings > Audio Settings…: the engine's drivers.
const engineRequests = () => jsonLines(join(app.profile.logs, 'desktop_IPC.jsonl'))
  .filter((e) => e.event === 'engine.request.prepare')
  .map((e) => ({ command: e.command, payload: e.payload.payload }));
const applied = () => engineRequests().filter((r) => r.command === 'engine.apply_driver_config').map((r) => r.payload);
await chooseMenuItem(main, 'Settings', 'Audio Settings…');
await main.waitForSelector('[data-preferences-page="audioMidi"]', { timeout: 120000 });
const select = async (field, label) => {
  await main.waitForFunction((f) => {
    const trigger = document.querySelector(`[data-audio-field="${f}"] [role="combobox"]`);
    return trigger && !trigger.disabled && !trigger.hasAttribute('data-disabled');
  }, { timeout: 120000 }, field);
  await main.click(`[data-audio-field="${field}"] [role="combobox"]`);
  const options = await main.waitForFunction(() => {
    const found = [...document.querySelectorAll('[role="option"]')];
    return found.length > 0 ? found.map((o) => o.textContent.trim()) : false;
  }, { timeout: 120000 }).then((h) => h.jsonValue());
  const option = await main.waitForFunction((wanted) => [...document.querySelectorAll('[role="option"]')]
    .find((o) => o.textContent.trim() === wanted), { timeout: 120000 }, label);
  await option.asElement().click();
  return options;
};
await main.waitForFunction(() => {
  const trigger = document.querySelector('[data-audio-field="audioDriver"] [role="combobox"]');
  return trigger && !trigger.hasAttribute('data-disabled');
}, { timeout: 180000 });
await main.click('[data-audio-field="audioDriver"] [role="combobox"]');
const drivers = await main.waitForFunction(() => {
  const found = [...document.querySelectorAll('[role="option"]')];
  return found.length > 0 ? found.map((o) => o.textContent.trim()) : false;
}, { timeout: 120000 }).then((h) => h.jsonValue());
assert.deepEqual(drivers, ['System audio', 'JACK', 'Sim A', 'Sim B', 'Sim Broken']);
await main.keyboard.press('Escape');
await shot('shell-audio-page.png');

// The first simulated driver plays; choosing the second gives the engine the driver alone.
const outputShown = () => main.waitForFunction(
  () => document.querySelector('[data-audio-field="audioOutput"] [role="combobox"]')?.textContent.includes('Stereo'), { timeout: 120000 });
const storedDevice = () => readJson(join(config, 'audio-config.json')).settings.device;
// A few buffers of sound past the file's header.
const recording = (name) => sizeOf(wavOf(name)) > 4096;
await select('audioDriver', 'Sim A');
await toastShown('Audio settings applied');
await outputShown();
await until('Sim A records', () => recording('Sim A'));
const requestsBefore = applied().length;
await select('audioDriver', 'Sim B');
// The device is stored once its details have come: after the request that chose it.
const storedB = await until('audio-config.json names Sim B', () => storedDevice()?.driverName === 'Sim B' && storedDevice());
await outputShown();
assert.deepEqual(applied().slice(requestsBefore), [{ driverIndex: 3 }], 'a driver change sends the driver alone');

// Its recording grows; the first driver's stops. The engine closes its stream before it applies
// another driver, so once Sim B records, Sim A's file holds its last frame; a second more of Sim B's
// recording is the time in which a Sim A still playing would have grown too.
const second = storedB.sampleRate * 2 * 4;
const b0 = await until('the chosen driver records', () => recording('Sim B') && sizeOf(wavOf('Sim B')));
const a0 = sizeOf(wavOf('Sim A'));
await until('the chosen driver records a second more', () => sizeOf(wavOf('Sim B')) >= b0 + second);
assert.equal(sizeOf(wavOf('Sim A')), a0, 'the driver left behind stops');

// A new buffer size keeps input, output and rate.
const beforeBuffer = applied().length;
await select('bufferSize', '512 samples');
await until('the buffer size is applied', () => applied().length > beforeBuffer);
const bufferChange = applied().slice(beforeBuffer)[0];
assert.deepEqual(bufferChange, { driverIndex: 3, inputIndex: storedB.inputIndex, inputCount: storedB.inputCount, outputIndex: storedB.outputIndex,
  outputCount: storedB.outputCount, sampleRate: storedB.sampleRate, bufferSize: 512 });
await until('the buffer size is stored', () => storedDevice().bufferSize === 512);
assert.deepEqual(storedDevice(), { ...storedB, bufferSize: 512 });

// A driver that fails to open: the error, and the stored device stays as it was. Every text the
// file takes from here on is kept; Sim A chosen afterwards stores its device, and the first text
// that differs from the one before the failure must be that one.
const audioConfig = join(config, 'audio-config.json');
const storedText = readFileSync(audioConfig, 'utf8');
const texts = [storedText];
const watcher = watch(config, () => {
  try {
    const text = readFileSync(audioConfig, 'utf8');
    if (text !== texts.at(-1)) texts.push(text);
  } catch { /* between a removal and the new file */ }
});
await select('audioDriver', 'Sim Broken');
await toastShown('Audio device unavailable');
assert.equal(readFileSync(audioConfig, 'utf8'), storedText, 'audio-config.json unchanged');
await shot('shell-audio-failed.png');
await select('audioDriver', 'Sim A');
await until('audio-config.json names Sim A', () => storedDevice()?.driverName === 'Sim A');
watcher.close();
const whole = (text) => {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};
const changed = texts.filter((t) => t !== storedText && whole(t));
assert.equal(whole(changed[0]).settings.device.driverName, 'Sim A', `the failed driver wrote nothing: ${changed[0]}`);

await app.close();
console.log('shell e2e: passed');
