import { observer } from 'mobx-react-lite';
import type { ComponentType } from 'react';
import { useRootStore } from '../rootStoreContext';
import type { DockZone as Zone } from '../layout/DragDropStore';
import { PlayerPanel } from '../../player/panel/PlayerPanel';
import { TrackListPanel } from '../../mixer/trackList/TrackListPanel';
import { MixerPanel } from '../../mixer/mixerPanel/MixerPanel';
import styles from './Workspace.module.css';

// The panels the dock can show, by component key; a key without a panel yet shows nothing.
const dockPanels: Record<string, ComponentType<{ dropZoneId: string }>> = {
  playerPanel: PlayerPanel,
  trackListPanel: TrackListPanel,
  mixerPanel: MixerPanel,
};

/** One dock zone of the main window: its docked panels in order, floating ones left out. */
export const DockZone = observer(function DockZone({ zone }: { zone: Zone }) {
  const { dragDrop } = useRootStore();
  const items = dragDrop.items[zone].filter((item) => !dragDrop.isFloating(item.id) && dockPanels[item.component.key]);
  if (items.length === 0) return null;
  return (
    <div className={styles.dockZone} data-dock-zone-id={zone}>
      {items.map((item) => {
        const Panel = dockPanels[item.component.key];
        return (
          <div key={item.id} data-dock-item={item.id}>
            <Panel dropZoneId={zone} {...item.component.props} />
          </div>
        );
      })}
    </div>
  );
});
