// Writes examples/velmor-example.gp: the example score's alphaTex text read by alphaTab and written
// by its Guitar Pro 7 exporter, as a save from the score view would. Run: node scripts/make-example-score.mjs
import * as alphaTab from '@coderline/alphatab';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const here = new URL('..', import.meta.url).pathname;
const settings = new alphaTab.Settings();
const importer = new alphaTab.importer.AlphaTexImporter();
importer.initFromString(readFileSync(`${here}src/score/exampleScore.alphatex`, 'utf8'), settings);
const score = importer.readScore();
score.rebuildRepeatGroups();
score.finish(settings);
const bytes = new alphaTab.exporter.Gp7Exporter().export(score, settings);
const target = `${here}examples/velmor-example.gp`;
writeFileSync(`${target}.tmp`, bytes);
renameSync(`${target}.tmp`, target);
console.log(`wrote ${target} (${bytes.length} bytes)`);
