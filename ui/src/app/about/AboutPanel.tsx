import { cx } from '../../components/classNames';
import { openExternalUrl } from '../../native/openExternal';
import { websiteAddress } from '../../native/serviceAddresses';
import { Wordmark } from './Wordmark';
import styles from './AboutPanel.module.css';

const NO_BREAK_SPACE = '\u00a0';

export interface AboutPanelProps {
  versionLabel: string;
  copyright: string;
  /** Shown in place of the web-site button (the boot view); both empty leaves a spacer. */
  statusLines?: readonly [string, string];
  websiteLabel?: string;
  websiteUrl?: string;
  className?: string;
}

/** The product's card: word mark, version, a web-site button or two status lines, copyright. */
export function AboutPanel({
  versionLabel,
  copyright,
  statusLines = ['', ''],
  websiteLabel,
  websiteUrl,
  className,
}: AboutPanelProps) {
  const openWebsite = () => {
    const url = websiteUrl ?? websiteAddress();
    if (!url) return;
    // The opener's failure leaves nothing for the user to act on here.
    openExternalUrl(url).catch(() => undefined);
  };
  return (
    <div className={cx(styles.root, className)}>
      <div className={styles.background} aria-hidden="true" />
      <div className={styles.inner}>
        <div className={styles.brand}>
          <Wordmark variant="brand" />
          <div className={styles.version}>{versionLabel}</div>
        </div>
        {websiteLabel ? (
          <button type="button" className={styles.websiteButton} onClick={openWebsite}>
            {websiteLabel}
          </button>
        ) : (
          <StatusArea lines={statusLines} />
        )}
        <div className={styles.copyright}>{copyright}</div>
      </div>
    </div>
  );
}

function StatusArea({ lines }: { lines: readonly [string, string] }) {
  if (!lines[0] && !lines[1]) return <div className={styles.statusSpacer} />;
  return (
    <div className={styles.status} role="status" aria-live="polite">
      {lines.map((line, index) => (
        // An empty line keeps its height so the card does not jump while the boot texts change.
        <div key={index} className={styles.statusLine}>
          {line || NO_BREAK_SPACE}
        </div>
      ))}
    </div>
  );
}
