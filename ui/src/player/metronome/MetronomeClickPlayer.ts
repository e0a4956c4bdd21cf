// Short WebAudio tones for the in-page metronome and count-in. A page without an audio
// context class stays silent without error.
import { CLICK_RAMP_FLOOR_GAIN, CLICK_STOP_TAIL_SECONDS, metronomeSoundByName } from './metronomeSounds';

type ContextClass = new () => AudioContext;

function audioContextClass(): ContextClass | null {
  const w = globalThis as unknown as { AudioContext?: ContextClass; webkitAudioContext?: ContextClass };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

export class MetronomeClickPlayer {
  private context: AudioContext | null = null;

  private ensureContext(): AudioContext | null {
    if (this.context) return this.context;
    const Context = audioContextClass();
    if (!Context) return null;
    this.context = new Context();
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

  play(sound: string, gain: number, accent: boolean): void {
    if (!Number.isFinite(gain) || gain <= 0) return;
    const context = this.ensureContext();
    if (!context) return;
    if (context.state === 'suspended') {
      context.resume().then(
        () => this.tone(context, sound, gain, accent),
        () => {},
      );
      return;
    }
    this.tone(context, sound, gain, accent);
  }

  dispose(): void {
    const context = this.context;
    this.context = null;
    void context?.close().catch(() => {});
  }

  private tone(context: AudioContext, soundName: string, gain: number, accent: boolean): void {
    const sound = metronomeSoundByName(soundName);
    const t = context.currentTime;
    const envelope = context.createGain();
    envelope.connect(context.destination);
    envelope.gain.setValueAtTime(gain, t);
    envelope.gain.exponentialRampToValueAtTime(CLICK_RAMP_FLOOR_GAIN, t + sound.durationSeconds);
    const oscillator = context.createOscillator();
    oscillator.type = sound.type;
    oscillator.frequency.setValueAtTime(accent ? sound.accentFrequency : sound.frequency, t);
    oscillator.connect(envelope);
    oscillator.start(t);
    oscillator.stop(t + sound.durationSeconds + CLICK_STOP_TAIL_SECONDS);
  }
}
