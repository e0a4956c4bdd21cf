// The note-on times alphaTab's own MIDI generation gives a score, repeats included, in ms.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));

export async function expectedNoteOnsMs(path, speed = 1) {
  const alphaTab = await import(require.resolve('@coderline/alphatab'));
  const settings = new alphaTab.Settings();
  const score = alphaTab.importer.ScoreLoader.loadScoreFromBytes(new Uint8Array(readFileSync(path)), settings);
  const midi = new alphaTab.midi.MidiFile();
  new alphaTab.midi.MidiFileGenerator(score, settings, new alphaTab.midi.AlphaSynthMidiFileHandler(midi)).generate();
  const events = midi.tracks.flatMap((t) => t.events).sort((a, b) => a.tick - b.tick);
  const division = midi.division;
  let tempo = 120;
  let lastTick = 0;
  let ms = 0;
  const times = [];
  for (const event of events) {
    ms += ((event.tick - lastTick) / division) * (60000 / tempo);
    lastTick = event.tick;
    if (event.type === alphaTab.midi.MidiEventType.TempoChange) tempo = event.beatsPerMinute ?? 60000000 / event.microSecondsPerQuarterNote;
    else if (event.type === alphaTab.midi.MidiEventType.NoteOn && (event.noteVelocity ?? event.data2 ?? 1) > 0) times.push(ms / speed);
  }
  // A chord is one onset.
  return times.filter((t, i) => i === 0 || t - times[i - 1] > 20).map((t, _, all) => t - all[0]);
}
