import { describe, expect, it } from 'vitest';
import { invokeCommand, unwrapCommandResult } from './commandResult';
import { RecordedBridge } from './testing/RecordedBridge';

describe('unwrapCommandResult', () => {
  it.each([
    { reply: { status: 'ok', data: { drivers: [] } }, data: { drivers: [] } },
    { reply: { status: 'ok', data: null }, data: null },
    { reply: { status: 'ok', data: 0 }, data: 0 },
    { reply: { status: 'ok' }, data: undefined },
  ])('gives the data of an ok reply: $reply', ({ reply, data }) => {
    expect(unwrapCommandResult(reply)).toEqual(data);
  });

  it.each([
    { name: 'technical message wins', error: { code: 'AUD_001', technical_message: 'engine gone' }, message: 'engine gone' },
    { name: 'empty message falls back to the code', error: { code: 'VAL_001', technical_message: '' }, message: 'VAL_001' },
    { name: 'missing message falls back to the code', error: { code: 'VST_404' }, message: 'VST_404' },
    { name: 'a message that is not text is no message', error: { code: 'INT_001', technical_message: 7 }, message: 'INT_001' },
    { name: 'neither gives an empty message', error: {}, message: '' },
  ])('raises for an error reply: $name', ({ error, message }) => {
    let raised: unknown;
    try {
      unwrapCommandResult({ status: 'error', error });
    } catch (e) {
      raised = e;
    }
    expect(raised).toBeInstanceOf(Error);
    expect((raised as Error).message).toBe(message);
    // The error carries the text only; callers choose what the user sees.
    expect(Object.keys(raised as object)).toEqual([]);
  });

  it('keeps the code and i18n key readable for callers that tell failures apart', () => {
    const error = { code: 'AUD_001', i18n_key: 'error.audio.engine.unavailable', technical_message: 'velmor_engine executable not found' };
    expect(() => unwrapCommandResult({ status: 'error', error })).toThrow(
      expect.objectContaining({ code: 'AUD_001', i18nKey: 'error.audio.engine.unavailable', message: 'velmor_engine executable not found' }),
    );
  });

  it.each([null, undefined, true, 'ok', { status: 'pending' }, { data: 1 }])('refuses a reply that is no envelope: %j', (reply) => {
    expect(() => unwrapCommandResult(reply)).toThrow(Error);
  });
});

describe('invokeCommand through the bridge', () => {
  const bridge = new RecordedBridge().install();

  it('sends the snake_case name with one argument object and unwraps the reply', async () => {
    bridge.reset();
    bridge.ok('get_audio_driver_details', { driver_index: '2' });
    await expect(invokeCommand('get_audio_driver_details', { driverIndex: '2' })).resolves.toEqual({ driver_index: '2' });
    await expect(invokeCommand('refresh_audio_config')).rejects.toThrow('Command refresh_audio_config not found');
    expect(bridge.calls).toEqual([
      { command: 'get_audio_driver_details', args: { driverIndex: '2' } },
      { command: 'refresh_audio_config', args: {} },
    ]);
  });

  it('turns an error reply into a rejection with the technical message', async () => {
    bridge.reset();
    bridge.fail('set_input_muted', 'engine did not answer');
    await expect(invokeCommand('set_input_muted', { muted: true })).rejects.toThrow('engine did not answer');
  });
});
