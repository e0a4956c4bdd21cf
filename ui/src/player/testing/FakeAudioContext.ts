// A stand-in for WebAudio that records each tone: when it started (the page clock, which fake
// timers drive), its frequency and its gain.

export interface RecordedTone {
  atMs: number;
  frequency: number;
  gain: number;
}

export const recordedTones: RecordedTone[] = [];

class Param {
  value = 0;
  setValueAtTime(v: number): void {
    this.value = v;
  }
  exponentialRampToValueAtTime(): void {}
}

export class FakeAudioContext {
  state: 'running' | 'suspended' | 'closed' = 'running';
  destination = {};
  get currentTime(): number {
    return Date.now() / 1000;
  }
  createGain() {
    return { gain: new Param(), connect: () => {} };
  }
  createOscillator() {
    const frequency = new Param();
    let envelope: { gain: Param } | null = null;
    return {
      type: 'square',
      frequency,
      connect: (node: { gain: Param }) => {
        envelope = node;
      },
      start: () => recordedTones.push({ atMs: Date.now(), frequency: frequency.value, gain: envelope?.gain.value ?? 0 }),
      stop: () => {},
    };
  }
  async resume(): Promise<void> {
    this.state = 'running';
  }
  async close(): Promise<void> {
    this.state = 'closed';
  }
}
