import { act, fireEvent, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { Upload } from '../../bridge/records';
import type { SearchResult } from '../../bridge/records.gen';
import type { Route } from '../../components/routes';
import { ChatProvider } from '../../stores/chat';
import { KeptProvider } from '../../stores/kept';
import { SlskProvider } from '../../stores/slsk';
import { answerStartup, flush, renderInStores } from '../../test/fixtures';
import { answerSoulseek, openTab, showSoulseek, transfer } from './harness';
import { soulseekView } from './SoulseekRoutes';

const answer = (username: string, files: string[]): SearchResult => ({
  username,
  upload_speed: 2048,
  has_free_slot: true,
  files: files.map((filename, i) => ({ filename, size: 1000 + i, bitrate: filename.endsWith('.flac') ? 1000 : 320, length: 200 })),
});
const upload = (id: string, filename: string): Upload => ({ id, username: 'dave', filename, size: 100, bytesTransferred: 50, averageSpeed: 10, state: 'InProgress', status: 'downloading' }) as Upload;

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  answerStartup(bridge);
  answerSoulseek(bridge);
});
afterEach(() => bridge.uninstall());

describe('Soulseek view by keyboard', () => {
  const field = () => screen.getByRole('searchbox', { name: 'Search the Soulseek network' }) as HTMLInputElement;
  async function search(text: string) {
    fireEvent.change(field(), { target: { value: text } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await flush();
  }
  const key = (k: string) => act(() => void fireEvent.keyDown(document.activeElement!, { key: k }));
  const focusedRow = () => document.activeElement?.closest('[role="row"]')?.getAttribute('aria-rowindex');

  // Each table with two rows; the rows' index in the grid counts its header as the first.
  it.each<{ table: string; open: () => Promise<void> }>([
    {
      table: 'Results',
      open: async () => {
        bridge.answer('slsk_search', [answer('alice', ['M\\a.flac', 'M\\b.mp3'])]);
        await search('ab');
      },
    },
    {
      table: 'Downloads',
      open: async () => {
        bridge.answer('list_transfers', [transfer(1, 'M\\a.flac'), transfer(2, 'M\\b.flac')]);
        await act(() => bridge.emit('transfer://update', [transfer(1, 'M\\a.flac'), transfer(2, 'M\\b.flac')]));
        await openTab(/^Downloads/);
      },
    },
    {
      table: 'Uploads',
      open: async () => {
        bridge.answer('slsk_uploads', [upload('u1', 'S\\a.flac'), upload('u2', 'S\\b.flac')]);
        await openTab(/^Uploads/);
      },
    },
  ])('$table: one tab stop, a row; the arrow keys move between rows and into a row’s controls', async ({ table, open }) => {
    await showSoulseek(vi.fn());
    await open();
    const grid = screen.getByRole('grid', { name: table });
    const rows = within(grid).getAllByRole('row').slice(1);
    expect(rows.map((r) => r.tabIndex)).toEqual([0, -1]);
    expect([...grid.querySelectorAll<HTMLElement>('[role="row"] button, [role="row"] input')].filter((c) => c.closest('[aria-rowindex="1"]') === null && c.tabIndex !== -1)).toEqual([]);
    expect(rows.every((r) => [...r.children].every((c) => c.getAttribute('role') === 'gridcell'))).toBe(true);

    rows[0].focus();
    await key('ArrowDown');
    expect(focusedRow()).toBe('3');
    await key('ArrowRight');
    const first = document.activeElement as HTMLElement;
    expect([focusedRow(), first.tagName]).toEqual(['3', table === 'Results' ? 'INPUT' : 'BUTTON']);
    await key('ArrowUp');
    expect(focusedRow()).toBe('2');
    await key('Home');
    expect([document.activeElement, focusedRow()]).toEqual([rows[0], '2']);
    // The list's one stop is now where the focus was.
    await key('ArrowDown');
    expect(rows.map((r) => r.tabIndex)).toEqual([-1, 0]);
  });

  it('opens the user menu from a name by keyboard, moves in it and gives the focus back', async () => {
    bridge.answer('slsk_search', [answer('alice', ['M\\a.flac'])]);
    await showSoulseek(vi.fn());
    await search('ab');
    const name = within(screen.getByRole('grid', { name: 'Results' })).getByRole('button', { name: 'alice' });
    expect(name.getAttribute('aria-haspopup')).toBe('menu');
    name.focus();
    // Enter on a button is its click.
    await act(async () => fireEvent.click(name));
    const menu = screen.getByRole('menu', { name: 'alice' });
    expect(document.activeElement?.textContent).toBe('Chat with alice');
    await key('ArrowUp');
    expect(document.activeElement?.textContent).toBe('Find on Soulseek');
    await act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect([menu.isConnected, document.activeElement]).toEqual([false, name]);
  });

  it('moves between the tabs with the arrow keys, each shown as it is reached', async () => {
    await showSoulseek(vi.fn());
    const tab = (name: RegExp) => screen.getByRole('tab', { name });
    expect([tab(/^Search/).tabIndex, tab(/^Wishlist/).tabIndex]).toEqual([0, -1]);
    tab(/^Search/).focus();
    await key('ArrowLeft');
    expect([document.activeElement, tab(/^Wishlist/).getAttribute('aria-selected')]).toEqual([tab(/^Wishlist/), 'true']);
    expect(screen.getByText('Nothing on your wishlist')).toBeTruthy();
    await key('ArrowRight');
    await key('End');
    expect(document.activeElement).toBe(tab(/^Wishlist/));
    await key('Home');
    expect(document.activeElement).toBe(tab(/^Search/));
  });
});

describe('Soulseek view left and come back to', () => {
  // The stores and the kept views stay, as the frame holds them; the view comes and goes with its route.
  async function mount() {
    let go: (route: Route | null) => void = () => {};
    function Pane() {
      const [route, setRoute] = useState<Route | null>({ name: 'soulseek' });
      go = setRoute;
      return route ? soulseekView(route, vi.fn()) : <p>Elsewhere</p>;
    }
    renderInStores(
      <KeptProvider>
        <SlskProvider>
          <ChatProvider>
            <Pane />
          </ChatProvider>
        </SlskProvider>
      </KeptProvider>,
    );
    await flush();
    return async (route: Route | null) => {
      act(() => go(route));
      await flush();
    };
  }
  const field = () => screen.getByRole('searchbox', { name: 'Search the Soulseek network' }) as HTMLInputElement;
  const count = () => document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent;
  const pressed = (group: string) => within(screen.getByRole('group', { name: group })).getAllByRole('button').find((b) => b.getAttribute('aria-pressed') === 'true')?.textContent;

  it('keeps the query, the results, the filter, the view and the tab shown', async () => {
    bridge.answer('slsk_search', [answer('alice', ['M\\a.flac', 'M\\b.mp3'])]);
    const go = await mount();
    fireEvent.change(field(), { target: { value: 'lanterns' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Lossless' }));
    fireEvent.click(screen.getByRole('button', { name: 'Releases' }));
    await go(null);
    await go({ name: 'soulseek' });
    expect([field().value, count(), pressed('Format'), pressed('View')]).toEqual(['lanterns', '1 result (2 total)', 'Lossless', 'Releases']);

    await openTab(/^Downloads/);
    await go(null);
    await go({ name: 'soulseek' });
    expect(screen.getByRole('tab', { name: /^Downloads/ }).getAttribute('aria-selected')).toBe('true');
    expect(bridge.argsOf('slsk_search')).toHaveLength(1);
  });

  it('lands a search answered while the view was away', async () => {
    let reply: (r: SearchResult[]) => void = () => {};
    bridge.answer('slsk_search', () => new Promise<SearchResult[]>((resolve) => (reply = resolve)));
    const go = await mount();
    fireEvent.change(field(), { target: { value: 'lanterns' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await flush();
    await go(null);
    await act(async () => reply([answer('alice', ['M\\a.flac'])]));
    await go({ name: 'soulseek' });
    expect(count()).toBe('1 result');
  });

  it('searches a route query it has not searched, on the Search tab, and not the same one again', async () => {
    const go = await mount();
    await go({ name: 'soulseek', query: 'miles' });
    await openTab(/^Uploads/);
    await go(null);
    await go({ name: 'soulseek', query: 'miles' });
    expect(screen.getByRole('tab', { name: /^Search/ }).getAttribute('aria-selected')).toBe('true');
    await go({ name: 'soulseek', query: 'coltrane' });
    expect(bridge.argsOf('slsk_search').map((a) => a.query)).toEqual(['miles', 'coltrane']);
  });
});
