// The count-in before an in-page start. A page-wide token makes a cancelled or superseded
// count-in inert even when its timers still fire.
import { MetronomeClickPlayer } from './MetronomeClickPlayer';
import { parseTimeSignature, type MetronomeSettingsSource } from './metronomeSettings';

let countInToken = 0;

/** Every running count-in stops clicking and never completes. */
export function cancelAllCountIns(): void {
  countInToken += 1;
}

export interface CountInPlan {
  clicks: number;
  numerator: number;
  intervalMs: number;
}

/** The displayed tempo counts, not the playback speed. */
export function countInPlan(store: MetronomeSettingsSource): CountInPlan {
  const bars = Math.max(1, store.metronomeCountInBars);
  const { numerator, denominator } = parseTimeSignature(store.timeSignature);
  const tempo = Math.max(1, store.temp);
  return { clicks: bars * numerator, numerator, intervalMs: (60000 * 4) / (tempo * Math.max(1, denominator)) };
}

export function startCountIn(getStore: () => MetronomeSettingsSource, onDone: () => void): () => void {
  cancelAllCountIns();
  const token = countInToken;
  const current = () => token === countInToken;
  const player = new MetronomeClickPlayer();
  const timers: ReturnType<typeof setTimeout>[] = [];
  let stopped = false;
  getStore().setCountInPlaybackPhase(true);

  const stop = () => {
    if (stopped) return;
    stopped = true;
    for (const t of timers) clearTimeout(t);
    player.dispose();
    getStore().setCountInPlaybackPhase(false);
  };

  void player.warmUp().then(() => {
    if (!current() || stopped) return;
    const plan = countInPlan(getStore());
    for (let k = 0; k < plan.clicks; k++) {
      timers.push(
        setTimeout(() => {
          if (!current()) return;
          const store = getStore();
          const beat = k % plan.numerator;
          player.play(store.metronomeSound, store.getMetronomeVolumeForBeat(beat, 'countIn'), store.metronomeAccentFirstBeat && beat === 0);
        }, k * plan.intervalMs),
      );
    }
    timers.push(
      setTimeout(() => {
        if (!current()) return;
        stop();
        onDone();
      }, plan.clicks * plan.intervalMs),
    );
  });

  return () => {
    if (current()) cancelAllCountIns();
    stop();
  };
}
