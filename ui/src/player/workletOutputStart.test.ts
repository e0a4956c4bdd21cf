// alphaTab's own audio-worklet output, driven as its synthesizer drives it, over a stand-in for
// WebAudio whose buffer sources refuse what Chromium's refuse, and whose module loads the test
// finishes (or fails) when it chooses.
import * as alphaTab from '@coderline/alphatab';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { guardWorkletOutputStart } from './workletOutputStart';

class Source {
  started = 0;
  stopped = 0;
  connected = false;
  buffer: unknown = null;
  loop = false;
  connect(): void {
    this.connected = true;
  }
  disconnect(): void {
    this.connected = false;
  }
  start(): void {
    if (this.started > 0) throw new DOMException('cannot call start more than once', 'InvalidStateError');
    this.started += 1;
  }
  stop(): void {
    if (this.started === 0) {
      throw new DOMException("Failed to execute 'stop' on 'AudioScheduledSourceNode': cannot call stop without calling start first", 'InvalidStateError');
    }
    this.stopped += 1;
  }
}

const worklets: WorkletNode[] = [];
class WorkletNode {
  connected = false;
  posted: Array<{ cmd: string }> = [];
  port = {
    addEventListener: () => {},
    removeEventListener: () => {},
    start: () => {},
    postMessage: (m: { cmd: string }) => this.posted.push(m),
  };
  constructor() {
    worklets.push(this);
  }
  connect(): void {
    this.connected = true;
  }
  disconnect(): void {
    this.connected = false;
  }
}

interface Load {
  finish(): Promise<void>;
  fail(): Promise<void>;
}

function fakeContext() {
  const sources: Source[] = [];
  const loads: Load[] = [];
  const context = {
    state: 'running',
    sampleRate: 44100,
    destination: {},
    createBuffer: () => ({}),
    createBufferSource: () => {
      const s = new Source();
      sources.push(s);
      return s;
    },
    audioWorklet: {
      addModule: () => new Promise<void>((resolve, reject) => {
        // Settles, then lets the output's continuation and the guard's follow-up run.
        const settle = (how: () => void) => { how(); return new Promise<void>((r) => setTimeout(r, 0)); };
        loads.push({ finish: () => settle(resolve), fail: () => settle(() => reject(new Error('module refused'))) });
      }),
    },
  };
  return { context, sources, loads };
}

type Output = {
  context: unknown;
  source: Source | null;
  play(): void;
  pause(): void;
  addSamples(f: Float32Array): void;
};
const OutputClass = (alphaTab.synth as unknown as { AlphaSynthAudioWorkletOutput: new (s: alphaTab.Settings) => Output })
  .AlphaSynthAudioWorkletOutput;

function output() {
  const fake = fakeContext();
  const out = new OutputClass(new alphaTab.Settings());
  out.context = fake.context;
  return { out, ...fake };
}

// What sounds: the worklets connected to the destination, and the sources started and not stopped.
const sounding = (sources: Source[]) => ({
  worklets: worklets.filter((w) => w.connected).length,
  sources: sources.filter((s) => s.started > 0 && s.stopped === 0 && s.connected).length,
});

// alphaTab takes Vitest's page for Node.js, where it has no audio worklets; the web view is a browser.
const environment = alphaTab.Environment as unknown as { webPlatform: alphaTab.WebPlatform };
const platform = environment.webPlatform;
beforeAll(() => {
  environment.webPlatform = alphaTab.WebPlatform.BrowserModule;
});
afterAll(() => {
  environment.webPlatform = platform;
});
// What the output's own continuations threw, which no caller sees.
const unhandled: unknown[] = [];
const keep = (reason: unknown) => unhandled.push(reason);
beforeEach(() => {
  unhandled.length = 0;
  process.on('unhandledRejection', keep);
  worklets.length = 0;
  (globalThis as unknown as { AudioWorkletNode: unknown }).AudioWorkletNode = WorkletNode;
  guardWorkletOutputStart();
});
afterEach(() => {
  process.off('unhandledRejection', keep);
  delete (globalThis as unknown as { AudioWorkletNode?: unknown }).AudioWorkletNode;
});

describe('the audio-worklet output between a play and its module load', () => {
  it.each([
    { steps: 'play, pause, load', calls: ['play', 'pause', 'finish'], sounds: false },
    { steps: 'play, pause, play, load', calls: ['play', 'pause', 'play', 'finish'], sounds: true },
    { steps: 'play, play, load', calls: ['play', 'play', 'finish'], sounds: true },
    { steps: 'play, pause, load, play, load', calls: ['play', 'pause', 'finish', 'play', 'finish'], sounds: true },
    { steps: 'play, load, pause', calls: ['play', 'finish', 'pause'], sounds: false },
    { steps: 'play, load, pause, play, pause, load', calls: ['play', 'finish', 'pause', 'play', 'pause', 'finish'], sounds: false },
    { steps: 'play, failed load, play, load', calls: ['play', 'fail', 'play', 'finish'], sounds: true },
    { steps: 'play, failed load, pause', calls: ['play', 'fail', 'pause'], sounds: false },
    { steps: 'play, failed load, pause, play, load', calls: ['play', 'fail', 'pause', 'play', 'finish'], sounds: true },
  ])('$steps: no throw, and it sounds only when the last call was a play', async ({ calls, sounds }) => {
    const { out, sources, loads } = output();
    let next = 0;
    for (const call of calls) {
      if (call === 'play' || call === 'pause') expect(() => out[call]()).not.toThrow();
      else await loads[next++][call as 'finish' | 'fail']();
    }
    expect(sounding(sources)).toEqual(sounds ? { worklets: 1, sources: 1 } : { worklets: 0, sources: 0 });
    // Nothing thrown inside the output either: no source started twice, none stopped unstarted.
    await new Promise((r) => setTimeout(r, 0));
    expect(unhandled).toEqual([]);
  });

  it('keeps samples sent after the last play for the worklet, and drops those of a cancelled play', async () => {
    const { out, loads } = output();
    out.play();
    out.addSamples(new Float32Array([1]));
    out.pause();
    out.play();
    out.addSamples(new Float32Array([2]));
    await loads[0].finish();
    const worklet = worklets.find((w) => w.connected);
    const samples = worklet?.posted.filter((m) => m.cmd === 'alphaSynth.output.addSamples') ?? [];
    expect(samples).toHaveLength(1);
  });
});
