// One chain's plug-ins: a power, name and remove button per row and an add button at the end, in
// the track list's panel look or under a mixer strip.
import { observer } from 'mobx-react-lite';
import type { SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { AddIcon, cx } from '../../components';
import { PowerIcon, RemoveIcon } from './chainIcons';
import { pluginLatency } from './pluginLatency';
import type { PluginChainMode } from './pluginChainActions';
import { pluginRowKey } from './pluginRef';
import { usePluginChainActions } from './usePluginChainActions';
import styles from './PluginChain.module.css';

export interface PluginChainListProps {
  variant?: 'panel' | 'mixer';
  mode: PluginChainMode;
  trackIndex?: number | null;
  expanded?: boolean;
  className?: string;
}

/** Runs the action without letting the click reach the row, strip or panel around it. */
const only = (action: () => unknown) => (e: SyntheticEvent) => {
  e.stopPropagation();
  void action();
};

export const PluginChainList = observer(function PluginChainList({ variant = 'panel', mode, trackIndex = null, expanded = false, className }: PluginChainListProps) {
  const { t } = useTranslation('common');
  const actions = usePluginChainActions(mode, trackIndex);
  return (
    <div className={cx(styles.chain, variant === 'mixer' && styles.mixerLook, className)} data-plugin-chain={actions.trackIndex === null ? 'input' : `track-${actions.trackIndex}`}>
      <div className={styles.shell}>
        <ul className={cx(styles.list, expanded && styles.listExpanded)}>
          {actions.plugins.map((plugin) => {
            const busy = actions.isBusy(plugin);
            const latency = pluginLatency.samplesOf(plugin.path);
            return (
              <li
                key={pluginRowKey(plugin)}
                className={cx(styles.row, !plugin.enabled && styles.rowDisabled, busy && styles.rowBusy)}
                data-plugin-path={plugin.path}
                data-plugin-class={plugin.classId ?? ''}
                data-enabled={plugin.enabled}
                data-failed={plugin.failed ?? undefined}
                aria-busy={busy}
                title={plugin.failed === 'endedEngine' ? t('audioInstrument.pluginEndedEngine', 'Switched off: this plug-in ended the audio engine') : undefined}
              >
                <button
                  type="button"
                  className={cx(styles.power, plugin.enabled ? styles.powerOn : styles.powerOff)}
                  aria-label={t('audioInstrument.togglePluginAria', 'Enable or disable plugin')}
                  aria-pressed={plugin.enabled}
                  data-action="plugin-power"
                  onClick={only(() => actions.handleTogglePlugin(plugin))}
                >
                  <PowerIcon />
                </button>
                <button type="button" className={styles.name} title={plugin.path} data-action="plugin-open" onClick={only(() => actions.handleOpenPlugin(plugin, plugin.name))}>
                  {plugin.name}
                </button>
                {latency > 0 && (
                  <span className={styles.latency} data-latency-samples={latency} title={t('audioInstrument.latencyTitle', 'Latency: {{samples}} samples, not compensated', { samples: latency })}>
                    {t('audioInstrument.latencyShort', '{{samples}} smp', { samples: latency })}
                  </span>
                )}
                <button
                  type="button"
                  className={styles.remove}
                  aria-label={t('audioInstrument.removePluginAria', 'Remove plugin')}
                  data-action="plugin-remove"
                  onClick={only(() => actions.handleRemovePlugin(plugin))}
                >
                  <RemoveIcon />
                </button>
              </li>
            );
          })}
        </ul>
        <button type="button" className={styles.add} aria-label={t('audioInstrument.addPluginAria', 'Add plugin')} data-action="plugin-add" onClick={only(actions.handleAddPlugin)}>
          <AddIcon />
        </button>
      </div>
    </div>
  );
});
