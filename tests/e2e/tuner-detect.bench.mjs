// The tuner's analysis step in the real velmor's web view (`make bench` runs it): detectPitchFrame
// over a real Web Audio analyser fed a steady 110 Hz tone through the tuner's low-pass, 4096
// samples a frame, every gate passed (level, tonality, clarity, range), so each frame runs the whole
// step: time-domain copy, level, spectrum and flatness, McLeod pitch, median, octave fold, note.
// The module is bundled from the page's own sources with esbuild and run in a page of the
// application's origin that runs none of the application's code.
// Usage (under xvfb-run, with QTWEBENGINE_DISABLE_SANDBOX=1 as root):
//   node tuner-detect.bench.mjs <velmor executable> [frames]
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { launchDesktop } from './support.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const [velmor, framesText] = process.argv.slice(2);
if (!velmor) throw new Error('usage: tuner-detect.bench.mjs <velmor> [frames]');
const frames = Number(framesText ?? 2000);
// Target: well inside one 60 Hz frame, leaving the rest of it to drawing.
const FRAME_TARGET_MS = 2;

const esbuild = require('esbuild');
const tunerDir = fileURLToPath(new URL('../../ui/src/tuner/', import.meta.url));
const { outputFiles } = await esbuild.build({
  stdin: {
    contents: "export * from './pitchDetection'; export { workingConfigDefaults } from './tunerConfig'; export { PitchDetector } from 'pitchy';",
    resolveDir: tunerDir,
    loader: 'ts',
  },
  bundle: true,
  format: 'iife',
  globalName: 'velmorTunerBench',
  target: 'chrome102',
  write: false,
  logLevel: 'silent',
});
const bundle = outputFiles[0].text;

const app = await launchDesktop(velmor, { name: 'tuner bench', stdout: 'ignore', deadlineMs: 5 * 60 * 1000 });
const page = app.main;
await page.goto('velmor-app://localhost/alphatab/alphaTab.worker.mjs', { waitUntil: 'load' });
await page.evaluate(bundle);
const result = await page.evaluate(async (frames) => {
  const { PitchDetector, createDetectorState, detectPitchFrame, workingConfigDefaults } = window.velmorTunerBench;
  const audioContext = new AudioContext();
  await audioContext.resume();
  const tone = audioContext.createOscillator();
  tone.frequency.value = 110;
  const level = audioContext.createGain();
  level.gain.value = 0.1;
  const lowpass = audioContext.createBiquadFilter();
  lowpass.type = 'lowpass';
  lowpass.frequency.value = 350;
  lowpass.Q.value = 0.7;
  const analyser = audioContext.createAnalyser();
  analyser.fftSize = 4096;
  tone.connect(level).connect(lowpass).connect(analyser);
  tone.start();
  // Let the analyser's window fill with the tone.
  await new Promise((r) => setTimeout(r, 500));
  const size = analyser.fftSize;
  const input = {
    analyser,
    detector: PitchDetector.forFloat32Array(size),
    audioContext,
    inputBuffer: new Float32Array(size),
    freqBuffer: new Float32Array(size / 2),
  };
  const config = workingConfigDefaults();
  const state = createDetectorState();
  // The detector's clock runs at 60 frames a second, whatever the loop's pace: the attack blanking
  // after the start is over before the measured frames begin.
  let clock = 0;
  const frameMs = 1000 / 60;
  for (let i = 0; i < 30; i++) detectPitchFrame(input, config, state, (clock += frameMs));
  const times = [];
  let accepted = 0;
  let name = '';
  for (let i = 0; i < frames; i++) {
    const t0 = performance.now();
    const reading = detectPitchFrame(input, config, state, (clock += frameMs));
    times.push(performance.now() - t0);
    if (reading) {
      accepted++;
      name = reading.name;
    }
  }
  tone.stop();
  await audioContext.close();
  times.sort((a, b) => a - b);
  const mean = times.reduce((s, t) => s + t, 0) / times.length;
  return { mean, median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)], accepted, name, sampleRate: audioContext.sampleRate };
}, frames);
await app.close();

console.log(`tuner detectPitchFrame (4096 samples, ${result.sampleRate} Hz, real analyser): mean ${result.mean.toFixed(3)} ms, median ${result.median.toFixed(3)} ms, p95 ${result.p95.toFixed(3)} ms per frame; ${result.accepted}/${frames} frames read ${result.name}`);
let failed = false;
if (result.accepted !== frames || result.name !== 'A2') {
  console.error(`tuner bench: every frame should pass every gate and read A2 (${result.accepted}/${frames}, ${result.name})`);
  failed = true;
}
if (!(result.mean < FRAME_TARGET_MS)) {
  console.error(`tuner bench: ${result.mean.toFixed(3)} ms per frame, over the ${FRAME_TARGET_MS} ms target`);
  failed = true;
}
process.exit(failed ? 1 : 0);
