import { afterEach, describe, expect, it } from 'vitest';
import { noteEngineSeek, pendingEngineSeek, setEnginePlaybackActive } from './engine/engineFlags';
import type { EnginePlaybackHost } from './engine/enginePlayback';
import { snapshotTick, splitChannelLevels, TransportFollower, type TransportSnapshot } from './transportFollower';

const Q32 = 4294967296;

function snapshot(over: Partial<TransportSnapshot> = {}): TransportSnapshot {
  return { sequence: 1, sample_position: 48000, tick_position_q32: 1920 * Q32, tempo_milli_bpm: 120000, sample_rate: 48000, playback_state: 1, channel_levels: [], ...over };
}

function host() {
  const calls = {
    position: [] as number[],
    marker: [] as number[],
    trackLevels: [] as Array<Map<number, number>>,
    liveLevels: [] as number[],
    forgotten: [] as string[],
  };
  const channels = new Map([[0, 5], [1, 6]]);
  const h = {
    routing: { forgetEngineChannels: (reason: string) => calls.forgotten.push(reason) },
    channelOf: (i: number) => channels.get(i),
    follower: {
      playerBar: { api: null, updatePositionFromEngineTick: (t: number) => calls.position.push(t) },
      playbackSync: { setPlaybackBeatFromEngineTick: (t: number) => calls.marker.push(t) },
      mixerMeter: {
        setEngineTrackLevels: (m: ReadonlyMap<number, number>) => calls.trackLevels.push(new Map(m)),
        setEngineLiveInputLevel: (l: number) => calls.liveLevels.push(l),
      },
      trackList: { tracks: [{ index: 0 }, { index: 1 }, { index: 2 }] },
    },
  } as unknown as EnginePlaybackHost;
  return { h, calls };
}

afterEach(() => setEnginePlaybackActive(false));

describe('the engine tick of a snapshot', () => {
  it.each([
    { name: 'the Q32 tick, rounded', s: snapshot({ tick_position_q32: 1920.6 * Q32 }), tick: 1921 },
    { name: 'tick 0 at the start: derived from the samples, also 0', s: snapshot({ tick_position_q32: 0, sample_position: 0 }), tick: 0 },
    { name: 'no Q32 tick: one second at 120 BPM is two quarters', s: snapshot({ tick_position_q32: 0 }), tick: 1920 },
    { name: 'a negative Q32 value (wrapped) falls back to the samples', s: snapshot({ tick_position_q32: -5, sample_position: 24000 }), tick: 960 },
  ])('$name', ({ s, tick }) => {
    expect(snapshotTick(s, 960)).toBe(tick);
  });
});

describe('the follower', () => {
  it('moves the markers and the position once per 33 ms while the engine plays, paused included', () => {
    const { h, calls } = host();
    const f = new TransportFollower(() => h);
    setEnginePlaybackActive(true, 960);
    f.receive(snapshot());
    f.frame(100);
    f.frame(120);
    f.receive(snapshot({ playback_state: 2, tick_position_q32: 2000 * Q32 }));
    f.frame(134);
    expect(calls.position).toEqual([1920, 2000]);
    expect(calls.marker).toEqual([1920, 2000]);
  });

  it('moves nothing while engine playback is not active, or the engine is stopped', () => {
    const { h, calls } = host();
    const f = new TransportFollower(() => h);
    f.receive(snapshot());
    f.frame(100);
    setEnginePlaybackActive(true, 960);
    f.receive(snapshot({ playback_state: 0 }));
    f.frame(200);
    expect(calls.position).toEqual([]);
  });

  it('drives the track meters by channel and the live input by the loudest channel of no track; an empty list leaves them', () => {
    const { h, calls } = host();
    const f = new TransportFollower(() => h);
    setEnginePlaybackActive(true, 960);
    f.receive(snapshot({ channel_levels: [] }));
    f.frame(100);
    expect(calls.trackLevels).toEqual([]);
    f.receive(snapshot({ channel_levels: [[5, 0.5], [9, 0.2], [10, 0.7]] }));
    f.frame(200);
    expect(calls.trackLevels).toEqual([new Map([[0, 0.5], [1, 0]])]);
    expect(calls.liveLevels).toEqual([0.7]);
  });

  it('a falling snapshot sequence (a new engine) leaves the channels to the replacement notice', () => {
    // The new engine's first snapshots may come after the page set its channels up there again.
    const { h, calls } = host();
    const f = new TransportFollower(() => h);
    f.receive(snapshot({ sequence: 900 }));
    f.receive(snapshot({ sequence: 3 }));
    expect(calls.forgotten).toEqual([]);
  });

  it('after a seek keeps the display off the positions from before it until the engine reports the target', () => {
    const { h, calls } = host();
    const f = new TransportFollower(() => h);
    setEnginePlaybackActive(true, 960);
    // Bar 40 of 4/4 at 960 ticks per quarter, asked for at 1000 ms while the engine plays bar 3.
    const target = 39 * 4 * 960;
    noteEngineSeek(target, 1000);
    f.receive(snapshot({ tick_position_q32: 9000 * Q32, channel_levels: [[5, 0.5]] }));
    f.frame(1040);
    expect(calls.position).toEqual([]);
    expect(calls.marker).toEqual([]);
    expect(calls.trackLevels.length).toBe(1);
    // 60 ms later the engine is 120 ticks past the target: that is the seek's position.
    f.receive(snapshot({ tick_position_q32: (target + 120) * Q32 }));
    f.frame(1080);
    expect(calls.position).toEqual([target + 120]);
    expect(pendingEngineSeek()).toBeNull();
    // The hold is over: any later position shows again.
    f.receive(snapshot({ tick_position_q32: 100 * Q32 }));
    f.frame(1120);
    expect(calls.position).toEqual([target + 120, 100]);
  });

  it.each([
    { name: 'a seek back: positions ahead of the target are held', tick: 30000, now: 1100, held: true },
    { name: 'just before the target (within a beat lookup tolerance) counts as there', tick: 9904, now: 1100, held: false },
    { name: 'a seek the engine skipped as near: the old position plays on from the target', tick: 10100, now: 1100, held: false },
    { name: 'a seek the engine never reports ends its hold after 1500 ms', tick: 30000, now: 2500, held: false },
  ])('$name', ({ tick, now, held }) => {
    const { h, calls } = host();
    const f = new TransportFollower(() => h);
    setEnginePlaybackActive(true, 960);
    noteEngineSeek(10000, 1000);
    f.receive(snapshot({ tick_position_q32: tick * Q32 }));
    f.frame(now);
    expect(calls.position).toEqual(held ? [] : [tick]);
  });

  it('splits levels without any routed track into the live input alone', () => {
    expect(splitChannelLevels([[3, 0.4]], [{ index: 0 }], () => undefined)).toEqual({ trackLevels: null, liveInputLevel: 0.4 });
  });
});
