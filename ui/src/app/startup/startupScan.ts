// The plug-in rescan the main window may run at start-up: it follows the scan's events,
// waits for its end (or the time limit) and then stores the merged list.
import { listen, type UnlistenFn } from '/native/core.js';
import { invokeCommand } from '../../native/commandResult';
import { prodLog } from '../../native/frontendLog';
import { globalPluginListId } from '../../mixer/VstStore';
import { acceptFoundPlugin, foundPluginOf, isEventOfJob, scanEventNames, type FoundPlugin } from '../../mixer/vstModal/scanEvents';
import type { StartupStores } from './startupStores';

/** Adds one found plug-in to the global list unless it is blank or already seen. */
function addFound(stores: StartupStores, seen: Set<string>, found: FoundPlugin | null | undefined): void {
  const plugin = acceptFoundPlugin(seen, found);
  if (plugin) stores.vst.addPlugin(globalPluginListId, { ...plugin, category: 'all' });
}

/**
 * The listeners go in place before the scan starts, so a scan that ends before its reply
 * reaches the page still ends the wait; events are held until the job number is known.
 */
export async function runStartupRescan(stores: StartupStores, waitMs: number): Promise<void> {
  const seen = new Set<string>();
  const stops: UnlistenFn[] = [];
  const held: Array<{ name: string; payload: unknown }> = [];
  let jobId: unknown;
  let endWait: () => void = () => {};
  const scanEnded = new Promise<void>((resolve) => {
    endWait = resolve;
  });
  const handle = (name: string, payload: unknown) => {
    if (jobId === undefined) {
      held.push({ name, payload });
      return;
    }
    if (!isEventOfJob(payload, jobId)) return;
    if (name === 'plugin_found') addFound(stores, seen, foundPluginOf(payload));
    else endWait();
  };
  let listening = true;
  try {
    for (const name of scanEventNames) stops.push(await listen(name, (e) => handle(name, e.payload)));
  } catch (e) {
    prodLog('failed to register startup scan listeners', e);
    listening = false;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const reply = await invokeCommand<{ accepted?: boolean; job_id?: number }>('start_vst_scan', {
      directories: [...stores.userSettings.settings.pluginScanDirectories],
      includeDefault: true,
    });
    if (!reply?.accepted) return;
    jobId = reply.job_id ?? null;
    for (const event of held.splice(0)) handle(event.name, event.payload);
    if (listening) {
      await Promise.race([scanEnded, new Promise<void>((resolve) => { timer = setTimeout(resolve, waitMs); })]);
    }
  } finally {
    clearTimeout(timer);
    for (const stop of stops) {
      try {
        await stop();
      } catch {
        // A listener that cannot be removed only costs an unused event.
      }
    }
  }
  const results = await invokeCommand<FoundPlugin[]>('vst_scan_results');
  for (const found of Array.isArray(results) ? results : []) addFound(stores, seen, found);
  await stores.audioConfig.setScannedPlugins(
    stores.vst.getPlugins(globalPluginListId).map(({ format, identifier, path, name }) => ({ format: format ?? '', identifier: identifier ?? '', path, name })),
  );
}
