import { memo } from 'react';
import { MASTER_METER_SEGMENTS, METER_SCALE_LABELS, SEGMENT_COLORS, STRIP_METER_SEGMENTS, meterSegments } from './meterMath';
import styles from './MixerPanel.module.css';

/** A column of plain segments, lit from the bottom by the level. */
export const MeterSegments = memo(function MeterSegments({ count, level }: { count: number; level: number }) {
  return (
    <div className={styles.meterColumn} data-meter-lit={meterSegments(count, level).filter((c) => c !== 'unlit').length}>
      {meterSegments(count, level).map((color, i) => (
        <span key={i} className={styles.segment} style={{ background: SEGMENT_COLORS[color] }} />
      ))}
    </div>
  );
});

function Scale() {
  return (
    <div className={styles.meterScale} aria-hidden="true">
      {METER_SCALE_LABELS.map((l) => (
        <span key={l}>{l}</span>
      ))}
    </div>
  );
}

export function MonoMeter({ level }: { level: number }) {
  return (
    <div className={styles.meter} data-meter="mono">
      <MeterSegments count={STRIP_METER_SEGMENTS} level={level} />
      <Scale />
    </div>
  );
}

export function StereoMeter({ left, right }: { left: number; right: number }) {
  return (
    <div className={styles.meter} data-meter="stereo">
      <MeterSegments count={MASTER_METER_SEGMENTS} level={left} />
      <MeterSegments count={MASTER_METER_SEGMENTS} level={right} />
      <Scale />
    </div>
  );
}
