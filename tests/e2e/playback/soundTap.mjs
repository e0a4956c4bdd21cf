// Test-only tap on the page's sound, installed before any page script runs. Every connection to an
// audio context's destination is routed through one pass-through node per context; once the
// recorder worklet is loaded it sits between that node and the destination and posts each rendered
// block with its frame number, so the test hears exactly what the page sends to the speakers. The
// recorder starts loading as the context is made, and the context's clock is held until it has
// joined: the tap hears a context from its first sound (a count-in's new context clicks at once),
// and what the page placed on that clock sounds as placed, a little later.
//
// A context is the synthesizer's when an audio worklet node (alphaTab's output) feeds its
// destination, else the clicks' (the metronome's and count-in's tones). The tap's module loads into
// a worklet before any other module does, so that it sees alphaTab's processor registered: each
// rendered block is marked with the frames that processor played from its buffer. Where its buffer
// ran dry while it played (the synthesizer's worker fell behind on a busy machine), the block's
// rest is silence the score does not hold; a recording without those gaps is the synthesizer's
// output as its clock made it.
export const SOUND_TAP_SCRIPT = `(() => {
  if (window.__velmorTap) return;
  const MODULE = 'const dry = new Map();' +
    ' const register = registerProcessor;' +
    ' globalThis.registerProcessor = (name, processor) => {' +
    '  if (name !== "alphatab") return register(name, processor);' +
    '  return register(name, class extends processor {' +
    '   constructor(options) { super(options); this.tapFed = false; this.tapStopped = false; this.tapPlayed = -1;' +
    '    this.port.addEventListener("message", (e) => { const cmd = e.data && e.data.cmd;' +
    '     if (cmd === "alphaSynth.output.addSamples") this.tapFed = true; else if (cmd === "alphaSynth.output.stop") this.tapStopped = true; });' +
    '    const post = this.port.postMessage.bind(this.port);' +
    '    this.port.postMessage = (m, t) => { if (m && m.cmd === "alphaSynth.output.samplesPlayed") this.tapPlayed = m.samples; return t === undefined ? post(m) : post(m, t); }; }' +
    '   process(inputs, outputs, parameters) { this.tapPlayed = -1; const alive = super.process(inputs, outputs, parameters);' +
    '    if (this.tapFed && !this.tapStopped && this.tapPlayed >= 0) dry.set(currentFrame, Math.max(dry.get(currentFrame) ?? 0, this.tapPlayed));' +
    '    return alive; } }); };' +
    ' class VelmorTapRecorder extends AudioWorkletProcessor {' +
    ' process(inputs, outputs) { const input = inputs[0], output = outputs[0];' +
    '  for (let c = 0; c < output.length; c++) if (input[c]) output[c].set(input[c]);' +
    '  const mono = new Float32Array(128); if (input[0]) mono.set(input[0]);' +
    '  const played = dry.get(currentFrame); dry.delete(currentFrame);' +
    '  this.port.postMessage({ frame: currentFrame, samples: mono, keep: played === undefined ? 128 : played }, [mono.buffer]); return true; } }' +
    ' register("velmor-tap-recorder", VelmorTapRecorder);';
  const moduleUrl = URL.createObjectURL(new Blob([MODULE], { type: 'application/javascript' }));
  const tap = { contexts: [], sources: [], blocks: [], recording: false, sampleRate: 0, errors: [], unheard: [], frames: [] };
  const recorded = new WeakSet();
  // The recorder joins a context once its worklet has loaded; sound before that is not heard.
  tap.isReady = (context) => recorded.has(context);
  window.__velmorTap = tap;
  const addModule = AudioWorklet.prototype.addModule;
  const tapLoads = new WeakMap();
  function loadTap(worklet) {
    let load = tapLoads.get(worklet);
    if (!load) {
      load = addModule.call(worklet, moduleUrl);
      tapLoads.set(worklet, load);
    }
    return load;
  }
  AudioWorklet.prototype.addModule = function (url, ...rest) {
    const next = () => addModule.call(this, url, ...rest);
    return loadTap(this).then(next, next);
  };
  const connect = AudioNode.prototype.connect;
  const passThroughs = new WeakMap();
  const joins = new WeakMap();
  function passThroughOf(context) {
    let node = passThroughs.get(context);
    if (node) return node;
    node = context.createGain();
    passThroughs.set(context, node);
    connect.call(node, context.destination);
    tap.contexts.push(context);
    tap.sources.push('clicks');
    tap.sampleRate = context.sampleRate;
    const joined = loadTap(context.audioWorklet).then(() => {
      const recorder = new AudioWorkletNode(context, 'velmor-tap-recorder', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
      const which = tap.contexts.indexOf(context);
      recorder.port.onmessage = (event) => {
        tap.frames[which] = event.data.frame + 128;
        if (tap.recording) tap.blocks.push({ context: which, ...event.data });
      };
      node.disconnect();
      connect.call(node, recorder);
      connect.call(recorder, context.destination);
      recorded.add(context);
      tap.ready = true;
    }, (e) => tap.errors.push(String(e)));
    joins.set(context, joined);
    return node;
  }
  const NativeContext = window.AudioContext;
  window.AudioContext = class extends NativeContext {
    constructor(...args) {
      super(...args);
      passThroughOf(this);
      const joined = joins.get(this);
      const resume = this.resume.bind(this);
      this.resume = () => joined.then(resume, resume);
      this.suspend().catch(() => {});
      joined.then(() => resume().catch(() => {}));
    }
  };
  AudioNode.prototype.connect = function (target, ...rest) {
    if (!(target instanceof AudioDestinationNode)) return connect.call(this, target, ...rest);
    const node = passThroughOf(target.context);
    const which = tap.contexts.indexOf(target.context);
    if (this instanceof AudioWorkletNode) tap.sources[which] = 'synth';
    // Sound that reaches a context before its recorder is not heard.
    if (!recorded.has(target.context)) tap.unheard.push({ context: which, at: performance.now() });
    return connect.call(this, node, ...rest);
  };
  tap.start = () => { tap.blocks = []; tap.recording = true; };
  // How far the latest context of that kind has rendered, in frames: its clock.
  tap.frameOf = (source) => {
    const which = tap.sources.lastIndexOf(source);
    return which < 0 ? -1 : tap.frames[which] ?? -1;
  };
  const base64 = (floats) => {
    const bytes = new Uint8Array(floats.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  // The blocks recorded since the last drain, recording on: each as [context, frame, frames
  // kept], their samples one after the other as little-endian float32 bytes in base64.
  tap.drain = () => {
    const taken = tap.blocks; tap.blocks = [];
    const all = new Float32Array(taken.length * 128);
    taken.forEach((b, i) => all.set(b.samples.subarray(0, 128), i * 128));
    return { sampleRate: tap.sampleRate, sources: tap.sources.slice(), blocks: taken.map((b) => [b.context, b.frame, b.keep]), data: base64(all) };
  };
  // The recording as little-endian float32 bytes in base64, starting at the first recorded frame.
  tap.take = () => {
    tap.recording = false;
    const taken = tap.blocks; tap.blocks = [];
    if (!taken.length) return { startFrame: 0, sampleRate: tap.sampleRate, data: '' };
    // Each context counts its own frames: the recording is the one of the context that sounded last.
    const sounding = taken.filter((b) => b.samples.some((s) => s !== 0));
    const heard = (sounding.length ? sounding : taken).at(-1).context;
    const blocks = taken.filter((b) => b.context === heard);
    let first = Infinity, last = -Infinity;
    for (const b of blocks) { first = Math.min(first, b.frame); last = Math.max(last, b.frame); }
    const all = new Float32Array(last - first + 128);
    for (const b of blocks) all.set(b.samples.subarray(0, Math.min(b.samples.length, all.length - (b.frame - first))), b.frame - first);
    return { startFrame: first, sampleRate: tap.sampleRate, data: base64(all) };
  };
})();`;

export function decodeRecording({ data, sampleRate, startFrame }) {
  const bytes = Buffer.from(data, 'base64');
  const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  return { samples: Float32Array.from(samples), sampleRate, startFrame };
}

/**
 * Records the page's sound from now on and keeps it here, pulled from the page while it plays.
 * `recording(source)` is the sound of one kind of context so far ('synth', the default, or
 * 'clicks'): the loudest context of that kind. The synthesizer's recording leaves out the gaps
 * where its output ran dry and went on later (`droppedMs` says how much); `{ gaps: true }` keeps
 * them, as the speakers had them.
 */
export async function recordPage(page) {
  await page.evaluate(() => window.__velmorTap.start());
  const contexts = new Map();
  let sampleRate = 0;
  let sources = [];
  const pull = async () => {
    const drained = await page.evaluate(() => window.__velmorTap.drain());
    sampleRate = drained.sampleRate || sampleRate;
    sources = drained.sources;
    const bytes = Buffer.from(drained.data, 'base64');
    const all = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    drained.blocks.forEach(([context, frame, keep], i) => {
      if (!contexts.has(context)) contexts.set(context, []);
      contexts.get(context).push({ frame, keep, samples: all.subarray(i * 128, (i + 1) * 128) });
    });
  };
  const energy = (blocks) => blocks.reduce((sum, b) => sum + b.samples.reduce((s, v) => s + v * v, 0), 0);
  const recording = (source = 'synth', { gaps = false } = {}) => {
    const kind = [...contexts.entries()].filter(([c]) => sources[c] === source);
    if (!kind.length) return { samples: new Float32Array(0), sampleRate, startFrame: 0, droppedMs: 0 };
    const [, blocks] = kind.reduce((a, b) => (energy(b[1]) > energy(a[1]) ? b : a));
    const sorted = [...blocks].sort((a, b) => a.frame - b.frame);
    const first = sorted[0].frame;
    if (gaps || source !== 'synth') {
      const samples = new Float32Array(sorted.at(-1).frame - first + 128);
      for (const b of sorted) samples.set(b.samples, b.frame - first);
      return { samples, sampleRate, startFrame: first, droppedMs: 0 };
    }
    // A block that ran dry loses its silent rest when the synthesizer played on after it.
    let lastFull = -1;
    sorted.forEach((b, i) => { if (b.keep >= 128) lastFull = i; });
    const kept = sorted.map((b, i) => (i < lastFull ? b.samples.subarray(0, b.keep) : b.samples));
    const samples = new Float32Array(kept.reduce((n, k) => n + k.length, 0));
    let at = 0;
    for (const k of kept) { samples.set(k, at); at += k.length; }
    return { samples, sampleRate, startFrame: first, droppedMs: ((sorted.length * 128 - samples.length) / sampleRate) * 1000 };
  };
  return {
    pull,
    recording,
    /**
     * Pulls the recording until `test(recorder)` answers a value, which it resolves with; fails
     * with `what` and the last answer of `explain(recorder)` after `ceilingMs`, a guard against a
     * hang alone.
     */
    async until(test, what, { ceilingMs = 90000, explain = () => '' } = {}) {
      const until = Date.now() + ceilingMs;
      for (;;) {
        await pull();
        const value = await test(this);
        if (value) return value;
        if (Date.now() > until) throw new Error(`${what}: not heard within ${ceilingMs / 1000} s (${await explain(this)})`);
        await new Promise((r) => setTimeout(r, 250));
      }
    },
    /** Stops recording and answers the recording of `source`. */
    async stop(source, options) {
      await pull();
      await page.evaluate(() => { window.__velmorTap.recording = false; });
      await pull();
      return recording(source, options);
    },
  };
}

/**
 * Resolves once the latest context of `source` has rendered `ms` more of sound than when called:
 * the page's own audio clock, not the machine's.
 */
export async function audioClockPassed(page, ms, source = 'synth', { ceilingMs = 60000 } = {}) {
  const from = await page.evaluate((s) => window.__velmorTap.frameOf(s), source);
  if (from < 0) throw new Error(`no ${source} context renders sound`);
  await page.waitForFunction((s, f, n) => window.__velmorTap.frameOf(s) >= f + (n * window.__velmorTap.sampleRate) / 1000,
    { timeout: ceilingMs, polling: 50 }, source, from, ms);
}
