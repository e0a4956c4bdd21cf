import { describe, expect, it } from 'vitest';
import { drawTunerTrail, type TrailContext, type TunerTrailPoint } from './tunerTrail';

interface Call { op: string; args: unknown[]; state: Record<string, unknown> }

// A 2D context that records each drawing call with the drawing state in force when it was made.
function recordingContext() {
  const calls: Call[] = [];
  const state: Record<string, unknown> = { globalAlpha: 1, lineWidth: 1, strokeStyle: '', fillStyle: '', font: '', dash: [] };
  const saved: Record<string, unknown>[] = [];
  const record = (op: string) => (...args: unknown[]) => {
    calls.push({ op, args, state: { ...state } });
  };
  const ctx = new Proxy({} as Record<string, unknown>, {
    get(_, key: string) {
      if (key === 'save') return () => saved.push({ ...state });
      if (key === 'restore') return () => Object.assign(state, saved.pop());
      if (key === 'setLineDash') return (dash: number[]) => (state.dash = dash);
      if (key === 'measureText') return (text: string) => ({ width: text.length * 6 });
      if (key in state) return state[key];
      return record(key);
    },
    set(_, key: string, value) {
      state[key] = value;
      return true;
    },
  });
  return { ctx: ctx as unknown as TrailContext, calls };
}

const point = (time: number, cents: number, noteName = 'A2', noteChanged = false): TunerTrailPoint => ({ time, cents, color: '#22c55e', noteName, noteChanged });

describe('drawTunerTrail', () => {
  it('draws nothing on an empty canvas', () => {
    const { ctx, calls } = recordingContext();
    const trail = [point(0, 0), point(10, 1)];
    drawTunerTrail(ctx, 0, 100, trail, undefined, 10, 3, 13);
    expect(calls).toEqual([]);
    expect(trail).toHaveLength(2);
  });

  it('drops points older than the trail window before drawing', () => {
    const { ctx } = recordingContext();
    const now = 10000;
    const trail = [point(now - 3100, 5), point(now - 2900, 5), point(now - 100, 5)];
    drawTunerTrail(ctx, 300, 200, trail, undefined, now, 3, 13);
    expect(trail.map((p) => p.time)).toEqual([now - 2900, now - 100]);
  });

  it('marks a note change with a dashed line and both names, and joins no segment across it', () => {
    const { ctx, calls } = recordingContext();
    const now = 3000;
    const W = 300;
    const H = 200;
    const trail = [point(1000, 0, 'A2'), point(1500, 10, 'A2'), point(2000, -10, 'D3', true), point(2500, 0, 'D3')];
    drawTunerTrail(ctx, W, H, trail, undefined, now, 3, 13);
    const x = (t: number) => ((t - now + 3000) / 3000) * W;
    const y = (c: number) => H / 2 - (c / 100) * (H / 2);
    const segments = calls.filter((c) => c.op === 'lineTo' && c.state.lineWidth === 2.5);
    expect(segments.map((c) => c.args)).toEqual([[x(1500), y(10)], [x(2500), y(0)]]);
    const changeLine = calls.find((c) => c.op === 'moveTo' && (c.state.dash as number[]).join() === '5,4');
    expect(changeLine?.args).toEqual([x(2000), 4]);
    const labels = calls.filter((c) => c.op === 'fillText' && c.state.font === '10px monospace').map((c) => c.args);
    expect(labels).toEqual([['A2', x(2000) - 4 - 12, 14], ['D3', x(2000) + 4, 14]]);
    const newest = calls.filter((c) => c.op === 'arc').at(-1);
    expect(newest?.args.slice(0, 3)).toEqual([x(2500), y(0), 4]);
  });

  it('draws the head marker only while it is younger than the hold time', () => {
    const head = { cents: 20, color: '#eab308', time: 0 };
    const radii = (now: number) => {
      const { ctx, calls } = recordingContext();
      drawTunerTrail(ctx, 300, 200, [], head, now, 3, 13);
      return calls.filter((c) => c.op === 'arc').map((c) => c.args[2]);
    };
    expect(radii(1400)).toEqual([9]);
    expect(radii(1500)).toEqual([]);
  });
});
