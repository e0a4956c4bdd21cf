import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { useRootStore } from '../../app/rootStoreContext';
import { Button, InstrumentInputIcon, cx } from '../../components';
import { InputChannelSelect, type InputChannelSelectVariant } from './InputChannelSelect';
import styles from './PlayerPanel.module.css';

interface InstrumentInputSlotProps {
  isHiddenSourceButton?: boolean;
  selectVariant?: InputChannelSelectVariant;
  className?: string;
}

/** The live instrument input: the source button, the input channel and the mute button. */
export const InstrumentInputSlot = observer(function InstrumentInputSlot({
  isHiddenSourceButton = false,
  selectVariant = 'dock',
  className,
}: InstrumentInputSlotProps) {
  const { t } = useTranslation('common');
  const { instrumentInput: input, pluginChainUi } = useRootStore();
  const sourceLabel = t('audioInstrument.instrumentSourceAria', 'Instrument input source');
  const muteLabel = t('audioInstrument.muteInputAria', 'Mute input');
  return (
    <div className={cx(styles.instrumentInputSlot, className)} data-no-dnd-drag="true">
      {!isHiddenSourceButton && (
        <Button
          variant="icon"
          aria-label={sourceLabel}
          title={sourceLabel}
          isActive={input.inputSourceActive}
          aria-pressed={input.inputSourceActive}
          data-action="input-source"
          handleClick={() => {
            if (!input.inputSourceActive) pluginChainUi.openFromTrackList();
            input.toggleInputSourceActive();
          }}
        >
          <InstrumentInputIcon />
        </Button>
      )}
      <InputChannelSelect variant={selectVariant} />
      <button
        type="button"
        className={cx(styles.muteButton, input.inputMuted && styles.muteButtonActive)}
        aria-label={muteLabel}
        aria-pressed={input.inputMuted}
        title={muteLabel}
        data-action="input-mute"
        onClick={() => void input.toggleInputMute()}
      >
        M
      </button>
    </div>
  );
});
