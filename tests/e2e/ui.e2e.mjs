// End to end: the web UI in the real velmor and engine under Xvfb. Two starts against one
// temporary profile: the first boots with nothing saved (English, dark) and writes the settings
// files normalised; the second starts with a saved language, application theme and simulated
// device, and must come up in Russian, light, on that device.
// Usage: node ui.e2e.mjs <velmor executable> <folder for screenshots>
import { mkdirSync, rmSync, writeFileSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { within, invokeIn, jsonLines, desktopProfile, launchDesktop } from './support.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: ui.e2e.mjs <velmor> <screenshot folder>');
mkdirSync(shots, { recursive: true });

// Both starts run against this one profile.
const profile = desktopProfile('ui e2e', { driver: { name: 'Sim UI', sampleRates: [44100, 48000] } });
const config = join(profile.env.XDG_CONFIG_HOME, 'com.velmor.app');
const { logs } = profile;
const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));

let app;
async function startVelmor() {
  app = await launchDesktop(velmor, { profile, deadlineMs: 540000 });
  return app.main;
}

async function stopVelmor(main) {
  await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
  await app.disconnect();
  assert.deepEqual(await within(app.exited, 60000, 'velmor to exit'), { code: 0, signal: null });
}

const windowState = async (main) => ({
  decorated: (await invokeIn(main, 'window:is_decorated', {})).value,
  resizable: (await invokeIn(main, 'window:is_resizable', {})).value,
  size: await main.evaluate(() => [window.innerWidth, window.innerHeight]),
});

async function shot(main, name) {
  const path = join(shots, name);
  await main.screenshot({ path });
  assert.ok(statSync(path).size > 1000, `${name} is written`);
}

// The engine commands the desktop sent, in order, with their payloads.
const engineRequests = () => jsonLines(join(logs, 'desktop_IPC.jsonl'))
  .filter((e) => e.event === 'engine.request.prepare')
  .map((e) => ({ command: e.command, payload: e.payload.payload }));

const defaultSettings = {
  v: 2,
  rescanOnStartup: false,
  metronomeOnByDefault: false,
  autoLoopSelectedBars: false,
  openLastProjectOnLaunch: false,
  lastProjectLaunchInProgress: false,
  confirmDeleteActions: true,
  confirmCloseUnsavedFile: true,
  cookiesEnabled: true,
  showTooltips: true,
  autoSaveEnabled: true,
  autosaveIntervalMinutes: 5,
  language: 'en',
  audio: { latencyMs: 10 },
  plugins: { scanDirectories: [], instrumentPanelPlugins: [] },
  library: { rootDirectories: [], fileLastOpened: {}, fileFavorites: {}, customTunings: [], catalogDownloads: {}, downloadsDirectory: '' },
};

// First start: nothing saved.
let main = await startVelmor();
const bootView = () => main.evaluate(() => ({
  phase: document.querySelector('[data-phase]')?.getAttribute('data-phase') ?? 'boot',
  size: [window.innerWidth, window.innerHeight],
  splash: document.documentElement.classList.contains('splashChrome'),
}));
const boot = await bootView();
if (boot.phase === 'boot') {
  // Caught while the engine still starts: the fixed, frameless boot splash.
  assert.deepEqual(boot.size, [328, 215]);
  assert.equal(boot.splash, true);
  await main.screenshot({ path: join(shots, 'ui-boot.png') });
  // Kept only when the boot was still on after the picture was taken.
  if ((await bootView()).phase !== 'boot') rmSync(join(shots, 'ui-boot.png'));
}
const state = await main.evaluate(() => window.velmorBoot);
assert.deepEqual(state, { label: 'main', kind: 'main', version: '0.1.5', language: 'en' });
await main.waitForSelector('[data-view="welcome"]', { timeout: 180000 });
await main.waitForFunction(() => window.innerWidth === 359 && window.innerHeight === 520, { timeout: 180000 });
assert.deepEqual(await windowState(main), { decorated: false, resizable: false, size: [359, 520] });
assert.deepEqual(await main.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme,
  document.querySelector('[data-action="new-score"]').textContent, document.getElementById('boot-splash')]),
['en', 'dark', 'Empty project', null]);

// Both settings files are written at the first load, with every field normalised.
assert.deepEqual(readJson(join(config, 'user-settings.json')), { settings: defaultSettings });
assert.deepEqual(readJson(join(config, 'audio-config.json')), { settings: { v: 1, device: null, scannedPlugins: [] } });

// The boot asked the engine for its drivers and, with nothing saved, opened the first one
// ("System audio") with its index alone; a driver that cannot open here (no sound device) is in the frontend log.
const first = engineRequests();
assert.equal(first[0].command, 'engine.get_drivers_info', JSON.stringify(first));
assert.deepEqual(first.find((r) => r.command === 'engine.input.set_muted')?.payload, { muted: true });
assert.deepEqual(first.find((r) => r.command === 'engine.apply_driver_config')?.payload, { driverIndex: 0 });
const frontend = jsonLines(join(logs, 'frontend_prod_logs.jsonl'));
const openFailed = frontend.some((l) => l.message === 'failed to initialize the engine audio stream');
const started = first.some((r) => r.command === 'engine.start');
assert.ok(openFailed || started, JSON.stringify({ frontend, first }));
for (const line of frontend) assert.deepEqual(Object.keys(line), ['ts', 'level', 'event', 'message', 'payload']);
await shot(main, 'ui-welcome-en.png');

// A new score opens the workspace: decorated, resizable, and as large as the screen. Xvfb has no
// window manager to carry out the maximising, so the page sizes the window to the screen itself.
await main.evaluate(() => localStorage.setItem('velmor-theme', 'light'));
await main.click('[data-action="new-score"]');
await main.waitForSelector('[data-phase="workspace"]', { timeout: 180000 });
await main.waitForFunction(() => !document.documentElement.classList.contains('splashChrome'), { timeout: 180000 });
const screen = (await invokeIn(main, 'window:primary_monitor', {})).value;
const screenSize = [screen.size.width / screen.scaleFactor, screen.size.height / screen.scaleFactor];
await main.waitForFunction((w, h) => window.innerWidth === w && window.innerHeight === h, { timeout: 180000 }, ...screenSize);
const workspace = await windowState(main);
assert.deepEqual([workspace.decorated, workspace.resizable], [true, true]);
assert.ok(screenSize[0] > 359 && screenSize[1] > 520, `the screen (${screenSize}) is larger than the welcome panel`);
// The score-area theme switch, once, in the score's footer, flips only data-tabs-theme.
await main.waitForSelector('[aria-label="Dark tab colors"]', { timeout: 180000 });
assert.equal(await main.$$eval('[aria-label="Dark tab colors"]', (found) => found.length), 1, 'one score-area theme switch');
assert.equal(await main.evaluate(() => document.documentElement.dataset.tabsTheme), 'dark');
await main.click('[aria-label="Dark tab colors"]');
await main.waitForFunction(() => document.documentElement.dataset.tabsTheme === 'light', { timeout: 180000 });
assert.equal(await main.evaluate(() => document.documentElement.dataset.theme), 'dark');
await shot(main, 'ui-workspace.png');
await stopVelmor(main);

// Second start: Russian, a damaged folder list and a saved simulated device with odd values.
const saved = readJson(join(config, 'user-settings.json'));
saved.settings.language = 'ru';
saved.settings.plugins.scanDirectories = ['  /opt/vst3 ', 7, '/opt/vst3', null, '/usr/lib/vst3'];
writeFileSync(join(config, 'user-settings.json'), JSON.stringify(saved));
writeFileSync(join(config, 'audio-config.json'), JSON.stringify({
  settings: { v: 1, device: { driverName: ' Sim UI ', inputIndex: -3, inputCount: 6, outputIndex: -2, outputCount: 8 }, scannedPlugins: [] },
}));
const before = engineRequests().length;
main = await startVelmor();
assert.deepEqual(await main.evaluate(() => window.velmorBoot), { label: 'main', kind: 'main', version: '0.1.5', language: 'ru' });
await main.waitForFunction(() => document.querySelector('[data-action="new-score"]')?.textContent === 'Пустой проект', { timeout: 180000 });
assert.deepEqual(await main.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme]), ['ru', 'light']);
const settings = readJson(join(config, 'user-settings.json')).settings;
assert.equal(settings.language, 'ru');
assert.deepEqual(settings.plugins.scanDirectories, ['/opt/vst3', '/usr/lib/vst3']);
assert.deepEqual(readJson(join(config, 'audio-config.json')).settings.device,
  { driverName: 'Sim UI', inputIndex: 0, inputCount: 2, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 });

// The saved simulated driver was found by name and opened with all its values.
const second = engineRequests().slice(before);
const drivers = second.filter((r) => r.command === 'engine.apply_driver_config');
assert.deepEqual(drivers.map((r) => r.payload), [{ driverIndex: 2, inputIndex: 0, inputCount: 2, outputIndex: 0, outputCount: 2, sampleRate: 48000, bufferSize: 256 }]);
const afterApply = second.slice(second.indexOf(drivers[0]) + 1).map((r) => r.command);
assert.deepEqual(afterApply.slice(0, 3), ['engine.open', 'engine.start', 'engine.get_driver_details'], JSON.stringify(second));
const received = jsonLines(join(logs, 'desktop_IPC.jsonl')).filter((e) => e.event === 'engine.response.received' && e.command === 'engine.start');
assert.equal(received.at(-1).level, 'info', JSON.stringify(received.at(-1)));
await shot(main, 'ui-welcome-ru.png');
await stopVelmor(main);
console.log('ui e2e: ok');
