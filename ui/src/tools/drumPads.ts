// The drum pads and their keys: one physical key per articulation, Shift either way except on the
// backslash key, where Shift picks the middle cowbell.
export interface DrumPad {
  id: string;
  articulationId: number;
  readArticulationIds?: readonly number[];
  code: string;
  /** Absent: Shift either way. */
  shift?: boolean;
  label: string;
}

export const drumPads: readonly DrumPad[] = [
  { id: 'snare-hit', articulationId: 38, readArticulationIds: [38, 40], code: 'KeyQ', label: 'Snare (hit)' },
  { id: 'snare-side', articulationId: 37, code: 'KeyA', label: 'Snare (side stick)' },
  { id: 'snare-rim', articulationId: 91, code: 'KeyZ', label: 'Snare (rim shot)' },
  { id: 'hihat-closed', articulationId: 42, code: 'KeyW', label: 'Hi-Hat (closed)' },
  { id: 'hihat-half', articulationId: 92, code: 'KeyS', label: 'Hi-Hat (half)' },
  { id: 'hihat-open', articulationId: 46, code: 'KeyX', label: 'Hi-Hat (open)' },
  { id: 'hihat-pedal', articulationId: 44, code: 'KeyC', label: 'Pedal Hi-Hat (hit)' },
  { id: 'kick-1', articulationId: 35, code: 'KeyE', label: 'Kick 1' },
  { id: 'kick-2', articulationId: 36, code: 'KeyD', label: 'Kick 2' },
  { id: 'high-floor-tom', articulationId: 50, code: 'KeyO', label: 'High FloorTom (hit)' },
  { id: 'high-tom', articulationId: 48, code: 'BracketRight', label: 'High Tom (hit)' },
  { id: 'mid-tom', articulationId: 47, code: 'BracketLeft', label: 'Mid Tom (hit)' },
  { id: 'low-tom', articulationId: 45, code: 'KeyP', label: 'Low Tom (hit)' },
  { id: 'low-floor-tom', articulationId: 43, code: 'KeyI', label: 'Low FloorTom (hit)' },
  { id: 'ride-edge', articulationId: 93, code: 'KeyR', label: 'Ride (edge)' },
  { id: 'ride-middle', articulationId: 51, code: 'KeyF', label: 'Ride (middle)' },
  { id: 'ride-bell', articulationId: 53, code: 'KeyV', label: 'Ride (bell)' },
  { id: 'splash', articulationId: 55, code: 'KeyU', label: 'Splash (hit)' },
  { id: 'china', articulationId: 52, code: 'KeyY', label: 'China (hit)' },
  { id: 'crash-high', articulationId: 49, code: 'KeyT', label: 'Crash high (hit)' },
  { id: 'crash-medium', articulationId: 57, code: 'KeyG', label: 'Crash medium (hit)' },
  { id: 'cowbell-low', articulationId: 99, code: 'Backslash', shift: false, label: 'Cowbell low (hit)' },
  { id: 'cowbell-mid', articulationId: 56, code: 'Backslash', shift: true, label: 'Cowbell mid (hit)' },
  { id: 'cowbell-high', articulationId: 102, code: 'Slash', shift: false, label: 'Cowbell high (hit)' },
];

export function readArticulationIdsOf(pad: DrumPad): readonly number[] {
  return pad.readArticulationIds ?? [pad.articulationId];
}

export function drumPadOfArticulation(id: number): DrumPad | undefined {
  return drumPads.find((pad) => pad.articulationId === id);
}

export const drumPadByArticulationId: ReadonlyMap<number, DrumPad> = new Map(drumPads.map((pad) => [pad.articulationId, pad]));

/** The character printed on a pad; it also names the pad's key. */
export function drumPadShortcut(pad: DrumPad): string {
  if (pad.code.startsWith('Key')) return pad.code.slice(3);
  if (pad.code === 'BracketLeft') return '[';
  if (pad.code === 'BracketRight') return ']';
  if (pad.code === 'Backslash') return pad.shift ? '|' : '\\';
  if (pad.code === 'Slash') return '/';
  return '';
}

export function padMatchesAnyArticulation(pad: DrumPad, ids: ReadonlySet<number>): boolean {
  return readArticulationIdsOf(pad).some((id) => ids.has(id));
}

export function isArticulationLit(id: number, ids: ReadonlySet<number> | null | undefined): boolean {
  if (!ids) return false;
  const pad = drumPadByArticulationId.get(id);
  return pad ? padMatchesAnyArticulation(pad, ids) : ids.has(id);
}

export function articulationIdsToMatch(id: number): readonly number[] {
  const pad = drumPadByArticulationId.get(id);
  return pad ? readArticulationIdsOf(pad) : [id];
}

// One entry per physical key and Shift state, built once: a pad whose Shift does not matter takes both.
const padByKey = new Map<string, DrumPad>();
for (const pad of drumPads) {
  for (const shift of pad.shift === undefined ? [false, true] : [pad.shift]) padByKey.set(`${pad.code}|${shift}`, pad);
}

export type DrumKeyEvent = Pick<KeyboardEvent, 'code' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey' | 'repeat'>;

/** The pad a key places, by the key's position so that the keyboard layout does not matter. */
export function drumPadForKeyEvent(event: DrumKeyEvent): DrumPad | undefined {
  if (event.ctrlKey || event.metaKey || event.altKey || event.repeat) return undefined;
  return padByKey.get(`${event.code}|${event.shiftKey}`);
}
