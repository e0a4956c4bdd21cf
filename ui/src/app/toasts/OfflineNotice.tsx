import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { ToastStore } from './ToastStore';
import { useOnlineStatus } from './useOnlineStatus';

export interface OfflineNoticeProps {
  toast: ToastStore;
}

/** Warns once each time the connection drops; a window that starts offline is not warned. */
export function OfflineNotice({ toast }: OfflineNoticeProps) {
  const { t } = useTranslation('common');
  const { isOnline } = useOnlineStatus();
  const wasOnline = useRef(isOnline);
  useEffect(() => {
    if (wasOnline.current && !isOnline) toast.warning(t('toast.warning.noInternet'));
    wasOnline.current = isOnline;
  }, [isOnline, toast, t]);
  return null;
}
