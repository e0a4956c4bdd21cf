import { describe, expect, it, vi } from 'vitest';
import { VstStore } from '../VstStore';
import { PluginScan } from './pluginScan';
import type { ScannedPlugin } from './scanEvents';

function fixture(stored: ScannedPlugin[] = []) {
  const vst = new VstStore();
  const saved: ScannedPlugin[][] = [];
  const toasts: string[] = [];
  let answer: (value: unknown) => void = () => {};
  const invoke = vi.fn(async (command: string) => {
    if (command === 'start_vst_scan') return new Promise((resolve) => (answer = resolve));
    return {};
  });
  const scan = new PluginScan({
    vst,
    audioConfig: { getScannedPlugins: () => stored, setScannedPlugins: async (list) => void saved.push(list) },
    toast: { success: (t) => toasts.push(`ok:${t}`), error: (t) => toasts.push(`error:${t}`) },
    scanDirectories: () => ['/extra'],
    texts: { completed: () => 'VST scan completed', failed: () => 'VST scan failed' },
    listId: 'global',
    invoke: invoke as never,
  });
  const started = async (jobId: unknown = 7) => {
    const run = scan.start();
    answer({ accepted: true, job_id: jobId });
    await run;
  };
  const found = (job: unknown, plugin: Record<string, unknown>) => scan.handleEvent('plugin_found', { job_id: job, payload: plugin });
  const names = () => vst.getPlugins('global').map((p) => p.name);
  return { vst, scan, saved, toasts, invoke, answer: (v: unknown) => answer(v), started, found, names };
}

const synth = { format: 'vst3', identifier: 'S1', name: 'Synth', path: '/p/Synth.vst3' };

describe('the plug-in dialog scan', () => {
  it('sends the scan folders with the default ones', async () => {
    const f = fixture();
    await f.started();
    expect(f.invoke).toHaveBeenCalledWith('start_vst_scan', { directories: ['/extra'], includeDefault: true });
  });

  it.each([
    { name: 'another job', event: () => ({ job_id: 8, payload: synth }) },
    { name: 'no job id', event: () => ({ payload: synth }) },
    { name: 'an empty format', event: () => ({ job_id: 7, payload: { ...synth, format: ' ' } }) },
    { name: 'a blank identifier', event: () => ({ job_id: 7, payload: { ...synth, identifier: '  ' } }) },
  ])('ignores a found plug-in of $name', async ({ event }) => {
    const f = fixture();
    await f.started();
    f.scan.handleEvent('plugin_found', event());
    f.scan.handleEvent('scan_finished', { job_id: 8 });
    expect(f.names()).toEqual([]);
    expect(f.scan.scanning).toBe(true);
  });

  it('adds each plug-in of its job once and stores them with the earlier results when the job finishes', async () => {
    const stored = { format: 'vst3', identifier: 'E', name: 'Echo', path: '/p/Echo.vst3' };
    const f = fixture([stored]);
    await f.started();
    f.found(7, synth);
    f.found(7, { ...synth, name: 'Synth again' });
    f.found(7, { format: 'vst3', identifier: 'S2', name: '', path: '/p/Synth.vst3' });
    expect(f.names()).toEqual(['Synth', 'Synth']);
    f.scan.handleEvent('scan_finished', { job_id: 7, plugins: [] });
    expect(f.scan.scanning).toBe(false);
    expect(f.saved).toEqual([[stored, synth, { format: 'vst3', identifier: 'S2', name: 'Synth', path: '/p/Synth.vst3' }]]);
    expect(f.toasts).toEqual(['ok:VST scan completed']);
  });

  it.each([
    { end: 'scan_failed', toasts: ['error:VST scan failed'] },
    { end: 'scan_cancelled', toasts: [] },
  ] as const)('after $end stores nothing and keeps the plug-ins found so far', async ({ end, toasts }) => {
    const f = fixture();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await f.started();
    f.found(7, synth);
    f.scan.handleEvent(end, { job_id: 7, error: 'scanner crashed' });
    expect(f.scan.scanning).toBe(false);
    expect(f.saved).toEqual([]);
    expect(f.toasts).toEqual(toasts);
    expect(f.names()).toEqual(['Synth']);
  });

  it('applies events that arrive before the reply names the job', async () => {
    const f = fixture();
    const run = f.scan.start();
    f.found(7, synth);
    f.scan.handleEvent('scan_finished', { job_id: 7 });
    f.answer({ accepted: true, job_id: 7 });
    await run;
    expect(f.names()).toEqual(['Synth']);
    expect(f.scan.scanning).toBe(false);
    expect(f.saved.length).toBe(1);
  });

  it('stays idle when the scan is refused', async () => {
    const f = fixture();
    const run = f.scan.start();
    f.answer({ accepted: false });
    await run;
    expect(f.scan.scanning).toBe(false);
    f.found(undefined, synth);
    expect(f.names()).toEqual([]);
  });
});
