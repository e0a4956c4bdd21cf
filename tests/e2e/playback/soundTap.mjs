// Test-only tap on the page's sound, installed before any page script runs. Every connection to an
// audio context's destination is routed through one pass-through node per context; once the
// recorder worklet is loaded it sits between that node and the destination and posts each rendered
// block with its frame number, so the test hears exactly what the page sends to the speakers.
export const SOUND_TAP_SCRIPT = `(() => {
  if (window.__velmorTap) return;
  const RECORDER = 'class VelmorTapRecorder extends AudioWorkletProcessor {' +
    ' process(inputs, outputs) { const input = inputs[0], output = outputs[0];' +
    '  for (let c = 0; c < output.length; c++) if (input[c]) output[c].set(input[c]);' +
    '  const mono = new Float32Array(128); if (input[0]) mono.set(input[0]);' +
    '  this.port.postMessage({ frame: currentFrame, samples: mono }, [mono.buffer]); return true; } }' +
    ' registerProcessor("velmor-tap-recorder", VelmorTapRecorder);';
  const moduleUrl = URL.createObjectURL(new Blob([RECORDER], { type: 'application/javascript' }));
  const tap = { contexts: [], blocks: [], recording: false, sampleRate: 0, errors: [] };
  const recorded = new WeakSet();
  // The recorder joins a context once its worklet has loaded; sound before that is not heard.
  tap.isReady = (context) => recorded.has(context);
  window.__velmorTap = tap;
  const connect = AudioNode.prototype.connect;
  const passThroughs = new WeakMap();
  function passThroughOf(context) {
    let node = passThroughs.get(context);
    if (node) return node;
    node = context.createGain();
    passThroughs.set(context, node);
    connect.call(node, context.destination);
    tap.contexts.push(context);
    tap.sampleRate = context.sampleRate;
    context.audioWorklet.addModule(moduleUrl).then(() => {
      const recorder = new AudioWorkletNode(context, 'velmor-tap-recorder', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
      const which = tap.contexts.indexOf(context);
      recorder.port.onmessage = (event) => { if (tap.recording) tap.blocks.push({ context: which, ...event.data }); };
      node.disconnect();
      connect.call(node, recorder);
      connect.call(recorder, context.destination);
      recorded.add(context);
      tap.ready = true;
    }, (e) => tap.errors.push(String(e)));
    return node;
  }
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) return connect.call(this, passThroughOf(target.context), ...rest);
    return connect.call(this, target, ...rest);
  };
  tap.start = () => { tap.blocks = []; tap.recording = true; };
  // The recording as little-endian float32 bytes in base64, starting at the first recorded frame.
  tap.take = () => {
    tap.recording = false;
    const taken = tap.blocks; tap.blocks = [];
    if (!taken.length) return { startFrame: 0, sampleRate: tap.sampleRate, data: '' };
    // Each context counts its own frames: the recording is the one of the context heard last.
    const blocks = taken.filter((b) => b.context === taken[taken.length - 1].context);
    let first = Infinity, last = -Infinity;
    for (const b of blocks) { first = Math.min(first, b.frame); last = Math.max(last, b.frame); }
    const all = new Float32Array(last - first + 128);
    for (const b of blocks) all.set(b.samples.subarray(0, Math.min(b.samples.length, all.length - (b.frame - first))), b.frame - first);
    const bytes = new Uint8Array(all.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { startFrame: first, sampleRate: tap.sampleRate, data: btoa(text) };
  };
})();`;

export function decodeRecording({ data, sampleRate, startFrame }) {
  const bytes = Buffer.from(data, 'base64');
  const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  return { samples: Float32Array.from(samples), sampleRate, startFrame };
}
