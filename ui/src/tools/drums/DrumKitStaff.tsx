// The kit staff: five lines and one note mark per pad, lit with its pad; editable marks take clicks.
import { memo, type CSSProperties, type MouseEvent } from 'react';
import { kitStaffMarks, type KitStaffMark } from './drumPanelTables';
import { isArticulationLit } from '../drumPads';

export interface DrumKitStaffProps {
  activeArticulationIds: ReadonlySet<number>;
  canEdit?: boolean;
  onArticulationClick?: (id: number) => void;
  onArticulationContextMenu?: (id: number, event: MouseEvent) => void;
  style?: CSSProperties;
  ariaLabel?: string;
}

const staffLines = [10.9998, 23.9998, 36.9998, 49.9998, 62.9998];

function MarkShape({ mark, color }: { mark: KitStaffMark; color: string }) {
  const { x, y } = mark;
  switch (mark.kind) {
    case 'oval':
      return <ellipse cx={x + 7.8} cy={y + 5.7} rx={8.36918} ry={4.83108} transform={`rotate(-28 ${x + 7.8} ${y + 5.7})`} fill={color} />;
    case 'x':
      return <path d={`M${x} ${y}L${x + 8.63} ${y + 10}M${x + 8.63} ${y}L${x} ${y + 10}`} stroke={color} strokeWidth={0.849517 * 1.6} />;
    case 'diamond':
      return <rect x={x} y={y} width={6.28711} height={6.28711} transform={`rotate(45 ${x} ${y})`} fill="none" stroke={color} />;
    case 'circleSlash':
    case 'circleX':
      return (
        <g>
          <ellipse cx={x + 5.4} cy={y + 5} rx={4.9} ry={4.5} fill="none" stroke={color} />
          <path d={`M${x + 2.1} ${y + 8.3}L${x + 8.7} ${y + 1.7}`} stroke={color} strokeWidth={1.04077} />
          {mark.kind === 'circleX' && <path d={`M${x + 2.1} ${y + 1.7}L${x + 8.7} ${y + 8.3}`} stroke={color} strokeWidth={1.041} />}
        </g>
      );
    default:
      return <path d={`M${x + 5.61281} ${y}L${x + 11.2247} ${y + 9}H${x}Z`} fill={color} />;
  }
}

export const DrumKitStaff = memo(function DrumKitStaff({
  activeArticulationIds,
  canEdit = false,
  onArticulationClick,
  onArticulationContextMenu,
  style,
  ariaLabel = 'Drum staff',
}: DrumKitStaffProps) {
  return (
    <svg
      viewBox="0 -18 1236 100"
      width="100%"
      style={{ aspectRatio: '1236 / 100', overflow: 'visible', ...style }}
      aria-label={ariaLabel}
      aria-hidden={canEdit ? undefined : true}
      data-kit-staff=""
    >
      {staffLines.map((y) => (
        <rect key={y} x={0} y={y} width={1236} height={1} fill="#7C8087" />
      ))}
      {kitStaffMarks.map((mark) => {
        const lit = isArticulationLit(mark.articulationId, activeArticulationIds);
        return (
          <g key={mark.articulationId} data-articulation={mark.articulationId} data-lit={lit || undefined}>
            <MarkShape mark={mark} color={lit ? '#0090FF' : '#FFFFFF'} />
            {canEdit && (
              <rect
                x={mark.x - 4}
                y={mark.y - 4}
                width={24}
                height={20}
                fill="transparent"
                style={{ cursor: 'pointer' }}
                onClick={() => onArticulationClick?.(mark.articulationId)}
                onContextMenu={(event) => onArticulationContextMenu?.(mark.articulationId, event)}
              />
            )}
          </g>
        );
      })}
    </svg>
  );
});
