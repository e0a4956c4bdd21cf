// The drum panel's fixed tables: the percussion articulations its list offers and the marks of the
// kit staff, one above each pad.
import { drumPads } from '../drumPads';

export interface DrumMidiEntry {
  id: number;
  label: string;
}

export const drumMidiList: readonly DrumMidiEntry[] = [
  { id: 29, label: 'Ride (choke) 2' },
  { id: 30, label: 'Reverse Cymbal (hit)' },
  { id: 31, label: 'Snare (side stick) 2' },
  { id: 33, label: 'Metronome (hit)' },
  { id: 34, label: 'Metronome (bell)' },
  { id: 35, label: 'Kick (hit)' },
  { id: 36, label: 'Kick (hit) 2' },
  { id: 37, label: 'Snare (side stick)' },
  { id: 38, label: 'Snare (hit)' },
  { id: 39, label: 'Hand Clap (hit)' },
  { id: 40, label: 'Electric Snare (hit)' },
  { id: 41, label: 'Low Floor Tom (hit)' },
  { id: 42, label: 'Hi-Hat (closed)' },
  { id: 43, label: 'Very Low Tom (hit)' },
  { id: 44, label: 'Pedal Hi-Hat (hit)' },
  { id: 45, label: 'Low Tom (hit)' },
  { id: 46, label: 'Hi-Hat (open)' },
  { id: 47, label: 'Mid Tom (hit)' },
  { id: 48, label: 'High Tom (hit)' },
  { id: 49, label: 'Crash high (hit)' },
  { id: 50, label: 'High Floor Tom (hit)' },
  { id: 51, label: 'Ride (middle)' },
  { id: 52, label: 'China (hit)' },
  { id: 53, label: 'Ride (bell)' },
  { id: 54, label: 'Tambourine (hit)' },
  { id: 55, label: 'Splash (hit)' },
  { id: 56, label: 'Cowbell medium (hit)' },
  { id: 57, label: 'Crash medium (hit)' },
  { id: 58, label: 'Vibraslap (hit)' },
  { id: 59, label: 'Ride (edge) 2' },
  { id: 60, label: 'Bongo High (hit)' },
  { id: 61, label: 'Bongo Low (hit)' },
  { id: 62, label: 'Conga high (mute)' },
  { id: 63, label: 'Conga high (hit)' },
  { id: 64, label: 'Conga low (hit)' },
  { id: 65, label: 'Timbale high (hit)' },
  { id: 66, label: 'Timbale low (hit)' },
  { id: 67, label: 'Agogo high (hit)' },
  { id: 68, label: 'Agogo low (hit)' },
  { id: 69, label: 'Cabasa (hit)' },
  { id: 70, label: 'Left Maraca (hit)' },
  { id: 71, label: 'Whistle high (hit)' },
  { id: 72, label: 'Whistle low (hit)' },
  { id: 73, label: 'Guiro (hit)' },
  { id: 74, label: 'Guiro (scrap-return)' },
  { id: 75, label: 'Claves (hit)' },
  { id: 76, label: 'Woodblock high (hit)' },
  { id: 77, label: 'Woodblock low (hit)' },
  { id: 78, label: 'Cuica (mute)' },
  { id: 79, label: 'Cuica (open)' },
  { id: 80, label: 'Triangle (mute)' },
  { id: 81, label: 'Triangle (hit)' },
  { id: 82, label: 'Shaker (hit)' },
  { id: 83, label: 'Jingle Bell (hit)' },
  { id: 84, label: 'Bell Tree (hit)' },
  { id: 85, label: 'Castanets (hit)' },
  { id: 86, label: 'Surdo (hit)' },
  { id: 87, label: 'Surdo (mute)' },
  { id: 91, label: 'Snare (rim shot)' },
  { id: 92, label: 'Hi-Hat (half)' },
  { id: 93, label: 'Ride (edge)' },
  { id: 94, label: 'Ride (choke)' },
  { id: 95, label: 'Splash (choke)' },
  { id: 96, label: 'China (choke)' },
  { id: 97, label: 'Crash high (choke)' },
  { id: 98, label: 'Crash medium (choke)' },
  { id: 99, label: 'Cowbell low (hit)' },
  { id: 100, label: 'Cowbell low (tip)' },
  { id: 101, label: 'Cowbell medium (tip)' },
  { id: 102, label: 'Cowbell high (hit)' },
  { id: 103, label: 'Cowbell high (tip)' },
  { id: 104, label: 'Bongo High (mute)' },
  { id: 105, label: 'Bongo High (slap)' },
  { id: 106, label: 'Bongo Low (mute)' },
  { id: 107, label: 'Bongo Low (slap)' },
  { id: 108, label: 'Conga low (slap)' },
  { id: 109, label: 'Conga low (mute)' },
  { id: 110, label: 'Conga high (slap)' },
  { id: 111, label: 'Tambourine (return)' },
  { id: 112, label: 'Tambourine (roll)' },
  { id: 113, label: 'Tambourine (hand)' },
  { id: 114, label: 'Grancassa (hit)' },
  { id: 115, label: 'Piatti (hit)' },
  { id: 116, label: 'Piatti (hand)' },
  { id: 117, label: 'Cabasa (return)' },
  { id: 118, label: 'Left Maraca (return)' },
  { id: 119, label: 'Right Maraca (hit)' },
  { id: 120, label: 'Right Maraca (return)' },
  { id: 122, label: 'Shaker (return)' },
  { id: 123, label: 'Bell Tree (return)' },
  { id: 124, label: 'Golpe (thumb)' },
  { id: 125, label: 'Golpe (finger)' },
  { id: 126, label: 'Ride (middle) 2' },
  { id: 127, label: 'Ride (bell) 2' },
];

export const drumMidiListColumnCount = 9;

/** Cuts a list into columns of ceil(length / count) entries each, dropping empty columns. */
export function splitIntoColumns<T>(list: readonly T[], count: number): T[][] {
  const size = Math.max(1, Math.ceil(list.length / Math.max(1, count)));
  const columns: T[][] = [];
  for (let i = 0; i < list.length; i += size) columns.push(list.slice(i, i + size));
  return columns;
}

export const drumMidiListColumns = splitIntoColumns(drumMidiList, drumMidiListColumnCount);

export type KitStaffMarkShape = 'oval' | 'x' | 'diamond' | 'circleSlash' | 'circleX' | 'triangle';

export interface KitStaffMark {
  kind: KitStaffMarkShape;
  x: number;
  y: number;
  articulationId: number;
}

const markPlaces: readonly [string, KitStaffMarkShape, number, number][] = [
  ['snare-hit', 'oval', 10, 24],
  ['snare-side', 'x', 67, 26],
  ['snare-rim', 'diamond', 119.219, 31.8599],
  ['hihat-closed', 'x', 171, 0],
  ['hihat-half', 'circleSlash', 223, 0.42],
  ['hihat-open', 'circleX', 275, 0.42],
  ['hihat-pedal', 'x', 327, 67],
  ['kick-1', 'oval', 374, 55],
  ['kick-2', 'oval', 426, 49],
  ['high-floor-tom', 'oval', 478, 10],
  ['high-tom', 'oval', 530, 16],
  ['mid-tom', 'oval', 582, 29],
  ['low-tom', 'oval', 634, 36],
  ['low-floor-tom', 'oval', 686, 43],
  ['ride-edge', 'x', 743, 6],
  ['ride-middle', 'x', 795, 6],
  ['ride-bell', 'diamond', 847.219, 11.8599],
  ['splash', 'x', 899, -4],
  ['china', 'x', 951, -9],
  ['crash-high', 'x', 1003, -4],
  ['crash-medium', 'x', 1055, 2],
  ['cowbell-low', 'triangle', 1106.87, 13],
  ['cowbell-mid', 'triangle', 1158.87, 6],
  ['cowbell-high', 'triangle', 1210.87, 0],
];

export const kitStaffMarks: readonly KitStaffMark[] = markPlaces.map(([padId, kind, x, y]) => ({
  kind,
  x,
  y,
  articulationId: drumPads.find((pad) => pad.id === padId)?.articulationId ?? 0,
}));
