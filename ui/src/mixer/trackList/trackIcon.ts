import { AcousticGuitarIcon, BassIcon, DrumsIcon, InstrumentIcon, PianoIcon } from '../../components';
import type { TrackListItem } from '../TrackListStore';

/** Drums for percussion; else by program: basses, acoustic guitars, pianos, anything else. */
export function trackIconForItem(item: Pick<TrackListItem, 'isPercussion' | 'midiProgram'>) {
  if (item.isPercussion) return DrumsIcon;
  const p = item.midiProgram;
  if (p >= 32 && p <= 39) return BassIcon;
  if (p >= 24 && p <= 25) return AcousticGuitarIcon;
  if (p >= 0 && p <= 7) return PianoIcon;
  return InstrumentIcon;
}
