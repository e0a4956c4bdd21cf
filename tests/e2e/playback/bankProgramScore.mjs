// A small Guitar Pro 7 score made at run time for the engine's playback of bank and program
// changes: a guitar whose bank becomes 256 (a bank the General MIDI SoundFont lacks) in bar 2 and
// whose program is set again in bar 3, a bass that plays in bar 4 only, and a tempo change that
// falls between two ticks in bar 2. Every note stands alone in time, so each one's onset is heard.
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));

const TEX = `\\tempo 100
\\track "Guitar" \\instrument 25
3.3.4 5.3.4 7.3.4 r.4 | 3.3.4 {bank 256} 5.3.4 7.3.4 r.4 | 3.3.4 {instrument 27} 5.3.4 7.3.4 r.4 | r.1
\\track "Bass" \\instrument 33
r.1 | r.1 | r.1 | 3.3.4 5.3.4 7.3.4 r.4`;

// `guitarBank` is the bank the guitar starts on (its first sound's), 0 unless given.
export async function writeBankProgramScore(path, { guitarBank = 0 } = {}) {
  const alphaTab = await import(require.resolve('@coderline/alphatab'));
  const settings = new alphaTab.Settings();
  const importer = new alphaTab.importer.AlphaTexImporter();
  importer.initFromString(TEX, settings);
  const score = importer.readScore();
  // 0.123 of the bar: tick 3840 + 472.32.
  score.masterBars[1].tempoAutomations.push(alphaTab.model.Automation.buildTempoAutomation(false, 0.123, 112, 2));
  score.tracks[0].playbackInfo.bank = guitarBank;
  score.finish(settings);
  writeFileSync(path, new alphaTab.exporter.Gp7Exporter().export(score, settings), { mode: 0o600 });
  // What the app reads back: the changes have to survive the file.
  const back = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(require('node:fs').readFileSync(path)), settings);
  const automations = back.tracks[0].staves[0].bars.flatMap((b) => b.voices[0].beats.flatMap((beat) => beat.automations.map((a) => [a.type, a.value])));
  const tempos = back.masterBars[1].tempoAutomations.map((a) => a.ratioPosition);
  return { automations, tempos, guitarBank: back.tracks[0].playbackInfo.bank, AutomationType: alphaTab.model.AutomationType };
}
