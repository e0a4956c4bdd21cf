// The count-in before an in-page start. Its clicks are placed on the audio clock all at once, and
// the score starts one beat after the last on that clock, so a busy page makes none of them
// uneven. A page-wide token makes a cancelled or superseded count-in inert even when its timer
// still fires; its clicks still to come go with its audio context.
import { MetronomeClickPlayer } from './MetronomeClickPlayer';
import { parseTimeSignature, type MetronomeSettingsSource } from './metronomeSettings';
import { CLICK_START_LEAD_SECONDS } from './metronomeSounds';

let countInToken = 0;
let stopRunning: (() => void) | null = null;

/** The longest the score waits for a count-in's audio clock after the count-in's length. */
export const COUNT_IN_CLOCK_WAIT_MS = 10000;

/** Every running count-in stops clicking and never completes. */
export function cancelAllCountIns(): void {
  countInToken += 1;
  const stop = stopRunning;
  stopRunning = null;
  stop?.();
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
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  getStore().setCountInPlaybackPhase(true);

  const stop = () => {
    if (stopped) return;
    stopped = true;
    if (stopRunning === stop) stopRunning = null;
    if (timer) clearTimeout(timer);
    player.dispose();
    getStore().setCountInPlaybackPhase(false);
  };
  stopRunning = stop;

  void player.warmUp().then(() => {
    if (!current() || stopped) return;
    const plan = countInPlan(getStore());
    const store = getStore();
    player.prepare(store.metronomeSound);
    // The clicks go on the clock a moment ahead of it. When the clock has passed the first before all
    // were placed (the machine stalled the page meanwhile), that one would sound late: all are taken
    // back and placed again from the clock as it is then.
    let start = 0;
    let placed: Array<() => void> = [];
    for (let attempt = 0; attempt < 3; attempt++) {
      for (const takeBack of placed) takeBack();
      start = player.now() + CLICK_START_LEAD_SECONDS;
      placed = [];
      for (let k = 0; k < plan.clicks; k++) {
        const beat = k % plan.numerator;
        placed.push(player.play(store.metronomeSound, store.getMetronomeVolumeForBeat(beat, 'countIn'), store.metronomeAccentFirstBeat && beat === 0, start + (k * plan.intervalMs) / 1000));
      }
      if (player.now() <= start) break;
    }
    const end = start + (plan.clicks * plan.intervalMs) / 1000;
    const latest = Date.now() + plan.clicks * plan.intervalMs + COUNT_IN_CLOCK_WAIT_MS;
    // The timer may fire before the audio clock has got there (an output that started late).
    const finish = () => {
      timer = null;
      if (!current() || stopped) return;
      const left = (end - player.now()) * 1000;
      if (left > 0 && Date.now() < latest) {
        timer = setTimeout(finish, Math.max(5, left));
        return;
      }
      stop();
      onDone();
    };
    timer = setTimeout(finish, plan.clicks * plan.intervalMs + CLICK_START_LEAD_SECONDS * 1000);
  });

  return () => {
    if (current()) cancelAllCountIns();
    stop();
  };
}
