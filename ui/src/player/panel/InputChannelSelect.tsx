import { observer } from 'mobx-react-lite';
import { useRootStore } from '../../app/rootStoreContext';
import { Select } from '../../components';
import { toSelectOptions } from '../../mixer/channelOptions';
import dock from './InputChannelSelect.module.css';

export type InputChannelSelectVariant = 'dock' | 'mixer' | 'instrument';

const variantClasses: Record<InputChannelSelectVariant, { trigger: string; content: string; value: string; arrow: string }> = {
  dock: { trigger: dock.dockTrigger, content: dock.dockContent, value: dock.dockValue, arrow: dock.dockArrow },
  mixer: { trigger: dock.mixerTrigger, content: dock.mixerContent, value: dock.mixerValue, arrow: dock.mixerArrow },
  instrument: { trigger: dock.instrumentTrigger, content: dock.instrumentContent, value: dock.instrumentValue, arrow: dock.instrumentArrow },
};

/** The live input's channel choice; the mixer shows short labels, the dock a status dot before the label. */
export const InputChannelSelect = observer(function InputChannelSelect({ variant }: { variant: InputChannelSelectVariant }) {
  const { instrumentInput: input } = useRootStore();
  const value = input.inputChannelValue;
  const display =
    variant === 'mixer'
      ? input.getInputChannelShortLabel(value)
      : variant === 'instrument'
        ? input.getInputChannelLabel(value)
        : (input.inputChannelOptions.find((o) => o.value === value)?.label ?? '');
  const classes = variantClasses[variant];
  return (
    <span className={dock.selectHolder} data-input-channel-select={variant}>
      <Select
      options={toSelectOptions(input.inputChannelOptions)}
      value={value}
      onValueChange={(v) => void input.setInputChannelValue(v)}
      triggerDisplayValue={display}
      icon={variant === 'dock' ? <span className={dock.statusDot} aria-hidden="true" /> : undefined}
      iconPosition="start"
      arrowIconSize={variant === 'instrument' ? 12 : 8}
      className={classes.trigger}
      contentClassName={classes.content}
      valueClassName={classes.value}
      arrowClassName={classes.arrow}
      dropdownClassName={dock.dropdown}
      viewportClassName={dock.viewport}
      itemClassName={dock.item}
      />
    </span>
  );
});
