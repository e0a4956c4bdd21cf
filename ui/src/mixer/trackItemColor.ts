// The palette colour a track is shown in: its own colour when it is one of the palette's, else the
// default colour of its instrument category (drums blue, bass green, every other category red).
const PALETTE_HEXES = ['#7F1D1D', '#365314', '#1E3A8A', '#064E3B', '#164E63', '#713F12', '#4C1D95', '#701A75'];
const RED = '#7F1D1D';
const GREEN = '#365314';
const BLUE = '#1E3A8A';

function paletteHexOf(text: string): string | null {
  const t = text.trim().toLowerCase();
  if (t === '') return null;
  const match = (candidate: string) => PALETTE_HEXES.find((hex) => hex.toLowerCase() === candidate) ?? null;
  return match(t) ?? (t.length === 9 && t.startsWith('#') ? match(t.slice(0, 7)) : null);
}

function categoryHex(midiProgram: number, isPercussion: boolean): string {
  if (isPercussion) return BLUE;
  return midiProgram >= 32 && midiProgram <= 39 ? GREEN : RED;
}

export function trackItemColor(colorText: string | null | undefined, midiProgram: number, isPercussion: boolean): string {
  return paletteHexOf(colorText ?? '') ?? categoryHex(midiProgram, isPercussion);
}
