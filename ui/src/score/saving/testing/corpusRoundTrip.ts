import * as alphaTab from '@coderline/alphatab';
import { existsSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { SCORES_DIR } from '../../testing/scoreSummary';
import { fieldOf, formatLimitOf } from './formatLimits';
import { corpusFiles, roundTrip } from './roundTrip';

const SHOWN = 12;

/**
 * One shard of the corpus round trip: every score file the app opens, opened as a tab opens it,
 * saved as File > Save writes it, and read back by alphaTab's Guitar Pro 7 reader. Every
 * difference between the two models fails the file, but for what the format cannot hold
 * (formatLimits.ts, docs/limitations.md).
 */
export function roundTripShard(shard: number, shards: number): void {
  const files = existsSync(SCORES_DIR) ? corpusFiles().filter((_, i) => i % shards === shard) : [];
  describe.skipIf(files.length === 0)(`save and reopen (corpus shard ${shard + 1} of ${shards}; skipped without ../shared/testdata)`, () => {
    it.for(files)('%s', async (file, { skip }) => {
      alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
      const result = await roundTrip(file);
      // A file the app cannot open has nothing to save.
      if (!result) return skip();
      const lost = result.differences.filter((difference) => !formatLimitOf(file, difference, result.before));
      const shown = lost.slice(0, SHOWN).map((d) => `${d.path.join('.')} [${fieldOf(d)}]: ${JSON.stringify(d.before)} -> ${JSON.stringify(d.after)}`);
      if (lost.length > SHOWN) shown.push(`... and ${lost.length - SHOWN} more`);
      expect(shown, `what the saved file lost:\n${shown.join('\n')}`).toEqual([]);
    });
  });
}
