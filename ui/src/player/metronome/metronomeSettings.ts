// What the metronome reads of the player's store.

export type MetronomeVolumeMode = 'playback' | 'countIn';

export type MetronomeSoundName = 'click' | 'bell';

/** The settings alone, as the engine's metronome receives them. */
export interface MetronomeSettings {
  readonly isMetronomeActive: boolean;
  readonly isCountInActive: boolean;
  readonly metronomeCountInBars: number;
  readonly metronomeSound: string;
  readonly metronomeAccentFirstBeat: boolean;
  readonly metronomeAccentVolumeLevel: number;
  readonly metronomeVolumeLevel: number;
}

/** The settings with the playback they click for. */
export interface MetronomeSettingsSource extends MetronomeSettings {
  readonly timeSignature: string;
  readonly temp: number;
  readonly isPlaying: boolean;
  readonly isCountInPlaybackPhase: boolean;
  /** Stop was pressed and the player has not yet said it stopped: its reports meanwhile are of the rewind. */
  readonly isStopping?: boolean;
  getMetronomeVolumeForBeat(beatInBar: number, mode?: MetronomeVolumeMode): number;
  setCountInPlaybackPhase(on: boolean): void;
}

/** Numerator and denominator of "n/d"; a part that is not a positive integer counts as 4. */
export function parseTimeSignature(text: string): { numerator: number; denominator: number } {
  const [n, d] = String(text).split('/');
  const part = (value: string | undefined) => {
    const number = Number(value);
    return Number.isInteger(number) && number > 0 ? number : 4;
  };
  return { numerator: part(n), denominator: part(d) };
}
