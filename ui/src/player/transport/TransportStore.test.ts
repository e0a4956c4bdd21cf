import { FakeAudioContext, recordedTones } from '../testing/FakeAudioContext';
import { attachedPlayer, bridge, settle } from '../testing/playerFixture';
import { CLICK_START_LEAD_SECONDS } from '../metronome/metronomeSounds';

beforeEach(() => {
  (globalThis as unknown as { AudioContext: unknown }).AudioContext = FakeAudioContext;
  recordedTones.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('play, pause and stop', () => {
  it.each([
    { name: 'just after the first bar\'s start', tick: 240, startsAt: 0 },
    { name: 'past the snap', tick: 241, startsAt: 241 },
    { name: 'in a later bar', tick: 5000, startsAt: 5000 },
  ])('a start $name begins at tick $startsAt', async ({ tick, startsAt }) => {
    const { api, store } = attachedPlayer();
    api.tickPosition = tick;
    expect(store.resolveEngineStartTick()).toBe(startsAt);
    store.togglePlayPause();
    await settle();
    expect(api.calls).toEqual(['play']);
  });

  it('pausing calls alphaTab\'s play-pause and the engine pause', async () => {
    const { api, store } = attachedPlayer();
    api.playerState = 1 as never;
    bridge.calls.length = 0;
    store.togglePlayPause();
    await settle();
    expect(api.calls).toEqual(['playPause']);
    expect(bridge.commands()).toContain('transport_pause');
  });

  it('stop while not playing rewinds at once, moves the edit cursor and always stops the engine', async () => {
    const seeks: Array<[number, number]> = [];
    bridge.calls.length = 0;
    const { api, store } = attachedPlayer(undefined, { barSeekListener: (bar, tick) => seeks.push([bar, tick]) });
    // The attach sends the metronome settings to the engine, at once or once the throttle's interval
    // since an earlier case's store is over; only then are the stop's own commands alone.
    await vi.waitFor(() => expect(bridge.commands()).toContain('metronome_configure'));
    store.seekToBar(4);
    seeks.length = 0;
    bridge.calls.length = 0;
    store.stop();
    await settle();
    expect(seeks).toEqual([[1, 0]]);
    expect([api.tickPosition, store.currentBar, store.currentBeat]).toEqual([0, 1, 1]);
    expect(bridge.commands()).toEqual(['transport_stop']);
  });

  it('a start waits for the last engine stop', async () => {
    const { api, store } = attachedPlayer();
    let release: () => void = () => {};
    bridge.on('transport_stop', () => new Promise((r) => (release = () => r({ status: 'ok', data: {} }))));
    try {
      store.stop();
      await settle();
      api.calls.length = 0;
      store.togglePlayPause();
      await settle();
      expect(api.calls).toEqual([]);
      release();
      await settle();
      expect(api.calls).toEqual(['play']);
    } finally {
      bridge.ok('transport_stop', {});
    }
  });

  it('a start that finishes after the API was replaced does not play', async () => {
    const { api, store } = attachedPlayer();
    store.togglePlayPause();
    store.detachApi();
    await settle();
    expect(api.calls).toEqual([]);
  });
});

describe('count-in', () => {
  it.each([
    { name: '4/4 at 120, two bars', tex: '\\tempo 120 . :4 c4 c4 c4 c4', bars: 2, speed: 1, interval: 500, accents: [0, 4], clicks: 8 },
    { name: '6/8 at 120, one bar', tex: '\\tempo 120 \\ts 6 8 . :8 c4 c4 c4 c4 c4 c4', bars: 1, speed: 1, interval: 250, accents: [0], clicks: 6 },
    { name: 'speed 0.5 keeps the shown tempo', tex: '\\tempo 120 . :4 c4 c4 c4 c4', bars: 1, speed: 0.5, interval: 500, accents: [0], clicks: 4 },
  ])('$name: clicks at the shown tempo, then playback', async ({ tex, bars, speed, interval, accents, clicks }) => {
    vi.useFakeTimers();
    const { api, store } = attachedPlayer(tex);
    store.setSpeed(speed);
    store.setMetronomeCountInBars(bars);
    store.setCountInEnabled(true);
    const t0 = Date.now();
    store.togglePlayPause();
    expect(store.isCountInPlaybackPhase).toBe(true);
    // The clicks start a moment ahead of the audio clock; the score one beat after the last.
    const lead = CLICK_START_LEAD_SECONDS * 1000;
    await vi.advanceTimersByTimeAsync(clicks * interval + lead - 1);
    expect(api.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(api.calls).toEqual(['play']);
    expect(store.isCountInPlaybackPhase).toBe(false);
    expect(recordedTones.map((t) => t.atMs - t0)).toEqual(Array.from({ length: clicks }, (_, k) => k * interval + lead));
    expect(recordedTones.map((t, k) => (t.frequency === 2200 ? k : -1)).filter((k) => k >= 0)).toEqual(accents);
    // The metronome is off: the count-in still sounds at its own volumes.
    expect(store.isMetronomeActive).toBe(false);
    expect(recordedTones.every((t) => t.gain === 1)).toBe(true);
  });

  it('play pressed during the count-in cancels it and nothing starts', async () => {
    vi.useFakeTimers();
    const { api, store } = attachedPlayer();
    store.setCountInEnabled(true);
    store.togglePlayPause();
    await vi.advanceTimersByTimeAsync(900);
    store.togglePlayPause();
    await vi.advanceTimersByTimeAsync(10000);
    await settle();
    expect(api.calls).toEqual([]);
    expect(recordedTones).toHaveLength(2);
    expect(store.isCountInPlaybackPhase).toBe(false);
  });
});
