import {
  cloneElement,
  isValidElement,
  useEffect,
  useRef,
  useState,
  type ComponentPropsWithoutRef,
  type PointerEvent as ReactPointerEvent,
  type ReactElement,
  type ReactNode,
} from 'react';
import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import { observer } from 'mobx-react-lite';
import { cx } from '../classNames';
import { useShowTooltips } from './tooltipSettings';
import styles from './Tooltip.module.css';

export const TOOLTIP_OPEN_DELAY_MS = 150;

type ContentProps = Omit<ComponentPropsWithoutRef<typeof TooltipPrimitive.Content>, 'content' | 'side' | 'sideOffset' | 'className'>;

export interface TooltipProps extends ContentProps {
  trigger: ReactNode;
  content: ReactNode;
  side?: 'top' | 'right' | 'bottom' | 'left';
  sideOffset?: number;
  contentClassName?: string;
  /** Stays open from a press on the trigger until the pointer is released anywhere (a dragged thumb). */
  persistWhilePressing?: boolean;
}

type PressableProps = { onPointerDownCapture?: (event: ReactPointerEvent<Element>) => void };

export const Tooltip = observer(function Tooltip({
  trigger,
  content,
  side = 'top',
  sideOffset = 8,
  contentClassName,
  persistWhilePressing = false,
  ...contentProps
}: TooltipProps) {
  const showTooltips = useShowTooltips();
  const [open, setOpen] = useState(false);
  const pressed = useRef(false);

  useEffect(() => {
    if (!persistWhilePressing) return undefined;
    const release = () => {
      if (!pressed.current) return;
      pressed.current = false;
      setOpen(false);
    };
    window.addEventListener('pointerup', release, true);
    window.addEventListener('pointercancel', release, true);
    return () => {
      window.removeEventListener('pointerup', release, true);
      window.removeEventListener('pointercancel', release, true);
    };
  }, [persistWhilePressing]);

  if (!showTooltips) return <>{trigger}</>;

  let triggerElement: ReactElement;
  if (persistWhilePressing) {
    const press = () => {
      pressed.current = true;
      setOpen(true);
    };
    if (isValidElement<PressableProps>(trigger)) {
      const own = trigger.props.onPointerDownCapture;
      triggerElement = cloneElement(trigger, {
        onPointerDownCapture: (event: ReactPointerEvent<Element>) => {
          own?.(event);
          press();
        },
      });
    } else {
      triggerElement = (
        <span className={styles.pressCapture} onPointerDownCapture={press}>
          {trigger}
        </span>
      );
    }
  } else {
    triggerElement = isValidElement(trigger) ? trigger : <span>{trigger}</span>;
  }

  // While pressed the primitive's own close requests (pointer down, leaving the trigger) are ignored.
  const control = persistWhilePressing
    ? {
        open,
        onOpenChange: (next: boolean) => {
          if (!next && pressed.current) return;
          setOpen(next);
        },
      }
    : {};

  return (
    <TooltipPrimitive.Provider delayDuration={TOOLTIP_OPEN_DELAY_MS}>
      <TooltipPrimitive.Root delayDuration={TOOLTIP_OPEN_DELAY_MS} {...control}>
        <TooltipPrimitive.Trigger asChild>{triggerElement}</TooltipPrimitive.Trigger>
        <TooltipPrimitive.Portal>
          <TooltipPrimitive.Content side={side} sideOffset={sideOffset} className={cx(styles.content, contentClassName)} {...contentProps}>
            {content}
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      </TooltipPrimitive.Root>
    </TooltipPrimitive.Provider>
  );
});
