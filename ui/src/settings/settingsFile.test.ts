import { describe, expect, it } from 'vitest';
import { RecordedBridge } from '../native/testing/RecordedBridge';
import { AudioConfigStore } from './AudioConfigStore';

describe('the desktop settings store', () => {
  it('is opened without automatic saving, with defaults, and written with an explicit save', async () => {
    const bridge = new RecordedBridge().install();
    bridge.on('store:load', () => 7).on('store:get', () => [null, false]).on('store:set', () => null).on('store:save', () => null);
    await new AudioConfigStore().init();
    const empty = { v: 1, device: null, scannedPlugins: [] };
    expect(bridge.commands()).toEqual(['store:load', 'store:get', 'store:set', 'store:save']);
    expect(bridge.callsOf('store:load')).toEqual([{ path: 'audio-config.json', options: { autoSave: false, defaults: { settings: empty } } }]);
    expect(bridge.callsOf('store:set')).toEqual([{ rid: 7, key: 'settings', value: empty }]);
    expect(bridge.callsOf('store:save')).toEqual([{ rid: 7 }]);
  });
});
