import { describe, expect, it } from 'vitest';
import type * as alphaTab from '@coderline/alphatab';
import { drawLoopRangeHighlight } from './playbackRange';
import { ScriptedPlayerApi } from '../testing/ScriptedPlayerApi';
import { texScore } from '../testing/scores';

const bars = (n: number) => Array.from({ length: n }, () => ':4 0.6 0.6 0.6 0.6').join(' | ');

describe('the loop highlight without a drawn selection layer', () => {
  // A score rebuilt (a track added) and not drawn again: alphaTab's own range highlight would
  // read bounds that are not there yet.
  it.each([
    ['no bounds lookup yet', null, false],
    ['a lookup without the beats', { findMasterBarByIndex: () => null, findBeat: () => null }, false],
    ['a lookup with the beats', { findMasterBarByIndex: () => null, findBeat: () => ({}) }, true],
  ])('%s', (_name, boundsLookup, highlighted) => {
    const api = new ScriptedPlayerApi(texScore(`\\tempo 120 . ${bars(4)}`));
    const asked: Array<[alphaTab.model.Beat, alphaTab.model.Beat]> = [];
    Object.assign(api, {
      renderer: { boundsLookup },
      highlightPlaybackRange: (start: alphaTab.model.Beat, end: alphaTab.model.Beat) => asked.push([start, end]),
    });
    drawLoopRangeHighlight(api, { startTick: 3840, endTick: 11520 });
    expect(asked.length > 0).toBe(highlighted);
  });
});
