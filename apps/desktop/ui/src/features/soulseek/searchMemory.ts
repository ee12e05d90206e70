import { useKept } from '../../stores/kept';
import type { FormatFilter, ResultColumn, ResultRow, ResultView, Sort } from './results';

export type SoulseekTab = 'search' | 'downloads' | 'uploads' | 'browse' | 'wishlist';

/** An empty set of result keys, shared so that setting it again changes nothing. */
export const NONE: ReadonlySet<string> = new Set();

/**
 * What the Soulseek view keeps while the user is elsewhere in the same session: the tab it shows
 * and its search, with the results and how they are filtered, sorted and shown.
 */
export interface SearchMemory {
  tab: SoulseekTab;
  input: string;
  rows: readonly ResultRow[];
  searched: boolean;
  limit: number;
  inLibrary: ReadonlySet<string>;
  selection: ReadonlySet<string>;
  openGroups: ReadonlySet<string>;
  openAlbum: string | null;
  filter: FormatFilter;
  sort: Sort<ResultColumn>;
  view: ResultView;
  /** The route query last searched for: coming back with it does not search again. */
  routeQuery: string | undefined;
  /** The searches the view made; the latest one's key is "ui-" and this number. */
  counter: number;
  /** A search runs: a second Enter meanwhile is no second search. */
  inFlight: boolean;
}

/** The number of results a search asks for at first, and what "Load more" adds. */
export const RESULT_STEP = 200;

/** A new search's rows and what was picked among the last ones. */
export const FRESH_RESULTS = { rows: [], searched: false, inLibrary: NONE, selection: NONE, openGroups: NONE, openAlbum: null } satisfies Partial<SearchMemory>;

export const useSearchMemory = () =>
  useKept<SearchMemory>('soulseek.search', () => ({
    ...FRESH_RESULTS,
    tab: 'search',
    input: '',
    limit: RESULT_STEP,
    filter: 'any',
    sort: { key: 'file', ascending: true },
    view: 'list',
    routeQuery: undefined,
    counter: 0,
    inFlight: false,
  }));
