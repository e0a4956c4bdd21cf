// The count-in and click sound choices, shared by the metronome dialog and the playback preferences.
export interface CountInOption {
  value: string;
  labelKey: string;
  defaultLabel: string;
  bars: number;
}

export interface MetronomeSoundOption {
  value: 'click' | 'bell';
  labelKey: string;
  defaultLabel: string;
}

export const countInOptions: readonly CountInOption[] = [
  { value: '1', labelKey: 'metronomeSettings.countIn.1', defaultLabel: '1 bar', bars: 1 },
  { value: '2', labelKey: 'metronomeSettings.countIn.2', defaultLabel: '2 bars', bars: 2 },
  { value: '4', labelKey: 'metronomeSettings.countIn.4', defaultLabel: '4 bars', bars: 4 },
];

export const metronomeSoundOptions: readonly MetronomeSoundOption[] = [
  { value: 'click', labelKey: 'metronomeSettings.sound.click', defaultLabel: 'Metronome Click' },
  { value: 'bell', labelKey: 'metronomeSettings.sound.bell', defaultLabel: 'Metronome Bell' },
];
