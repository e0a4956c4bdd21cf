// A keyboard of the 88 keys from A0 to C8 with the piano roll's markers; keys outside the playable
// range are greyed out and cannot be clicked.
import { memo, useMemo, useState, type MouseEvent } from 'react';
import { cx } from '../../components/classNames';
import { midiNoteName, pianoKeyboardRange, type MidiRange, type PianoMarker } from '../PianoRollStore';
import { compactPianoGeometry, fullPianoGeometry, isInRange, keyForMarker, layoutPianoKeys, type PianoGeometry, type PianoKey } from './pianoKeyLayout';
import styles from './PianoKeyboard.module.css';

export interface PianoKeyboardProps {
  /** Drawn under `markers` and redrawn only when they change themselves (the scale's keys). */
  backdropMarkers?: readonly PianoMarker[];
  markers?: readonly PianoMarker[];
  playableMidiRange?: MidiRange | null;
  interactive?: boolean;
  compact?: boolean;
  regionAriaLabel?: string;
  keyAriaLabel?: (label: string) => string;
  onKeyClick?: (midi: number) => void;
  onKeyContextMenu?: (midi: number, event: MouseEvent) => void;
}

const layouts = new Map<boolean, PianoKey[]>();
function keysFor(compact: boolean): PianoKey[] {
  let keys = layouts.get(compact);
  if (!keys) {
    keys = layoutPianoKeys(pianoKeyboardRange.min, pianoKeyboardRange.max, compact ? compactPianoGeometry : fullPianoGeometry);
    layouts.set(compact, keys);
  }
  return keys;
}

const variantClass: Record<string, string | undefined> = { cursor: styles.cursor, playing: styles.playing, scale: styles.scale };

function boxStyle(key: PianoKey, g: PianoGeometry) {
  return { left: `${(key.left / g.width) * 100}%`, width: `${(key.width / g.width) * 100}%`, height: `${(key.height / g.height) * 100}%` };
}

function markerStyle(key: PianoKey, g: PianoGeometry) {
  const y = key.kind === 'white' ? g.whiteMarkerY : g.blackMarkerY;
  return { left: `${((key.left + key.width / 2) / g.width) * 100}%`, top: `${(y / g.height) * 100}%` };
}

interface KeyLayerProps {
  keys: readonly PianoKey[];
  g: PianoGeometry;
  range: MidiRange | null;
}

// The keys and their buttons change with the layout and the playable range, not with the markers.
const KeyLayer = memo(function KeyLayer({ keys, g, range }: KeyLayerProps) {
  return (
    <div className={styles.layer} aria-hidden="true">
      {keys.map((key) => (
        <div key={key.midi} className={cx(styles.key, key.kind === 'white' ? styles.white : styles.black, !isInRange(key.midi, range) && styles.out)} style={boxStyle(key, g)} />
      ))}
    </div>
  );
});

interface HitLayerProps extends KeyLayerProps {
  keyAriaLabel: (label: string) => string;
  onHover: (midi: number | null) => void;
  onKeyClick?: (midi: number) => void;
  onKeyContextMenu?: (midi: number, event: MouseEvent) => void;
}

const HitLayer = memo(function HitLayer({ keys, g, range, keyAriaLabel, onHover, onKeyClick, onKeyContextMenu }: HitLayerProps) {
  return (
    <div className={styles.layer} onMouseLeave={() => onHover(null)}>
      {keys.map((key) => (
        <button
          key={key.midi}
          type="button"
          className={cx(styles.hit, key.kind === 'black' && styles.hitBlack)}
          style={boxStyle(key, g)}
          aria-label={keyAriaLabel(key.label)}
          data-midi={key.midi}
          disabled={!isInRange(key.midi, range)}
          onMouseEnter={() => onHover(key.midi)}
          onClick={() => onKeyClick?.(key.midi)}
          onContextMenu={(event) => onKeyContextMenu?.(key.midi, event)}
        />
      ))}
    </div>
  );
});

interface MarkerSpansProps {
  keys: readonly PianoKey[];
  g: PianoGeometry;
  markers: readonly PianoMarker[];
}

const MarkerSpans = memo(function MarkerSpans({ keys, g, markers }: MarkerSpansProps) {
  return (
    <>
      {markers.map((marker) => {
        const key = keyForMarker(keys, marker.midi);
        if (!key) return null;
        return (
          <span key={marker.id} className={cx(styles.marker, variantClass[marker.variant])} data-marker={marker.variant} data-midi={marker.midi} style={markerStyle(key, g)}>
            {marker.label ?? midiNoteName(marker.midi)}
          </span>
        );
      })}
    </>
  );
});

const defaultKeyAriaLabel = (label: string) => `Key ${label}`;
const noMarkers: readonly PianoMarker[] = [];

export const PianoKeyboard = memo(function PianoKeyboard({
  backdropMarkers = noMarkers,
  markers = noMarkers,
  playableMidiRange = null,
  interactive = true,
  compact = false,
  regionAriaLabel = 'Piano roll',
  keyAriaLabel = defaultKeyAriaLabel,
  onKeyClick,
  onKeyContextMenu,
}: PianoKeyboardProps) {
  const [hover, setHover] = useState<number | null>(null);
  const g = compact ? compactPianoGeometry : fullPianoGeometry;
  const keys = keysFor(compact);
  const byMidi = useMemo(() => new Map(keys.map((k) => [k.midi, k])), [keys]);
  const hoverKey = interactive && hover !== null ? byMidi.get(hover) : undefined;
  return (
    <div className={cx(styles.keyboard, compact && styles.compact)} role="application" aria-label={regionAriaLabel} data-compact={compact || undefined}>
      <KeyLayer keys={keys} g={g} range={playableMidiRange} />
      {interactive && (
        <HitLayer keys={keys} g={g} range={playableMidiRange} keyAriaLabel={keyAriaLabel} onHover={setHover} onKeyClick={onKeyClick} onKeyContextMenu={onKeyContextMenu} />
      )}
      <div className={cx(styles.layer, styles.markers)}>
        {hoverKey && (
          <span className={cx(styles.marker, styles.hover)} aria-hidden="true" style={markerStyle(hoverKey, g)}>
            {midiNoteName(hoverKey.midi)}
          </span>
        )}
        <MarkerSpans keys={keys} g={g} markers={backdropMarkers} />
        <MarkerSpans keys={keys} g={g} markers={markers} />
      </div>
    </div>
  );
});
