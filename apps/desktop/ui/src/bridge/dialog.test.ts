import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { confirm, message, openDialog, pathList, saveDialog } from './dialog';
import { installFakeBridge, type FakeBridge } from './fake';
import { openUrl } from './opener';

describe('dialog and opener commands', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  const filters = [{ name: 'Playlists', extensions: ['m3u', 'm3u8'] }];

  it.each([
    {
      name: 'open several folders',
      call: () => openDialog({ title: 'Choose music folders', directory: true, multiple: true }),
      cmd: 'plugin:dialog|open',
      args: { options: { title: 'Choose music folders', directory: true, multiple: true } },
      reply: ['/music/a', '/music/b'],
      result: ['/music/a', '/music/b'],
    },
    {
      name: 'open a file, cancelled',
      call: () => openDialog({ filters }),
      cmd: 'plugin:dialog|open',
      args: { options: { filters } },
      reply: null,
      result: null,
    },
    {
      name: 'open with no options',
      call: () => openDialog(),
      cmd: 'plugin:dialog|open',
      args: { options: {} },
      reply: '/music/one.flac',
      result: '/music/one.flac',
    },
    {
      name: 'save',
      call: () => saveDialog({ title: 'Export playlist', defaultPath: 'Mix.m3u', filters }),
      cmd: 'plugin:dialog|save',
      args: { options: { title: 'Export playlist', defaultPath: 'Mix.m3u', filters } },
      reply: '/home/u/Mix.m3u',
      result: '/home/u/Mix.m3u',
    },
    {
      name: 'message',
      call: () => message('Backup written'),
      cmd: 'plugin:dialog|message',
      args: { message: 'Backup written' },
      reply: null,
      result: undefined,
    },
    {
      name: 'confirm, accepted',
      call: () => confirm('Delete 3 files?'),
      cmd: 'plugin:dialog|confirm',
      args: { message: 'Delete 3 files?' },
      reply: true,
      result: true,
    },
    {
      name: 'confirm, declined',
      call: () => confirm('Delete 3 files?'),
      cmd: 'plugin:dialog|confirm',
      args: { message: 'Delete 3 files?' },
      reply: false,
      result: false,
    },
    {
      name: 'open a link with the default application',
      call: () => openUrl('https://example.org/signup'),
      cmd: 'plugin:opener|open_url',
      // No "with" key at all: its absence selects the default application.
      args: { url: 'https://example.org/signup' },
      reply: null,
      result: undefined,
    },
  ])('$name', async ({ call, cmd, args, reply, result }) => {
    bridge.answer(cmd, reply);
    await expect(call()).resolves.toStrictEqual(result);
    expect(bridge.calls).toHaveLength(1);
    expect(bridge.calls[0].cmd).toBe(cmd);
    expect(bridge.calls[0].args).toStrictEqual(args);
  });

  it.each([
    ['openDialog', () => openDialog({ directory: true }), 'plugin:dialog|open'],
    ['confirm', () => confirm('Sure?'), 'plugin:dialog|confirm'],
    ['openUrl', () => openUrl('https://example.org'), 'plugin:opener|open_url'],
  ])('%s passes the native error text through', async (_name, call, cmd) => {
    bridge.fail(cmd, 'no display to show a dialog on');
    await expect(call()).rejects.toBe('no display to show a dialog on');
  });
});

describe('pathList', () => {
  it.each([
    [null, []],
    ['/a', ['/a']],
    [['/a', '/b'], ['/a', '/b']],
    [[], []],
  ])('%j gives %j', (answer, paths) => {
    expect(pathList(answer)).toStrictEqual(paths);
  });
});
