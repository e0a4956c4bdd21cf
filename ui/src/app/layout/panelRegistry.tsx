// The one registry of the components a dock item can show, by component key.
import type { ReactNode } from 'react';
import { PlayerPanel } from '../../player/panel/PlayerPanel';
import { TrackListPanel } from '../../mixer/trackList/TrackListPanel';
import { MixerPanel } from '../../mixer/mixerPanel/MixerPanel';
import { LibraryPanel } from '../../library/LibraryPanel';
import { FretboardPanel } from '../../tools/fretboard/FretboardPanel';
import { PianoRollPanel } from '../../tools/pianoRoll/PianoRollPanel';
import { DrumPanel } from '../../tools/drums/DrumPanel';

export interface PanelRenderContext {
  dropZoneId?: string;
}

type PanelEntry = (props: Record<string, unknown>, context: PanelRenderContext) => ReactNode;

export const panelComponentRegistry: Record<string, PanelEntry> = {
  playerPanel: (_props, context) => <PlayerPanel dropZoneId={context.dropZoneId ?? 'top'} />,
  trackListPanel: (_props, context) => <TrackListPanel dropZoneId={context.dropZoneId ?? 'left'} />,
  mixerPanel: (_props, context) => <MixerPanel dropZoneId={context.dropZoneId ?? 'bottom'} />,
  libraryPanel: () => <LibraryPanel open docked />,
  fretboardPanel: () => <FretboardPanel />,
  pianoRollPanel: () => <PianoRollPanel />,
  drumPanel: () => <DrumPanel />,
  text: (props) => <span>{typeof props.text === 'string' ? props.text : 'Untitled item'}</span>,
};

/** The panel for a dock item's component; an unknown key shows the key itself. */
export function renderPanelComponent(component: { key: string; props?: Record<string, unknown> }, context: PanelRenderContext = {}): ReactNode {
  const entry = Object.prototype.hasOwnProperty.call(panelComponentRegistry, component.key) ? panelComponentRegistry[component.key] : undefined;
  return entry ? entry(component.props ?? {}, context) : <span>{component.key}</span>;
}
