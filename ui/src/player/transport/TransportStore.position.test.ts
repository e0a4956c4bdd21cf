import type { model } from '@coderline/alphatab';
import { attachedPlayer, quarterBars, settle } from '../testing/playerFixture';
import type { PlayerBarCollaborators } from '../PlayerBarStore';
import { reportPlayerState } from '../playerStateReport';

// Bar 1: four quarters in 4/4; bar 2: eight eighths; bar 3: three quarters in 3/4.
const mixedBars = '\\tempo 120 . :4 c4 c4 c4 c4 | :8 c4 c4 c4 c4 c4 c4 c4 c4 | \\ts 3 4 :4 c4 c4 c4';
const beat = (api: { score: model.Score }, bar: number, index: number) => api.score.tracks[0].staves[0].bars[bar - 1].voices[0].beats[index - 1];

describe('position display', () => {
  it.each([
    { tick: 0, shown: [1, 1, '4/4'] },
    { tick: 2890, shown: [1, 4, '4/4'] },
    { tick: 3840, shown: [2, 1, '4/4'] },
    { tick: 3840 + 480 * 5 + 10, shown: [2, 6, '4/4'] },
    { tick: 7680, shown: [3, 1, '3/4'] },
    { tick: 7680 + 1930, shown: [3, 3, '3/4'] },
  ])('tick $tick shows bar, beat and time signature $shown', ({ tick, shown }) => {
    const { store } = attachedPlayer(mixedBars);
    store.displayPositionFromTick(tick);
    expect([store.currentBar, store.currentBeat, store.timeSignature]).toEqual(shown);
  });

  it('a bar of eight eighths shows its notated beats 1 to 8 while playing through it', () => {
    const { api, store } = attachedPlayer(mixedBars);
    api.playerState = 1 as never;
    store.setPlaying(true);
    const shown: number[] = [];
    for (let k = 0; k < 8; k++) {
      store.setPlayerPosition({ currentTick: 3840 + k * 480 + 20 });
      shown.push(store.currentBeat);
    }
    expect(shown).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(store.currentBar).toBe(2);
  });

  it('the tempo shown follows the bar, counting a change written at the bar\'s start', () => {
    const { store } = attachedPlayer('\\tempo 120 . ' + quarterBars(4) + ' | \\tempo 90 :4 c4 c4 c4 c4 | :4 c4 c4 c4 c4');
    const shown = [1, 4, 5, 6, 2].map((bar) => {
      store.seekToBar(bar);
      return store.temp;
    });
    expect(shown).toEqual([120, 120, 90, 90, 120]);
  });
});

describe('the head after playback ends or pauses', () => {
  function playTo(ticks: number[], collaborators: PlayerBarCollaborators = {}) {
    const player = attachedPlayer('\\tempo 120 . ' + quarterBars(3), collaborators);
    player.api.playerState = 1 as never;
    player.store.setPlaying(true);
    for (const tick of ticks) {
      player.api.tickPosition = tick;
      player.store.setPlayerPosition({ currentTick: tick });
    }
    return player;
  }

  /** The score view's handling of alphaTab's not-playing report. */
  function reportStopped(player: ReturnType<typeof playTo>, stopped: boolean, viewStateRestorePending = false) {
    player.api.playerState = 0 as never;
    return reportPlayerState(player.store, { playing: false, stopped, hintBeat: null, viewStateRestorePending });
  }

  it('pausing inside a beat parks the head on its start, and the next start begins there', async () => {
    const player = playTo([500, 1200, 2100]);
    reportStopped(player, false);
    expect([player.api.tickPosition, player.store.currentBar, player.store.currentBeat]).toEqual([1920, 1, 3]);
    expect(player.api.cursorTicks.at(-1)).toBe(1920);
    player.api.calls.length = 0;
    player.store.togglePlayPause();
    await settle();
    expect(player.store.resolveEngineStartTick()).toBe(1920);
    expect(player.api.calls).toEqual(['play']);
  });

  // Plays on from bar 1 into the repeat's second pass and pauses on its bar 1 beat 2; answers where
  // the head is parked then: its tick, bar and beat.
  function pauseInSecondPass(player: ReturnType<typeof attachedPlayer>): [number, number, number] {
    for (const tick of [4000, 7000, 8200, 8780]) {
      player.api.tickPosition = tick;
      player.store.setPlayerPosition({ currentTick: tick });
    }
    player.api.playerState = 0 as never;
    reportPlayerState(player.store, { playing: false, stopped: false, hintBeat: beat(player.api, 1, 2), viewStateRestorePending: false });
    return [player.api.tickPosition, player.store.currentBar, player.store.currentBeat];
  }

  it('pausing in the second pass of a repeat parks the head in that pass, not on the first', () => {
    // Bars 1 2 1 2 3: the second pass of bar 1 starts at 7680.
    const player = attachedPlayer('\\tempo 120 . \\ro :4 c4 c4 c4 c4 | \\rc 2 :4 c4 c4 c4 c4 | :4 c4 c4 c4 c4');
    player.api.playerState = 1 as never;
    player.store.setPlaying(true);
    expect(pauseInSecondPass(player)).toEqual([7680 + 960, 1, 2]);
  });

  it.each([
    ['Stop pressed while paused', (store: ReturnType<typeof attachedPlayer>['store']) => store.stop()],
    ['a switch of tabs while not playing', (store: ReturnType<typeof attachedPlayer>['store']) => store.prepareForTabSwitch()],
  ])('after %s, a pause in the second pass of a repeat still parks the head in that pass', (_name, before) => {
    const player = attachedPlayer('\\tempo 120 . \\ro :4 c4 c4 c4 c4 | \\rc 2 :4 c4 c4 c4 c4 | :4 c4 c4 c4 c4');
    before(player.store);
    player.api.playerState = 1 as never;
    reportPlayerState(player.store, { playing: true, stopped: false, hintBeat: null, viewStateRestorePending: false });
    expect(pauseInSecondPass(player)).toEqual([7680 + 960, 1, 2]);
  });

  it('at the natural end the head stays on the last played beat; the trailing 0 reports are ignored', () => {
    const player = playTo([4000, 8000, 11000]);
    const { api, store } = player;
    const last = beat(api, 3, 4);
    (api as unknown as { _currentBeat: unknown })._currentBeat = { beat: last };
    api.tickPosition = 11500;
    store.captureNaturalPlaybackFinish();
    api.tickPosition = 0;
    store.setPlayerPosition({ currentTick: 0 });
    expect(store.currentBar).toBe(3);
    reportStopped(player, true);
    store.setPlayerPosition({ currentTick: 0 });
    expect([api.tickPosition, store.currentBar, store.currentBeat, store.holdPlaybackEndPosition]).toEqual([10560, 3, 4, true]);
  });

  it('after the stop button the head is at the default head and far reports are ignored until the stop report', () => {
    const seeks: number[][] = [];
    const player = playTo([3000, 6000], { barSeekListener: (bar, tick) => seeks.push([bar, tick]) });
    player.store.stop();
    player.store.setPlayerPosition({ currentTick: 6100 });
    expect([player.api.tickPosition, player.store.currentBar]).toEqual([0, 1]);
    expect(seeks).toEqual([]);
    reportStopped(player, true);
    expect(seeks).toEqual([[1, 0]]);
    expect([player.api.tickPosition, player.store.currentBar, player.store.currentBeat]).toEqual([0, 1, 1]);
  });

  it('a tab view state waiting to be restored keeps the head where the restore puts it', () => {
    const player = playTo([500, 1200, 2100]);
    player.api.tickPosition = 2100;
    expect(reportStopped(player, false, true)).toBe(false);
    expect([player.api.tickPosition, player.store.isPlaying]).toEqual([2100, false]);
  });

  it('a report behind the program\'s seek while not playing is ignored', () => {
    const { store } = attachedPlayer();
    store.seekToBar(3);
    store.setPlayerPosition({ currentTick: 100 });
    expect(store.currentBar).toBe(3);
    store.setPlayerPosition({ currentTick: 7680 + 960 });
    expect([store.currentBar, store.currentBeat]).toEqual([3, 2]);
  });
});

describe('seeking', () => {
  it.each([
    { bar: 0, tick: 0 },
    { bar: 3.7, tick: 7680 },
    { bar: 99, tick: 5 * 3840 },
  ])('seekToBar($bar) clamps to the score and lands on tick $tick', ({ bar, tick }) => {
    const { api, store } = attachedPlayer();
    store.seekToBar(bar);
    expect(api.tickPosition).toBe(tick);
    expect(api.cursorTicks.at(-1)).toBe(tick);
  });

  it('seeking to the bar under the head while playing does nothing', () => {
    const seeks: number[] = [];
    const { api, store } = attachedPlayer(undefined, { barSeekListener: (b) => seeks.push(b) });
    store.seekToBar(2);
    api.playerState = 1 as never;
    store.setPlaying(true);
    seeks.length = 0;
    api.cursorTicks.length = 0;
    store.seekToBar(2);
    expect([api.tickPosition, api.cursorTicks.length, seeks.length]).toEqual([3840, 0, 0]);
  });

  it('stepping by beats moves within and across bars, and never while playing', () => {
    const { api, store } = attachedPlayer();
    store.seekToBar(2);
    expect(store.stepPlaybackToAdjacentBeat(-1)).toBe(true);
    expect([api.tickPosition, store.currentBar, store.currentBeat]).toEqual([2880, 1, 4]);
    expect(store.stepPlaybackToAdjacentBeat(1)).toBe(true);
    expect(api.tickPosition).toBe(3840);
    store.setPlaying(true);
    expect(store.stepPlaybackToAdjacentBeat(1)).toBe(false);
    expect(api.tickPosition).toBe(3840);
  });
});
