// End to end: the tuner in the real velmor and engine under Xvfb. The web view's fake capture
// device plays a WAV made here with sox (4 s of 440 Hz, 1 s of silence, 4 s of 83.37 Hz, which is
// E2 + 20 cents, over and over): the tuner opens from the player bar's button in a window of its
// own sized from the main window, names A4 in tune and then E2 twenty cents sharp in yellow, draws
// its trail, closes from the same button and keeps a slider moved in its settings. A second start
// without a capture device shows the tuner's error banner and stays usable.
// Usage: node tuner.e2e.mjs <velmor executable> <screenshot folder>. Skips (exit 77) without the score.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { desktopProfile, invokeIn, launchDesktop, openLink, pageWhere, sleep, track, until } from './support.mjs';

const [velmor, shots] = process.argv.slice(2);
if (!velmor || !shots) throw new Error('usage: tuner.e2e.mjs <velmor> <screenshot folder>');
const SCORE = resolve(new URL('../../../shared/testdata/scores/guitarpro7/notes.gp', import.meta.url).pathname);
if (!existsSync(SCORE)) {
  console.log(`tuner e2e: skipped, the test score is not at ${SCORE}`);
  process.exit(77);
}
mkdirSync(shots, { recursive: true });
// xdotool's --sync waits have no end of their own.
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 60000 }).trim();

// Every size the display's top-level windows take, as the X server reports it (no window manager
// here: top-level windows are the root's children). Debian's python3, which python3-xlib serves.
const WATCH = `
from Xlib import X, display
d = display.Display()
root = d.screen().root
root.change_attributes(event_mask=X.SubstructureNotifyMask)
g = root.get_geometry()
print('screen', g.width, g.height, flush=True)
while True:
    e = d.next_event()
    if e.type == X.ConfigureNotify:
        print('size', e.window.id, e.width, e.height, flush=True)
`;
const sizes = [];
let screen;
const watcher = track(spawn('/usr/bin/python3', ['-c', WATCH], { stdio: ['ignore', 'pipe', 'pipe'] }));
watcher.child.stdout.setEncoding('utf8');
let pending = '';
watcher.child.stdout.on('data', (d) => {
  const lines = (pending + d).split('\n');
  pending = lines.pop();
  for (const [kind, ...values] of lines.map((l) => l.split(' '))) {
    if (kind === 'screen') screen = { width: Number(values[0]), height: Number(values[1]) };
    else if (kind === 'size') sizes.push({ id: values[0], width: Number(values[1]), height: Number(values[2]) });
  }
});
await until('the window sizes are watched', () => screen);
// Once the workspace shows, the page sizes its window itself: without a window manager it fills
// the screen, then nudges the height a pixel down and back. A size given before that last step
// is undone, so a resize waits for it.
const nudged = () => sizes.some((a, i) => a.width === screen.width && a.height === screen.height - 1
  && sizes.slice(i + 1).some((b) => b.id === a.id && b.width === screen.width && b.height === screen.height));

const TUNER_BUTTON = '[data-action="tuner"]';
const isTunerPage = (u) => u.startsWith('velmor-app://localhost/tuner');

// The microphone's sound, made at test time.
function toneFile(root) {
  const part = (name, ...synth) => {
    const path = join(root, name);
    execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', path, ...synth]);
    return path;
  };
  const a4 = part('a4.wav', 'synth', '4', 'sine', '440', 'vol', '0.5');
  const silence = part('silence.wav', 'trim', '0', '1');
  const e2 = part('e2-sharp.wav', 'synth', '4', 'sine', '83.37', 'vol', '0.5');
  const wav = join(root, 'tuner-input.wav');
  execFileSync('sox', [a4, silence, e2, wav]);
  return wav;
}

async function openScore(label, env) {
  const profile = desktopProfile(label, { env });
  const score = join(profile.root, 'notes.gp');
  copyFileSync(SCORE, score);
  const app = await launchDesktop(velmor, { profile, args: [openLink(score)], deadlineMs: 18 * 60 * 1000 });
  await app.main.waitForSelector(TUNER_BUTTON, { timeout: 120000 });
  return app;
}

const pressed = (page) => page.$eval(TUNER_BUTTON, (b) => b.getAttribute('aria-pressed'));
async function call(page, command, args = {}) {
  const r = await invokeIn(page, command, args);
  assert.equal(r.ok, true, `${command}: ${JSON.stringify(r)}`);
  return r.value;
}
const windowLabels = (page) => call(page, 'window:get_all_windows');

async function clickTuner(app) {
  await app.main.click(TUNER_BUTTON);
}

async function tunerPage(app) {
  const page = await pageWhere(app.browser, isTunerPage, 'the tuner page');
  await page.waitForSelector('[data-testid="tuner-note"]', { timeout: 180000 });
  return page;
}

async function tunerClosed(app) {
  let labels;
  await until('the tuner window closes', async () => {
    labels = await windowLabels(app.main);
    const pageLeft = app.browser.targets().some((t) => t.type() === 'page' && isTunerPage(t.url()));
    return !labels.includes('tuner') && !pageLeft && (await pressed(app.main)) === 'false';
  }).catch((e) => {
    throw new Error(`the tuner window did not close: ${JSON.stringify(labels)}`, { cause: e });
  });
}

// What the note display shows now.
const reading = (page) => page.evaluate(() => {
  const note = document.querySelector('[data-testid="tuner-note"]');
  const cents = document.querySelector('[data-testid="tuner-cents"]');
  const spans = note.querySelectorAll(':scope > span');
  const name = spans[1].querySelectorAll('span');
  return {
    letter: name[0].textContent,
    accidental: name[1].textContent,
    octave: name[2].textContent,
    markersLit: [spans[0], spans[2]].every((s) => getComputedStyle(s).opacity === '1'),
    cents: cents.textContent.replace(/\s+/g, ' ').trim(),
    centsColor: getComputedStyle(cents).color,
  };
});

const centsValue = (text) => {
  if (text.includes('✓')) return 0;
  const m = /([+−])(\d+)¢/.exec(text);
  return m ? (m[1] === '−' ? -1 : 1) * Number(m[2]) : NaN;
};

async function waitForReading(page, test, what, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  let last;
  while (Date.now() < until) {
    last = await reading(page);
    if (test(last)) return last;
    await sleep(40);
  }
  throw new Error(`${what}: the tuner showed ${JSON.stringify(last)}`);
}

async function withTuner(app) {
  const { main } = app;
  // The main window at 1200 x 900, as a user sizes it, once the page has sized it.
  await until('the page sizes its window to the screen', nudged);
  const id = xdotool('search', '--onlyvisible', '--name', '^velmor$').split('\n')[0];
  xdotool('windowsize', id, 1200, 900);
  await until('the window takes 1200 x 900', async () => {
    const size = await call(main, 'window:outer_size');
    return size.width === 1200 && size.height === 900;
  }).catch(() => undefined);
  assert.deepEqual(await call(main, 'window:outer_size'), { width: 1200, height: 900 });

  // 1. The button opens the tuner window, sized from the main window, and shows itself pressed.
  await clickTuner(app);
  const tuner = await tunerPage(app);
  assert.ok((await windowLabels(main)).includes('tuner'));
  assert.deepEqual(await call(main, 'window:outer_size', { label: 'tuner' }), { width: 504, height: 702 });
  await main.waitForFunction((s) => document.querySelector(s)?.getAttribute('aria-pressed') === 'true', { timeout: 120000 }, TUNER_BUTTON);

  const a4 = await waitForReading(tuner, (r) => r.letter === 'A' && r.octave === '4' && r.markersLit && Math.abs(centsValue(r.cents)) <= 2, 'A4 in tune');
  assert.equal(a4.accidental, '');
  await tuner.screenshot({ path: join(shots, 'tuner-a4.png') });
  const e2 = await waitForReading(tuner, (r) => r.letter === 'E' && r.octave === '2' && r.cents.startsWith('▾ +') && Math.abs(centsValue(r.cents) - 20) <= 3, 'E2 twenty cents sharp');
  assert.equal(e2.centsColor, 'rgb(234, 179, 8)', 'twenty cents sharp is yellow');
  assert.equal(e2.markersLit, false, 'twenty cents is outside the green zone');
  await tuner.screenshot({ path: join(shots, 'tuner-e2-sharp.png') });
  const drawn = await tuner.evaluate(() => {
    const canvas = document.querySelector('[data-testid="tuner-trail"]');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) lit++;
    return { lit, width: canvas.width, height: canvas.height };
  });
  assert.ok(drawn.width > 0 && drawn.height > 0 && drawn.lit > 100, `the trail holds drawn pixels: ${JSON.stringify(drawn)}`);

  // 2. The button again closes it and releases.
  await clickTuner(app);
  await tunerClosed(app);

  // A slider moved to 0 in the settings is there when the tuner opens again.
  await clickTuner(app);
  let page = await tunerPage(app);
  await page.click('button[aria-label="Settings"]');
  await page.waitForSelector('#tuner-slider-smoothness', { timeout: 120000 });
  await page.focus('#tuner-slider-smoothness');
  await page.keyboard.press('Home');
  await page.waitForFunction(() => document.querySelector('#tuner-slider-smoothness').value === '0', { timeout: 120000 }).catch(() => undefined);
  assert.equal(await page.$eval('#tuner-slider-smoothness', (s) => s.value), '0');
  await page.click('button[aria-label="✕"]');
  await page.screenshot({ path: join(shots, 'tuner-reopened.png') });
  await clickTuner(app);
  await tunerClosed(app);
  await clickTuner(app);
  page = await tunerPage(app);
  await page.click('button[aria-label="Settings"]');
  await page.waitForSelector('#tuner-slider-smoothness', { timeout: 120000 });
  assert.equal(await page.$eval('#tuner-slider-smoothness', (s) => s.value), '0', 'the moved slider reads 0 after reopening');
  await page.screenshot({ path: join(shots, 'tuner-settings.png') });
  await clickTuner(app);
  await tunerClosed(app);
}

async function withoutDevice(app) {
  await clickTuner(app);
  const tuner = await tunerPage(app);
  const banner = await tuner.waitForSelector('[role="alert"]', { timeout: 180000 });
  const text = await banner.evaluate((b) => b.textContent);
  assert.ok(text.length > 0, 'the banner says what failed');
  // Still usable: pause and the settings answer.
  await tuner.click('[data-testid="tuner-pause"]');
  await tuner.waitForFunction(() => document.querySelector('[data-testid="tuner-pause"]').textContent === '▶', { timeout: 120000 }).catch(() => undefined);
  assert.equal(await tuner.$eval('[data-testid="tuner-pause"]', (b) => b.textContent), '▶');
  await tuner.click('button[aria-label="Settings"]');
  await tuner.waitForSelector('#tuner-input-device', { timeout: 120000 });
  await tuner.screenshot({ path: join(shots, 'tuner-no-device.png') });
  await clickTuner(app);
  await tunerClosed(app);
}

const work = desktopProfile('tuner wav').root;
const wav = toneFile(work);
const flags = `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${wav}`;
const steps = [
  ['tuner e2e', { QTWEBENGINE_CHROMIUM_FLAGS: flags }, withTuner],
  ['tuner no device e2e', { QTWEBENGINE_CHROMIUM_FLAGS: undefined }, withoutDevice],
];
for (const [label, env, step] of steps) {
  const app = await openScore(label, env);
  try {
    await step(app);
  } catch (e) {
    await app.main.screenshot({ path: join(shots, `${label.replace(/\s+/g, '-')}-failure.png`) }).catch(() => {});
    for (const page of await app.browser.pages()) {
      if (isTunerPage(page.url())) await page.screenshot({ path: join(shots, `${label.replace(/\s+/g, '-')}-tuner-failure.png`) }).catch(() => {});
    }
    await app.close();
    throw e;
  }
  assert.deepEqual(app.pageErrors.filter((e) => !/favicon/.test(e)), [], `${label}: no page errors`);
  await app.close();
}
watcher.child.kill('SIGTERM');
console.log('tuner e2e: ok');
