// The neck of a guitar or bass: the skin picture, one invisible button per (string, fret) cell
// and the note markers. Everything but the hovered cell comes from the properties.
import { memo, useMemo, useState, type CSSProperties, type MouseEvent } from 'react';
import { cx } from '../../components/classNames';
import {
  cellPitch,
  fretboardHitCells,
  fretCenterX,
  hoverPoint,
  markerPoint,
  noteNameOfPitch,
  toViewPercent,
  type FretboardBackground,
  type FretboardCell,
  type FretboardGeometry,
  type FretboardHitCell,
  type FretboardMarker,
} from './fretboardGeometry';
import styles from './FretboardView.module.css';

export interface FretboardViewProps {
  background: FretboardBackground;
  tuning: readonly number[];
  fretCount?: number;
  /** Drawn under `markers` and redrawn only when they change themselves (the scale notes). */
  backdropMarkers?: readonly FretboardMarker[];
  markers?: readonly FretboardMarker[];
  showOpenStringLabels?: boolean;
  showNoteName?: boolean;
  showFretNumbers?: boolean;
  interactive?: boolean;
  reversed?: boolean;
  leftHanded?: boolean;
  onCellClick?: (cell: FretboardCell) => void;
  onCellContextMenu?: (cell: FretboardCell, event: MouseEvent) => void;
  className?: string;
  style?: CSSProperties;
}

const lookClass: Record<string, string | undefined> = {
  cursor: styles.cursor,
  playing: styles.playing,
  open: styles.open,
  scale: styles.scale,
};

function pct(value: number, total: number): string {
  return `${(value / total) * 100}%`;
}

interface HitLayerProps {
  g: FretboardGeometry;
  cells: readonly FretboardHitCell[];
  interactive: boolean;
  onHover: (cell: FretboardCell | null) => void;
  onCellClick?: (cell: FretboardCell) => void;
  onCellContextMenu?: (cell: FretboardCell, event: MouseEvent) => void;
}

// The buttons change only with the layout and the handlers, not with the markers drawn over them.
const HitLayer = memo(function HitLayer({ g, cells, interactive, onHover, onCellClick, onCellContextMenu }: HitLayerProps) {
  return (
    <div className={styles.hitLayer} onMouseLeave={() => onHover(null)}>
      {cells.map((cell) => (
        <button
          key={`${cell.stringIndex}-${cell.fret}`}
          type="button"
          className={cx(styles.cell, !interactive && styles.cellPassive)}
          tabIndex={interactive ? undefined : -1}
          aria-label={`String ${cell.stringIndex}, fret ${cell.fret}`}
          data-string={cell.stringIndex}
          data-fret={cell.fret}
          style={{
            left: pct(cell.centerX, g.viewBoxWidth),
            top: pct(cell.centerY, g.viewBoxHeight),
            width: pct(cell.width, g.viewBoxWidth),
            height: pct(cell.height, g.viewBoxHeight),
          }}
          onMouseEnter={() => onHover({ stringIndex: cell.stringIndex, fret: cell.fret })}
          onClick={(event) => {
            if (!interactive || !onCellClick) return;
            event.preventDefault();
            onCellClick({ stringIndex: cell.stringIndex, fret: cell.fret });
          }}
          onContextMenu={(event) => {
            if (!interactive || !onCellContextMenu) return;
            onCellContextMenu({ stringIndex: cell.stringIndex, fret: cell.fret }, event);
          }}
        />
      ))}
    </div>
  );
});

interface DrawnMarker {
  key: string;
  marker: FretboardMarker;
  label: string;
}

function labelled(markers: readonly FretboardMarker[] | undefined, tuning: readonly number[], prefix: string): DrawnMarker[] {
  return (markers ?? []).map((marker, i) => {
    const pitch = cellPitch(tuning, marker.stringIndex, marker.fret);
    const label = marker.label ?? (pitch !== undefined ? noteNameOfPitch(pitch) : '');
    return { key: marker.id ?? `${prefix}-${marker.stringIndex}-${marker.fret}-${i}`, marker, label };
  });
}

interface MarkerSpansProps {
  g: FretboardGeometry;
  drawn: readonly DrawnMarker[];
  count: number;
  leftHanded: boolean;
}

// A beat change redraws the beat's markers only; the open-string labels and the scale stay as drawn.
const MarkerSpans = memo(function MarkerSpans({ g, drawn, count, leftHanded }: MarkerSpansProps) {
  return (
    <>
      {drawn.map(({ key, marker, label }) => {
        const point = markerPoint(g, marker, count, leftHanded);
        const at = toViewPercent(g, point.x, point.y);
        const variant = marker.variant ?? (marker.fret <= 0 ? 'open' : 'default');
        return (
          <span
            key={key}
            className={cx(styles.marker, lookClass[variant])}
            data-marker={variant}
            data-string={marker.stringIndex}
            data-fret={marker.fret}
            style={{ left: `${at.leftPct}%`, top: `${at.topPct}%` }}
          >
            {label}
          </span>
        );
      })}
    </>
  );
});

export const FretboardView = memo(function FretboardView({
  background,
  tuning,
  fretCount = 24,
  backdropMarkers,
  markers,
  showOpenStringLabels = true,
  showNoteName = true,
  showFretNumbers = false,
  interactive = true,
  reversed = false,
  leftHanded = false,
  onCellClick,
  onCellContextMenu,
  className,
  style,
}: FretboardViewProps) {
  const [hover, setHover] = useState<FretboardCell | null>(null);
  const g = background.geometry;
  const count = tuning.length;
  const frets = Math.max(0, Math.min(fretCount, g.fretXs.length, 24));

  const cells = useMemo(() => fretboardHitCells(g, count, frets, leftHanded), [g, count, frets, leftHanded]);

  const backdrop = useMemo(() => {
    const list: DrawnMarker[] = [];
    if (showOpenStringLabels && showNoteName) {
      for (let s = 1; s <= count; s += 1) {
        list.push({ key: `open-${s}`, marker: { stringIndex: s, fret: 0, variant: 'open' }, label: noteNameOfPitch(tuning[count - s]) });
      }
    }
    return [...list, ...labelled(backdropMarkers, tuning, 'b')];
  }, [backdropMarkers, tuning, count, showOpenStringLabels, showNoteName]);
  const drawn = useMemo(() => labelled(markers, tuning, 'm'), [markers, tuning]);

  const hoverMarker = useMemo(() => {
    if (!hover) return null;
    const pitch = cellPitch(tuning, hover.stringIndex, hover.fret);
    const point = hoverPoint(g, hover, count, leftHanded);
    return { point: toViewPercent(g, point.x, point.y), label: pitch !== undefined ? noteNameOfPitch(pitch) : '' };
  }, [hover, g, tuning, count, leftHanded]);

  const rootStyle = { ...style, '--fretboard-aspect': `${g.viewBoxWidth} / ${g.viewBoxHeight}` } as CSSProperties;

  return (
    <div
      className={cx(styles.root, className)}
      style={rootStyle}
      data-background-id={background.id}
      data-reversed={reversed ? '' : undefined}
      role="application"
      aria-label="Fretboard"
    >
      <img
        className={cx(styles.picture, background.rotation === 180 && styles.pictureTurned)}
        src={background.url}
        alt=""
        aria-hidden="true"
        draggable={false}
      />
      {showFretNumbers && frets > 0 && (
        <div className={styles.fretNumbers}>
          {Array.from({ length: frets }, (_, i) => (
            <span key={i} className={styles.fretNumber} style={{ left: pct(fretCenterX(g, i + 1), g.viewBoxWidth) }}>
              {i + 1}
            </span>
          ))}
        </div>
      )}
      <HitLayer g={g} cells={cells} interactive={interactive} onHover={setHover} onCellClick={onCellClick} onCellContextMenu={onCellContextMenu} />
      <div className={styles.markerLayer}>
        {hoverMarker && (
          <span
            className={cx(styles.marker, styles.hover)}
            data-marker="hover"
            style={{ left: `${hoverMarker.point.leftPct}%`, top: `${hoverMarker.point.topPct}%` }}
          >
            {hoverMarker.label}
          </span>
        )}
        <MarkerSpans g={g} drawn={backdrop} count={count} leftHanded={leftHanded} />
        <MarkerSpans g={g} drawn={drawn} count={count} leftHanded={leftHanded} />
      </div>
    </div>
  );
});
