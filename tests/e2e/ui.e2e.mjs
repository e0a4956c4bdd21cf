// End to end: the web UI in the real velmor and engine under Xvfb. Two starts against one
// temporary profile: the first boots with nothing saved (English, dark) and writes the settings
// files normalised; the second starts with a saved language, application theme and simulated
// device, and must come up in Russian, light, on that device.
// Usage: node ui.e2e.mjs <velmor executable> <folder for screenshots>
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, writeFileSync, readFileSync, statSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { freePort, within, debuggerEndpoint, pageWhere, invokeIn } from './support.mjs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: ui.e2e.mjs <velmor> <screenshot folder>');
mkdirSync(shots, { recursive: true });

const root = mkdtempSync(join(tmpdir(), 'velmor-ui-e2e-'));
const runtime = join(root, 'run');
mkdirSync(runtime, { mode: 0o700 });
chmodSync(runtime, 0o700);
const driverFile = join(root, 'sim-ui.json');
writeFileSync(driverFile, JSON.stringify({
  name: 'Sim UI', inputs: 2, outputs: 2, buffer: { min: 64, max: 2048, preferred: 256, granularity: -1 },
  sampleRates: [44100, 48000], clock: 'realtime',
}), { mode: 0o600 });
const env = {
  ...process.env,
  HOME: join(root, 'home'),
  XDG_CONFIG_HOME: join(root, 'config'),
  XDG_DATA_HOME: join(root, 'data'),
  XDG_CACHE_HOME: join(root, 'cache'),
  XDG_RUNTIME_DIR: runtime,
  VELMOR_NO_PDF_VIEWER: '1',
  VELMOR_ASIO_DRIVERS: driverFile,
};
delete env.VELMOR_ENGINE_MODE;
delete env.VELMOR_SHM_DIR;
const config = join(env.XDG_CONFIG_HOME, 'com.velmor.app');
const logs = join(env.XDG_DATA_HOME, 'com.velmor.app', 'logs');
const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'));
const jsonLines = (path) => (existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l)) : []);

let child;
let browser;
const deadline = setTimeout(() => {
  console.error('ui e2e: timed out');
  if (child && child.exitCode === null) child.kill('SIGKILL');
  process.exit(1);
}, 170000);
deadline.unref();

async function startVelmor() {
  const port = await freePort();
  child = spawn(velmor, [], { env: { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }, stdio: ['ignore', 'inherit', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (d) => { child.stderrText += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  browser = await puppeteer.connect({ browserWSEndpoint: await debuggerEndpoint(port), defaultViewport: null });
  const main = await pageWhere(browser, (u) => u.startsWith('velmor-app://localhost/'), 'on the application origin');
  await main.waitForFunction(() => window.velmorBoot !== undefined, { timeout: 20000 });
  return main;
}

async function stopVelmor(main) {
  await invokeIn(main, 'process:exit', { code: 0 }).catch(() => {});
  browser.disconnect();
  browser = undefined;
  assert.deepEqual(await within(child.exited, 20000, 'velmor to exit'), { code: 0, signal: null });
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

try {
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
  await main.waitForSelector('[data-view="welcome"]', { timeout: 10000 });
  await main.waitForFunction(() => window.innerWidth === 359 && window.innerHeight === 520, { timeout: 10000 });
  assert.deepEqual(await windowState(main), { decorated: false, resizable: false, size: [359, 520] });
  assert.deepEqual(await main.evaluate(() => [document.documentElement.lang, document.documentElement.dataset.theme,
    document.querySelector('[data-action="new-score"]').textContent, document.getElementById('boot-splash')]),
  ['en', 'dark', 'New score', null]);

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
  await main.waitForSelector('[data-phase="workspace"]', { timeout: 10000 });
  await main.waitForFunction(() => !document.documentElement.classList.contains('splashChrome'), { timeout: 10000 });
  const screen = (await invokeIn(main, 'window:primary_monitor', {})).value;
  const screenSize = [screen.size.width / screen.scaleFactor, screen.size.height / screen.scaleFactor];
  await main.waitForFunction((w, h) => window.innerWidth === w && window.innerHeight === h, { timeout: 10000 }, ...screenSize);
  const workspace = await windowState(main);
  assert.deepEqual([workspace.decorated, workspace.resizable], [true, true]);
  assert.ok(screenSize[0] > 359 && screenSize[1] > 520, `the screen (${screenSize}) is larger than the welcome panel`);
  // The score-area theme switch, once, in the score's footer, flips only data-tabs-theme.
  await main.waitForSelector('[aria-label="Dark tab colors"]', { timeout: 10000 });
  assert.equal(await main.$$eval('[aria-label="Dark tab colors"]', (found) => found.length), 1, 'one score-area theme switch');
  assert.equal(await main.evaluate(() => document.documentElement.dataset.tabsTheme), 'dark');
  await main.click('[aria-label="Dark tab colors"]');
  await main.waitForFunction(() => document.documentElement.dataset.tabsTheme === 'light', { timeout: 5000 });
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
  await main.waitForFunction(() => document.querySelector('[data-action="new-score"]')?.textContent === 'Новая партитура', { timeout: 10000 });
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
} catch (e) {
  if (child) console.error(child.stderrText.split('\n').filter((l) => !/^\s*\*|qt.webenginecontext|^\s*$|GL|Surface|QSG|Init Param/.test(l)).join('\n'));
  throw e;
} finally {
  if (browser) browser.disconnect();
  if (child && child.exitCode === null) child.kill('SIGKILL');
  clearTimeout(deadline);
  rmSync(root, { recursive: true, force: true });
}
