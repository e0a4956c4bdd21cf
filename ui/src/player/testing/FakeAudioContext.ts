// A stand-in for WebAudio that records each tone: when it starts (on the context's clock, the page
// clock that fake timers drive), its frequency and its gain at that moment. Closing the context
// takes away the tones still to come.
//
// Start times are whole milliseconds: a place on the clock in seconds, times a thousand, is a few
// parts in a trillion off the millisecond it stands for.
//
// `FakeAudioContext.clockLagSeconds` makes `currentTime` read behind the clock tones start on, as a
// page that stalled reads a clock the audio has moved past.

export interface RecordedTone {
  atMs: number;
  frequency: number;
  gain: number;
}

export const recordedTones: RecordedTone[] = [];

const SAMPLE_RATE = 48000;

interface Automation {
  kind: 'set' | 'exponential';
  value: number;
  time: number;
}

class Param {
  value = 0;
  private readonly events: Automation[] = [];

  setValueAtTime(value: number, time: number): void {
    this.events.push({ kind: 'set', value, time });
  }

  exponentialRampToValueAtTime(value: number, time: number): void {
    this.events.push({ kind: 'exponential', value, time });
  }

  /** The value at `time` on the context's clock, as the value and the automation make it. */
  valueAt(time: number): number {
    let value = this.value;
    let from = -Infinity;
    for (const event of [...this.events].sort((a, b) => a.time - b.time)) {
      if (event.time <= time) {
        value = event.value;
        from = event.time;
        continue;
      }
      if (event.kind === 'exponential' && Number.isFinite(from) && value > 0 && event.value > 0) {
        value *= (event.value / value) ** ((time - from) / (event.time - from));
      }
      break;
    }
    return value;
  }
}

class FakeBuffer {
  readonly sampleRate: number;
  readonly length: number;
  readonly numberOfChannels: number;
  private readonly channels: Float32Array[];

  constructor(channels: number, length: number, sampleRate: number) {
    this.sampleRate = sampleRate;
    this.length = length;
    this.numberOfChannels = channels;
    this.channels = Array.from({ length: channels }, () => new Float32Array(length));
  }

  get duration(): number {
    return this.length / this.sampleRate;
  }

  getChannelData(channel: number): Float32Array {
    return this.channels[channel];
  }
}

/** The frequency of a tone's first channel, from its rising zero crossings, to the nearest hertz. */
export function measuredFrequency(buffer: FakeBuffer): number {
  const data = buffer.getChannelData(0);
  const crossings: number[] = [];
  for (let i = 1; i < data.length; i += 1) {
    if (data[i - 1] < 0 && data[i] >= 0) crossings.push(i - 1 + data[i - 1] / (data[i - 1] - data[i]));
  }
  if (crossings.length < 2) return 0;
  return Math.round(((crossings.length - 1) * buffer.sampleRate) / (crossings[crossings.length - 1] - crossings[0]));
}

export class FakeAudioContext {
  static clockLagSeconds = 0;
  state: 'running' | 'suspended' | 'closed' = 'running';
  readonly sampleRate = SAMPLE_RATE;
  private readonly tones: RecordedTone[] = [];
  destination = {};

  get currentTime(): number {
    return Date.now() / 1000 - FakeAudioContext.clockLagSeconds;
  }

  createGain() {
    return { gain: new Param(), connect: () => {} };
  }

  createBuffer(channels: number, length: number, sampleRate: number): FakeBuffer {
    return new FakeBuffer(channels, length, sampleRate);
  }

  createOscillator() {
    const frequency = new Param();
    let level: { gain: Param } | null = null;
    return {
      type: 'square',
      frequency,
      connect: (node: { gain: Param }) => {
        level = node;
      },
      start: (at?: number) => {
        const startMs = Math.round(Math.max(Date.now(), (at ?? 0) * 1000));
        this.record({ atMs: startMs, frequency: frequency.valueAt(startMs / 1000), gain: level?.gain.valueAt(startMs / 1000) ?? 0 });
      },
      stop: () => {},
    };
  }

  createBufferSource() {
    let level: { gain: Param } | null = null;
    const source = {
      buffer: null as FakeBuffer | null,
      connect: (node: { gain: Param }) => {
        level = node;
      },
      start: (at?: number) => {
        const startMs = Math.round(Math.max(Date.now(), (at ?? 0) * 1000));
        const buffer = source.buffer;
        played = { atMs: startMs, frequency: buffer ? measuredFrequency(buffer) : 0, gain: buffer ? level?.gain.valueAt(startMs / 1000) ?? 0 : 0 };
        this.record(played);
      },
      // A tone stopped before it sounded is not heard at all.
      stop: () => {
        if (played && played.atMs >= Date.now()) this.forget(played);
      },
    };
    let played: RecordedTone | null = null;
    return source;
  }

  async resume(): Promise<void> {
    this.state = 'running';
  }

  async close(): Promise<void> {
    this.state = 'closed';
    const now = Date.now();
    for (const tone of this.tones) if (tone.atMs > now) recordedTones.splice(recordedTones.indexOf(tone), 1);
  }

  private forget(tone: RecordedTone): void {
    this.tones.splice(this.tones.indexOf(tone), 1);
    recordedTones.splice(recordedTones.indexOf(tone), 1);
  }

  private record(tone: RecordedTone): void {
    this.tones.push(tone);
    recordedTones.push(tone);
  }
}
