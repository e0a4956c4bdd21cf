import { useTranslation } from 'react-i18next';
import { Switch } from '../../components/Switch/Switch';
import { changeTabsMode, type TabsModeUndoRecorder } from './tabsModeChange';
import { useTheme } from './ThemeProvider';
import styles from './TabsThemeSwitch.module.css';

export interface TabsThemeSwitchProps {
  undoRecorder?: TabsModeUndoRecorder | null;
}

/** The score view's footer switch between dark and light notation colours. */
export function TabsThemeSwitch({ undoRecorder }: TabsThemeSwitchProps) {
  const { t } = useTranslation('common');
  const { tabsMode, setTabsMode } = useTheme();
  return (
    <div className={styles.frame} title={t('tabsTheme.title')}>
      <span className={styles.label}>{t('tabsTheme.darkLabel')}</span>
      <Switch
        className={styles.switch}
        thumbClassName={styles.switchThumb}
        checked={tabsMode === 'dark'}
        onCheckedChange={(on) => changeTabsMode(tabsMode, on ? 'dark' : 'light', setTabsMode, undoRecorder)}
        aria-label={t('tabsTheme.darkAria')}
      />
    </div>
  );
}
