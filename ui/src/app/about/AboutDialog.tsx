import { useTranslation } from 'react-i18next';
import { Modal } from '../../components';
import { useAppVersionInfo } from '../info/useAppVersionInfo';
import { AboutPanel } from './AboutPanel';
import styles from './AboutDialog.module.css';

export interface AboutDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function AboutDialog({ open, onOpenChange }: AboutDialogProps) {
  const { t } = useTranslation();
  const { version, build } = useAppVersionInfo();
  return (
    <Modal open={open} onOpenChange={onOpenChange} hideHeader dialogStyle={{ width: 328, maxWidth: 'calc(100vw - 32px)', background: 'transparent', border: 0 }} contentClassName={styles.body} title={t('topMenu.helpItems.about')}>
      <AboutPanel
        versionLabel={t('aboutModal.versionBuild', { version, build })}
        copyright={t('aboutModal.copyright', { year: new Date().getFullYear() })}
        websiteLabel={t('aboutModal.website')}
      />
    </Modal>
  );
}
