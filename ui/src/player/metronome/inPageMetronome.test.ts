import { FakeAudioContext, recordedTones } from '../testing/FakeAudioContext';
import { attachedPlayer } from '../testing/playerFixture';
import { beatPositionAtTick } from './inPageMetronome';
import { reportPlayerState } from '../playerStateReport';
import { loadTestScore } from '../testing/scores';

beforeEach(() => {
  (globalThis as unknown as { AudioContext: unknown }).AudioContext = FakeAudioContext;
  recordedTones.length = 0;
});

describe('in-page click follower', () => {
  function playing() {
    const player = attachedPlayer();
    player.store.applyMetronomeDefault(true);
    player.api.playerState = 1 as never;
    player.store.setPlaying(true);
    player.api.playerStateChanged.emit({ state: 1 as never });
    return player;
  }

  it('clicks once per beat, accenting the bar\'s first, and keeps alphaTab\'s metronome silent', () => {
    const { api } = playing();
    for (const tick of [0, 100, 960, 1000, 1920, 2880, 3840]) api.playerPositionChanged.emit({ currentTick: tick });
    expect(recordedTones.map((t) => t.frequency)).toEqual([2200, 1400, 1400, 1400, 2200]);
    expect([api.metronomeVolume, api.countInVolume]).toEqual([0, 0]);
  });

  it.each([
    { name: 'at the same tick does not click the beat again', resumeAt: 1000, clicks: 0 },
    { name: 'elsewhere clicks the beat there', resumeAt: 5000, clicks: 1 },
  ])('resuming $name', ({ resumeAt, clicks }) => {
    const { api } = playing();
    api.tickPosition = 1000;
    api.playerPositionChanged.emit({ currentTick: 1000 });
    api.playerState = 0 as never;
    api.playerStateChanged.emit({ state: 0 as never });
    recordedTones.length = 0;
    api.tickPosition = resumeAt;
    api.playerState = 1 as never;
    api.playerStateChanged.emit({ state: 1 as never });
    api.playerPositionChanged.emit({ currentTick: resumeAt });
    expect(recordedTones).toHaveLength(clicks);
  });

  it('Stop clicks nothing for the rewind it reports, and the next start clicks its first beat', () => {
    const { api, store } = playing();
    for (const tick of [0, 960, 1920]) api.playerPositionChanged.emit({ currentTick: tick });
    recordedTones.length = 0;
    store.stop();
    // alphaTab reports the rewind to the start before it says it stopped.
    api.tickPosition = 0;
    api.playerPositionChanged.emit({ currentTick: 0 });
    api.playerStateChanged.emit({ state: 0 as never, stopped: true });
    reportPlayerState(store, { playing: false, stopped: true, hintBeat: null, viewStateRestorePending: false });
    expect(recordedTones).toHaveLength(0);
    api.playerState = 1 as never;
    api.playerStateChanged.emit({ state: 1 as never });
    reportPlayerState(store, { playing: true, stopped: false, hintBeat: null, viewStateRestorePending: false });
    api.playerPositionChanged.emit({ currentTick: 10 });
    expect(recordedTones.map((t) => t.frequency)).toEqual([2200]);
  });

  it('a repeated bar clicks where it is played, from alphaTab\'s tick cache', () => {
    const { score, tickCache } = loadTestScore('guitarpro5/repeat-close.gp5');
    // The second bar is played twice: its second pass starts one bar later on the playback axis.
    const secondPass = tickCache.getMasterBarStart(score.masterBars[2]) - 3840;
    expect(beatPositionAtTick(score, tickCache, secondPass + 960 + 5)).toEqual({ masterBarIndex: 1, beatInBar: 1 });
  });
});
