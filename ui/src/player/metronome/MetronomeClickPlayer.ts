// Short WebAudio tones for the in-page metronome and count-in. A page without an audio
// context class stays silent without error.
//
// Each tone is drawn once per context into a buffer, its decay included, and played from it at a
// steady level. A tone shaped by automation on the context's clock instead went silent when the
// page stalled past its place on that clock: the source then starts at once, but the decay it was
// given has already run its course. Started late, a buffer plays late but whole.
import { CLICK_RAMP_FLOOR_GAIN, CLICK_START_LEAD_SECONDS, CLICK_STOP_TAIL_SECONDS, metronomeSoundByName, type MetronomeSound } from './metronomeSounds';

type ContextClass = new () => AudioContext;

function audioContextClass(): ContextClass | null {
  const w = globalThis as unknown as { AudioContext?: ContextClass; webkitAudioContext?: ContextClass };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

export class MetronomeClickPlayer {
  private context: AudioContext | null = null;
  /** The tones drawn for the current context, by sound and pitch. */
  private tones = new Map<string, AudioBuffer>();

  private ensureContext(): AudioContext | null {
    if (this.context) return this.context;
    const Context = audioContextClass();
    if (!Context) return null;
    this.context = new Context();
    this.tones = new Map();
    return this.context;
  }

  /** Creates the context when missing and resumes it when suspended. */
  async warmUp(): Promise<void> {
    const context = this.ensureContext();
    if (context?.state === 'suspended') {
      try {
        await context.resume();
      } catch {
        // A context that cannot resume stays silent.
      }
    }
  }

  /** The context's clock in seconds, which `play` can place a tone on; 0 without a context. */
  now(): number {
    return this.ensureContext()?.currentTime ?? 0;
  }

  /**
   * Plays a tone now (a moment ahead), or at `at` on the context's clock: at once when the clock has
   * passed it. Answers a call that takes the tone back if it has not sounded yet.
   */
  play(sound: string, gain: number, accent: boolean, at?: number): () => void {
    if (!Number.isFinite(gain) || gain <= 0) return () => {};
    const context = this.ensureContext();
    if (!context) return () => {};
    if (context.state === 'suspended') {
      let cancelled = false;
      let placed: (() => void) | null = null;
      context.resume().then(
        () => {
          if (!cancelled) placed = this.tone(context, sound, gain, accent, at);
        },
        () => {},
      );
      return () => {
        cancelled = true;
        placed?.();
      };
    }
    return this.tone(context, sound, gain, accent, at);
  }

  /** Draws the tones of `sound` ahead, so that placing them later takes no time. */
  prepare(soundName: string): void {
    const context = this.ensureContext();
    if (!context) return;
    const sound = metronomeSoundByName(soundName);
    this.toneBuffer(context, sound, sound.frequency);
    this.toneBuffer(context, sound, sound.accentFrequency);
  }

  dispose(): void {
    const context = this.context;
    this.context = null;
    this.tones = new Map();
    void context?.close().catch(() => {});
  }

  private tone(context: AudioContext, soundName: string, gain: number, accent: boolean, at?: number): () => void {
    const sound = metronomeSoundByName(soundName);
    const t = at === undefined ? context.currentTime + CLICK_START_LEAD_SECONDS : Math.max(0, at);
    const level = context.createGain();
    level.gain.value = gain;
    level.connect(context.destination);
    const source = context.createBufferSource();
    source.buffer = this.toneBuffer(context, sound, accent ? sound.accentFrequency : sound.frequency);
    source.connect(level);
    source.start(t);
    return () => {
      try {
        source.stop();
      } catch {
        // A context already closed has taken the tone with it.
      }
    };
  }

  private toneBuffer(context: AudioContext, sound: MetronomeSound, frequency: number): AudioBuffer {
    const key = `${sound.type}:${frequency}:${sound.durationSeconds}`;
    const drawn = this.tones.get(key);
    if (drawn) return drawn;
    const buffer = drawTone(context, sound, frequency);
    this.tones.set(key, buffer);
    return buffer;
  }
}

/**
 * One tone at full level: the sound's wave (a square as the sum of its odd harmonics below half the
 * sample rate, as an oscillator draws it, so it does not alias), falling exponentially to the floor
 * over the sound's duration, then a short tail at the floor.
 */
function drawTone(context: AudioContext, sound: MetronomeSound, frequency: number): AudioBuffer {
  const rate = context.sampleRate;
  const length = Math.max(1, Math.ceil((sound.durationSeconds + CLICK_STOP_TAIL_SECONDS) * rate));
  const buffer = context.createBuffer(1, length, rate);
  const data = buffer.getChannelData(0);
  const harmonics: number[] = [];
  if (sound.type === 'square') {
    for (let k = 1; k * frequency < rate / 2; k += 2) harmonics.push(k);
  } else {
    harmonics.push(1);
  }
  const step = (2 * Math.PI * frequency) / rate;
  const fall = Math.log(CLICK_RAMP_FLOOR_GAIN) / (sound.durationSeconds * rate);
  const rampEnd = Math.round(sound.durationSeconds * rate);
  let peak = 0;
  for (let i = 0; i < length; i += 1) {
    let wave = 0;
    for (const k of harmonics) wave += Math.sin(k * step * i) / k;
    data[i] = wave;
    peak = Math.max(peak, Math.abs(wave));
  }
  for (let i = 0; i < length; i += 1) {
    const envelope = i < rampEnd ? Math.exp(fall * i) : CLICK_RAMP_FLOOR_GAIN;
    data[i] = peak > 0 ? (data[i] / peak) * envelope : 0;
  }
  return buffer;
}
