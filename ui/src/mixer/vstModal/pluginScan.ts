// The plug-in dialog's scan: it starts a scan job, follows the events of that job only (adding each
// new plug-in to the list as it is found) and stores the results when the job finishes. It lives as
// long as the dialog component, so a scan keeps being followed while the dialog is closed.
import { makeAutoObservable } from 'mobx';
import { invokeCommand } from '../../native/commandResult';
import { debugLog } from '../../native/frontendLog';
import { normalizePathSeparators } from '../../score/paths';
import { scannedExtras } from '../../settings/audioConfigModel';
import { olderClassIdText, pluginIdentityKey } from '../../settings/pluginIdentity';
import type { VstStore } from '../VstStore';
import { acceptFoundPlugin, foundPluginOf, isEventOfJob, type ScanEventName, type ScannedPlugin } from './scanEvents';

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface PluginScanDeps {
  vst: Pick<VstStore, 'getPlugins' | 'addPlugin' | 'setPlugins'>;
  audioConfig: {
    getScannedPlugins(): Array<{ format?: string; identifier?: string; name: string; path: string; vendor?: string; subCategories?: string }>;
    setScannedPlugins(list: ScannedPlugin[]): Promise<void>;
  };
  toast: { success(text: string): unknown; error(text: string): unknown };
  scanDirectories(): string[];
  /** The toast texts, in the page's language at the time they show. */
  texts: { completed(): string; failed(): string };
  listId: string;
  invoke?: Invoke;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export class PluginScan {
  scanning = false;
  /** The job whose events are applied; null when no scan of this dialog runs. */
  jobId: unknown = null;
  private starting = false;
  private held: Array<{ name: ScanEventName; payload: unknown }> = [];
  private seen = new Set<string>();
  private results = new Map<string, ScannedPlugin>();
  private readonly invoke: Invoke;

  constructor(private readonly deps: PluginScanDeps) {
    this.invoke = deps.invoke ?? invokeCommand;
    makeAutoObservable<PluginScan, 'deps' | 'invoke' | 'held' | 'seen' | 'results'>(
      this,
      { deps: false, invoke: false, held: false, seen: false, results: false },
      { autoBind: true },
    );
  }

  async start(): Promise<void> {
    if (this.scanning || this.starting) return;
    this.starting = true;
    try {
      const reply = await this.invoke<{ accepted?: boolean; job_id?: unknown }>('start_vst_scan', {
        directories: [...this.deps.scanDirectories()],
        includeDefault: true,
      });
      if (reply?.accepted) this.begin(reply.job_id ?? null);
    } catch (e) {
      debugLog('start_vst_scan failed', e);
    } finally {
      this.finishStarting();
    }
  }

  private finishStarting(): void {
    this.starting = false;
    // Events that came before the reply named the job are replayed now, in their order.
    const held = this.held.splice(0);
    for (const event of held) this.handleEvent(event.name, event.payload);
  }

  private begin(jobId: unknown): void {
    this.jobId = jobId;
    this.seen = new Set(this.deps.vst.getPlugins(this.deps.listId).map(pluginIdentityKey));
    this.results = new Map();
    for (const stored of this.deps.audioConfig.getScannedPlugins()) {
      const record: ScannedPlugin = {
        format: text(stored.format),
        identifier: text(stored.identifier),
        name: stored.name,
        path: normalizePathSeparators(text(stored.path)),
        ...scannedExtras(stored),
      };
      this.results.set(pluginIdentityKey(record), record);
    }
    this.scanning = true;
  }

  /** An entry an earlier scan stored with the older text of this class id gives way to the new one. */
  private dropOlderForm(plugin: ScannedPlugin): void {
    const older = olderClassIdText(plugin.identifier);
    if (older === null || older === plugin.identifier.toUpperCase()) return;
    const olderKey = pluginIdentityKey({ ...plugin, identifier: older });
    this.results.delete(olderKey);
    const list = this.deps.vst.getPlugins(this.deps.listId);
    const kept = list.filter((entry) => pluginIdentityKey(entry) !== olderKey);
    if (kept.length !== list.length) this.deps.vst.setPlugins(this.deps.listId, kept);
  }

  handleEvent(name: ScanEventName, payload: unknown): void {
    if (this.starting) {
      this.held.push({ name, payload });
      return;
    }
    if (!this.scanning || !isEventOfJob(payload, this.jobId)) return;
    if (name === 'plugin_found') {
      const plugin = acceptFoundPlugin(this.seen, foundPluginOf(payload));
      if (!plugin) return;
      this.dropOlderForm(plugin);
      this.results.set(pluginIdentityKey(plugin), plugin);
      this.deps.vst.addPlugin(this.deps.listId, { ...plugin, category: 'all' });
      return;
    }
    this.end();
    if (name === 'scan_finished') {
      const list = [...this.results.values()];
      void this.deps.audioConfig.setScannedPlugins(list).catch((e: unknown) => console.error('storing the scan results failed', e));
      this.deps.toast.success(this.deps.texts.completed());
    } else if (name === 'scan_failed') {
      console.error('scan_failed', (payload as { error?: unknown }).error);
      this.deps.toast.error(this.deps.texts.failed());
    }
  }

  private end(): void {
    this.scanning = false;
    this.jobId = null;
  }

  async cancel(): Promise<void> {
    if (!this.scanning) return;
    try {
      await this.invoke('cancel_vst_scan');
    } catch (e) {
      debugLog('cancel_vst_scan failed', e);
    }
  }
}
