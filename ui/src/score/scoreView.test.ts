import { describe, expect, it } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { buildScoreLoadOptions, exportScoreToGp7, loadScoreIntoView, renderTrackIndexesFor, type ScoreViewApi } from './scoreView';
import { createEmptyScore, importScoreBytes } from './scoreModel';
import { FakeScoreApi, exampleGp7Bytes } from './testing/fakeScoreApi';

const settings = new alphaTab.Settings();
const example = () => importScoreBytes(exampleGp7Bytes(), settings);
const asApi = (fake: FakeScoreApi) => fake as unknown as ScoreViewApi;
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('which track a tab renders', () => {
  it.each<[string, number[], number[] | undefined, number[]]>([
    ['no selection', [2, 5], undefined, [0]],
    ['an empty selection', [2, 5], [], [0]],
    ['the selected track index, as a position', [2, 5], [5], [1]],
    ['a track the score does not have', [2, 5], [9], [0]],
    ['a score without tracks', [], [5], []],
  ])('%s', (_name, indexes, selection, expected) => {
    const score = example(); // two tracks
    score.tracks.splice(indexes.length);
    indexes.forEach((index, i) => (score.tracks[i].index = index));
    expect(renderTrackIndexesFor(score, selection)).toEqual(expected);
    expect(buildScoreLoadOptions(score, selection, 480).preserveTick).toBe(480);
  });
});

describe('loading a score into the view', () => {
  it.each([
    { name: 'without options the position goes to 0', options: undefined, tick: 0 },
    { name: 'options without a tick keep the position', options: { renderTrackArrayIndexes: [0] }, tick: 1234 },
    { name: 'a given tick is taken', options: { renderTrackArrayIndexes: [1], preserveTick: 960 }, tick: 960 },
    { name: 'a tick that is not finite keeps the position', options: { renderTrackArrayIndexes: [0], preserveTick: Number.NaN }, tick: 1234 },
  ])('$name', ({ options, tick }) => {
    const fake = new FakeScoreApi();
    fake.tickPosition = 1234;
    loadScoreIntoView(asApi(fake), example(), options);
    expect(fake.tickPosition).toBe(tick);
    expect(fake.loads[0].positions).toEqual(options?.renderTrackArrayIndexes ?? [0]);
    expect(fake.renders).toBe(0);
  });

  it('an empty score is rendered at once and again after the load, so no earlier score stays drawn', async () => {
    const fake = new FakeScoreApi();
    loadScoreIntoView(asApi(fake), createEmptyScore(settings, 'Untitled'));
    expect([fake.loads[0].positions, fake.renders]).toEqual([[], 1]);
    await flush();
    expect(fake.renders).toBe(2);
  });

  it('the player\'s MIDI is generated once, with the fix-ups, after the load', async () => {
    // Like alphaTab, the instance generates MIDI as it reports the score and again before it renders.
    class GeneratingApi extends FakeScoreApi {
      generations: string[] = [];
      phase = 'outside';
      loadMidiForScore() {
        this.generations.push(this.phase);
      }
      override load(score: unknown, positions?: number[]): boolean {
        this.phase = 'load';
        super.load(score, positions);
        this.loadMidiForScore();
        this.loadMidiForScore();
        this.phase = 'after';
        return true;
      }
    }
    const fake = new GeneratingApi();
    loadScoreIntoView(asApi(fake), example(), { renderTrackArrayIndexes: [0] });
    expect(fake.generations).toEqual([]);
    await flush();
    expect(fake.generations).toEqual(['after']);
    // Later regenerations (edits, tempo changes) run as before.
    fake.loadMidiForScore();
    expect(fake.generations).toEqual(['after', 'after']);
    expect(Object.prototype.hasOwnProperty.call(fake, 'loadMidiForScore')).toBe(false);
  });

  it('export of a view without a score gives absent; with one, Guitar Pro 7 bytes alphaTab reads', () => {
    const fake = new FakeScoreApi();
    expect(exportScoreToGp7(asApi(fake))).toBeUndefined();
    fake.load(example(), [0]);
    expect(importScoreBytes(exportScoreToGp7(asApi(fake))!, settings).tracks.length).toBe(2);
  });
});
