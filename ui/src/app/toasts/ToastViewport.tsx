import * as ToastPrimitive from '@radix-ui/react-toast';
import { observer } from 'mobx-react-lite';
import { cx } from '../../components/classNames';
import { TOAST_DEFAULT_DURATION_MS } from './toastLimits';
import type { ToastStore } from './ToastStore';
import styles from './Toast.module.css';

export interface ToastViewportProps {
  toast: ToastStore;
}

/** Shows the window's toasts; each goes away when its time runs out, on a downward swipe or a click. */
export const ToastViewport = observer(function ToastViewport({ toast }: ToastViewportProps) {
  return (
    <ToastPrimitive.Provider swipeDirection="down" duration={TOAST_DEFAULT_DURATION_MS} label="Notifications">
      {toast.items.map((item) => (
        <ToastPrimitive.Root
          key={item.id}
          open
          duration={item.duration}
          onOpenChange={(open) => {
            if (!open) toast.dismiss(item.id);
          }}
          onClick={() => toast.dismiss(item.id)}
          className={cx(styles.root, styles[item.variant])}
        >
          <ToastPrimitive.Description className={styles.description}>{item.message}</ToastPrimitive.Description>
        </ToastPrimitive.Root>
      ))}
      <ToastPrimitive.Viewport className={styles.viewport} />
    </ToastPrimitive.Provider>
  );
});
