// Written by tools/record-types from the native record lists and command table; do not
// edit. A test fails when it is out of date: rebuild the `record-types-update` target.

export type ChatKind = 'room' | 'private_in' | 'private_out' | 'system';

export type PlayState = 'stopped' | 'playing' | 'paused';

export type RepeatMode = 'off' | 'all' | 'one';

export type ScanPhase = 'collecting' | 'scanning' | 'cleanup' | 'done';

export type TransferState = 'queued' | 'downloading' | 'paused' | 'completed' | 'failed' | 'cancelled';

export type UploadStatus = 'queued' | 'downloading' | 'paused' | 'completed' | 'failed' | 'cancelled' | 'interrupted';

/** The settings' [slskd]; a secret is always null. */
export interface SlskdSettings {
  bin_path: string | null;
  data_dir: string;
}

/** The settings' [external_slskd]; a secret is always null. */
export interface ExternalSlskd {
  url: string;
  api_key: null;
}

/** The settings' [playback]; a secret is always null. */
export interface PlaybackSettings {
  volume: number | null;
  gapless: boolean;
  replaygain_enabled: boolean;
  replaygain_preamp_db: number | null;
  eq_bands: (number | null)[];
}

/** The settings' [soulseek]; a secret is always null. */
export interface SoulseekConfig {
  username: string | null;
  password: null;
  share_folders: string[];
  upload_slots: number;
  download_slots: number;
  upload_speed_limit_kbps: number;
  download_speed_limit_kbps: number;
  auto_join_rooms: string[];
  sharing_paused: boolean;
  keep_chat_history: boolean;
}

/** The settings' [lastfm]; a secret is always null. */
export interface LastfmConfig {
  api_key: string | null;
  api_secret: null;
  username: string | null;
  session_key: null;
}

/** The settings' [organize]; a secret is always null. */
export interface OrganizeConfig {
  pattern: string;
  auto_organize_downloads: boolean;
}

/** The settings as get_config answers them; a secret is always null. */
export interface AppConfig {
  music_folders: string[];
  download_dir: string;
  incomplete_dir: string;
  slskd: SlskdSettings;
  external_slskd: ExternalSlskd | null;
  playback: PlaybackSettings;
  soulseek: SoulseekConfig;
  lastfm: LastfmConfig;
  organize: OrganizeConfig;
}

/** A row of the transfer history. */
export interface TransferRow {
  id: number;
  username: string;
  filename: string;
  size_bytes: number;
  bytes_transferred: number;
  speed_bps: number;
  state: TransferState;
  error: string | null;
  local_path: string | null;
  created_at: number;
  finished_at: number | null;
}

/** One file of a peer's answer; `bitrate` in kbps and `length` in seconds when the peer gave them. */
export interface SearchFile {
  filename: string;
  size: number;
  bitrate: number | null;
  length: number | null;
}

/** One peer's answer to a search. */
export interface SearchResult {
  username: string;
  upload_speed: number;
  has_free_slot: boolean;
  files: SearchFile[];
}

/** A stored chat line. */
export interface ChatMessage {
  id: number;
  kind: ChatKind;
  room: string | null;
  peer: string | null;
  username: string;
  text: string;
  ts: number;
}

/** A party queue entry; `duration` in seconds, `track_id` in the library of whoever added it. */
export interface PartyTrack {
  title: string;
  artist: string;
  album: string;
  duration: number;
  track_id: number;
}

/** A room's listening party as this app knows it; `members` are kept by the host only. */
export interface PartyState {
  id: string;
  host: string;
  members: string[];
  queue: PartyTrack[];
  index: number | null;
  position: number;
  playing: boolean;
  is_host: boolean;
}

/** The payload of "party://update": the room's party, or null when it ended. */
export interface PartyUpdate {
  room: string;
  state: PartyState | null;
}

/** An album of the library. */
export interface Album {
  id: number;
  title: string;
  artist: string | null;
  year: number | null;
  art_path: string | null;
  track_count: number;
  duration_ms: number;
  is_compilation: boolean;
  distinct_artists: number;
}

/** An artist of the library; album-artist entries have id 0. */
export interface Artist {
  id: number;
  name: string;
  track_count: number;
  album_count: number;
}

/** What the library holds, in total. */
export interface LibraryStats {
  track_count: number;
  album_count: number;
  artist_count: number;
  total_duration_ms: number;
}

/** A genre, decade or format tile of the browse view. */
export interface FacetRow {
  name: string;
  track_count: number;
  album_count: number;
  is_lossless: boolean;
}

/** A track the library health check flags. */
export interface LibraryIssue {
  kind: string;
  label: string;
  track_id: number;
  title: string;
  artist: string | null;
  detail: string;
}

/** A playlist, plain or smart. */
export interface PlaylistSummary {
  id: number;
  name: string;
  is_smart: boolean;
  rules_json: string | null;
  created_at: number;
  track_count: number;
}

/** An entry of the wishlist. */
export interface WishlistItem {
  id: number;
  title: string;
  artist: string | null;
  min_bitrate: number | null;
  lossless_only: boolean;
  min_size: number | null;
  max_size: number | null;
  enabled: boolean;
  last_checked: number | null;
  last_hit: number | null;
  created_at: number;
}

/** A row of the search history. */
export interface SearchHistoryEntry {
  id: number;
  query: string;
  saved: boolean;
  last_used: number;
}

/** How far a scan is; `total` once the files are counted. */
export interface ScanProgress {
  phase: ScanPhase;
  processed: number;
  total: number | null;
  added: number;
  updated: number;
  errors: number;
}

/** What a finished scan did. */
export interface ScanSummary {
  added: number;
  updated: number;
  unchanged: number;
  removed: number;
  errors: number;
  total: number;
  missing_folders: string[];
}

/** A queue entry; `id` is 0 for a file queued by path, the gains in dB, `duration` in seconds. */
export interface QueueItem {
  id: number;
  path: string;
  title: string | null;
  artist: string | null;
  album: string | null;
  rg_track_gain: number | null;
  rg_album_gain: number | null;
  duration: number | null;
}

/** The player as get_player_state answers it; `next_index` is the place that plays next. */
export interface PlayerState {
  state: PlayState;
  index: number | null;
  position_secs: number | null;
  duration_secs: number | null;
  shuffle: boolean;
  repeat: RepeatMode;
  queue: QueueItem[];
  next_index: number | null;
}

/** The payload of "player://event", one of its kinds. */
export type PlayerEvent =
  | { kind: 'state_changed'; state: PlayState }
  | { kind: 'track_changed'; index: number; track: QueueItem; next_index: number | null }
  | { kind: 'position'; secs: number; duration_secs: number | null }
  | { kind: 'queue_ended' }
  | { kind: 'open_failed'; index: number; path: string; error: string };

/** A row of the library's tracks, its columns in column order. */
export interface Track {
  id: number;
  path: string;
  title: string;
  artist: string | null;
  album: string | null;
  album_artist: string | null;
  track_no: number | null;
  disc_no: number | null;
  duration_ms: number;
  sample_rate: number | null;
  bit_depth: number | null;
  channels: number | null;
  bitrate_kbps: number | null;
  format: string;
  year: number | null;
  genre: string | null;
  art_path: string | null;
  file_size: number;
  mtime: number;
  date_added: number;
  last_played: number | null;
  play_count: number;
  rating: number;
  rg_track_gain: number | null;
  rg_track_peak: number | null;
  rg_album_gain: number | null;
  rg_album_peak: number | null;
  lyrics: string | null;
  loved: boolean;
  sort_artist: string | null;
  sort_album_artist: string | null;
  sort_album: string | null;
  device_id: string | null;
  unavailable: boolean;
  moved: boolean;
}

/** An album artist: an Artist entry with id 0. */
export type AlbumArtistRow = Artist;

/** A file's tags as `tag_editor_load` answers them: the picture's bytes, and an item the file lacks as null. */
export interface EditableTags {
  path: string;
  title: string;
  artist: string | null;
  album: string | null;
  album_artist: string | null;
  track_no: number | null;
  disc_no: number | null;
  duration_ms: number;
  sample_rate: number | null;
  bit_depth: number | null;
  channels: number | null;
  bitrate_kbps: number | null;
  format: string;
  year: number | null;
  genre: string | null;
  art: number[] | null;
  art_mime: string | null;
  file_size: number;
  mtime: number;
  rg_track_gain: number | null;
  rg_track_peak: number | null;
  rg_album_gain: number | null;
  rg_album_peak: number | null;
  sort_artist: string | null;
  sort_album_artist: string | null;
  sort_album: string | null;
}

/** A folder of the folder view. */
export interface FolderNode {
  name: string;
  path: string;
  track_count: number;
  has_children: boolean;
}

/** Tracks that share a title, artist and album; `title` and `artist` as the first of them has them. */
export interface DuplicateGroup {
  title: string;
  artist: string | null;
  tracks: Track[];
}

/** One proposed change, handed back to `mb_apply_album` unchanged. */
export interface MbTrackChange {
  track_id: number;
  local_title: string;
  suggested_title: string;
  local_artist: string;
  suggested_artist: string;
}

/** A release matched to an album; `release_year` the first four characters of its date. */
export interface MbMatch {
  release_title: string;
  release_artist: string;
  release_year: string | null;
  changes: MbTrackChange[];
  matched_tracks: number;
  total_tracks: number;
}

/** One planned move, handed back to `organize_apply`. */
export interface OrganizeChange {
  track_id: number;
  from: string;
  to: string;
  error: string | null;
}

/** What `organize_apply` did: the files moved, and each entry that could not move with why. */
export interface OrganizeApplyResult {
  moved: number;
  failed: OrganizeChange[];
}

/** An album of the downloads inbox. */
export interface InboxAlbum {
  art_path: string | null;
  artist: string | null;
  newest: number;
  title: string;
  total_size: number;
  track_count: number;
}

/** The downloads inbox: what sits in the download folder, grouped by album. */
export interface Inbox {
  albums: InboxAlbum[];
  gone_count: number;
  last_7d: number;
  moved_tracks?: Track[];
  total_size: number;
  tracks: Track[];
}

/** How many transfer rows one user has, in every state. */
export interface PeerDownloads {
  downloads: number;
  username: string;
}

/** Whether a user was seen lately; `last_seen_ms` ago, null when never seen. */
export interface PeerStatus {
  last_seen_ms: number | null;
  online: boolean;
  username: string;
}

/** What this app tells the network about its user. */
export interface PrivacyReport {
  keep_chat_history?: boolean;
  listen_port?: string | null;
  share_count?: number;
  sharing_paused?: boolean;
  upload_slots?: number;
  upload_speed_limit_kbps?: number;
  username?: string | null;
  web_port?: string | null;
}

/** The installed and the latest daemon version, and whether to update. */
export interface UpdateRecord {
  installed?: string | null;
  latest?: string | null;
  update_available?: boolean;
}

/** A private message as the daemon keeps it, with the daemon's own key names. */
export interface PrivateMessage {
  timestamp: string;
  username: string;
  message: string;
  direction: string | null;
  isAcknowledged: boolean;
}

/** An entry of the public room directory, as `slsk_rooms_available` answers it. */
export interface RoomInfo {
  name: string;
  user_count: number;
  is_private: boolean;
  isOwned: boolean;
  isModerated: boolean;
}

/** A folder or file of a shares listing: a browsed peer's reply as the daemon sent it, or the own shares read from disk. A member holding `directories` or `files` makes it a folder. Nothing in it is guaranteed: a peer's listing is read as found. */
export interface ShareItem {
  directories?: ShareItem[];
  files?: ShareItem[];
  name?: string;
  filename?: string;
  size?: number;
}

/** The Soulseek daemon and its connection. */
export interface SlskStatus {
  binary_installed: boolean;
  running: boolean;
  connected: boolean;
  logged_in: boolean;
  username: string | null;
  soulseek_address: string | null;
  state: string | null;
  version: string | null;
}

/** Whether Last.fm is set up and signed in. */
export interface LastfmStatus {
  configured: boolean;
  connected: boolean;
  username: string | null;
}

/** A file a wishlist search found; `criteria` as the entry's filters read. */
export interface WishlistHit {
  criteria: string;
  filename: string;
  title: string;
  username: string;
}

/** A private conversation as the daemon lists it, with the daemon's own key names. */
export interface Conversation {
  username: string;
  isActive: boolean;
  unAcknowledgedMessageCount: number;
  hasUnAcknowledgedMessages: boolean;
}

/** One upload as the daemon reports it, with the daemon's own key names. */
export interface Upload {
  id: string;
  username: string;
  filename: string;
  size: number;
  bytesTransferred: number;
  averageSpeed: number | null;
  state: string;
  exception: string | null;
  placeInQueue: number | null;
  status: UploadStatus;
}

/** A user of a joined room as the daemon lists it, with the daemon's own key names; `self` only when it is this app's user. */
export interface RoomUser {
  username: string;
  status: string;
  averageSpeed: number;
  countryCode: string | null;
  self?: boolean;
}

/** What `tag_editor_save` writes; null leaves the file's item as it was. */
export interface TagWriteFields {
  title?: string | null;
  artist?: string | null;
  album?: string | null;
  album_artist?: string | null;
  track_no?: number | null;
  year?: number | null;
  genre?: string | null;
}

/** A file of a peer to fetch. */
export interface DownloadRequest {
  filename: string;
  size: number;
}

/** A found file to look up in the library. */
export interface SlskFileMatch {
  title: string;
  artist?: string | null;
}

/** An entry of the wishlist as edited. */
export interface WishlistUpdateInput {
  id: number;
  title: string;
  artist?: string | null;
  minBitrate?: number | null;
  losslessOnly: boolean;
  minSize?: number | null;
  maxSize?: number | null;
  enabled: boolean;
}

/** A new entry of the wishlist, as `wishlist_add` takes it. */
export type WishlistEntry = Commands['wishlist_add']['args'];

/** Every event the native side pushes, with the payload it carries. */
export interface Events {
  'library://changed': null;
  'scan://progress': ScanProgress;
  'scan://done': ScanSummary;
  'player://event': PlayerEvent;
  'transfer://update': TransferRow[];
  'wishlist://hit': WishlistHit;
  'chat://message': ChatMessage;
  'chat://rooms': null;
  'slsk://status': SlskStatus;
  'party://update': PartyUpdate;
  'lastfm://status': LastfmStatus;
}

export type EventName = keyof Events;

/** The arguments of a command that takes none. */
export type NoArgs = Record<string, never>;

/**
 * Every native command the page may call, in the native table's order, with its
 * arguments and its answer. Optional arguments may be null: the native side reads null
 * as left out.
 */
export interface Commands {
  get_config: { args: NoArgs; result: AppConfig };
  get_app_version: { args: NoArgs; result: string };
  set_music_folders: { args: { folders: string[] }; result: null };
  scan_library: { args: NoArgs; result: null };
  downloads_scan: { args: NoArgs; result: null };
  tag_editor_load: { args: { trackId: number }; result: EditableTags };
  tag_editor_save: { args: { trackId: number; fields: TagWriteFields }; result: null };
  lyrics_get: { args: { trackId: number }; result: string | null };
  mb_apply_album: { args: { changes: MbTrackChange[] }; result: number };
  track_rename: { args: { trackId: number; newName: string; mode: string }; result: null };
  album_rename: { args: { albumId: number; newName: string; mode: string }; result: number };
  artist_rename: { args: { artistId: number; newName: string }; result: number };
  set_queue_and_play: { args: { trackIds: number[]; startIndex?: number | null }; result: PlayerState };
  play_album: { args: { albumId: number }; result: PlayerState };
  play_artist: { args: { artistId: number }; result: PlayerState };
  play_playlist: { args: { playlistId: number }; result: PlayerState };
  play_local_path: { args: { path: string; next?: boolean | null }; result: PlayerState };
  player_toggle: { args: NoArgs; result: PlayerState };
  player_play_index: { args: { index: number }; result: PlayerState };
  player_play_next: { args: { trackId: number }; result: PlayerState };
  player_add_to_queue: { args: { trackId: number }; result: PlayerState };
  player_queue_remove_at: { args: { index: number }; result: PlayerState };
  player_queue_move: { args: { from: number; to: number }; result: PlayerState };
  player_queue_clear: { args: NoArgs; result: PlayerState };
  player_next: { args: NoArgs; result: PlayerState };
  player_previous: { args: NoArgs; result: PlayerState };
  player_stop: { args: NoArgs; result: PlayerState };
  player_seek: { args: { secs: number }; result: null };
  player_set_volume: { args: { volume: number }; result: null };
  player_set_shuffle: { args: { enabled: boolean }; result: PlayerState };
  player_set_repeat: { args: { mode: string }; result: PlayerState };
  get_player_state: { args: NoArgs; result: PlayerState };
  player_set_replaygain: { args: { enabled: boolean }; result: null };
  player_set_preamp_db: { args: { db: number }; result: null };
  player_set_eq: { args: { bands: number[] }; result: null };
  get_stats: { args: NoArgs; result: LibraryStats };
  library_issues: { args: NoArgs; result: LibraryIssue[] };
  list_albums: { args: NoArgs; result: Album[] };
  list_artists: { args: NoArgs; result: Artist[] };
  list_album_artists: { args: NoArgs; result: Artist[] };
  duplicates: { args: NoArgs; result: DuplicateGroup[] };
  list_genres: { args: NoArgs; result: FacetRow[] };
  genre_tracks: { args: { name: string }; result: Track[] };
  list_decades: { args: NoArgs; result: FacetRow[] };
  decade_tracks: { args: { decade: number }; result: Track[] };
  list_formats: { args: NoArgs; result: FacetRow[] };
  format_tracks: { args: { format: string }; result: Track[] };
  album_artist_albums: { args: { name: string }; result: Album[] };
  album_artist_tracks: { args: { name: string }; result: Track[] };
  album_tracks: { args: { albumId: number }; result: Track[] };
  artist_tracks: { args: { artistId: number }; result: Track[] };
  all_tracks: { args: NoArgs; result: Track[] };
  all_tracks_paged: { args: { offset: number; limit: number }; result: Track[] };
  recently_played: { args: { limit: number }; result: Track[] };
  recently_added: { args: { limit: number }; result: Track[] };
  loved_tracks: { args: { limit: number }; result: Track[] };
  top_rated: { args: { limit: number }; result: Track[] };
  track_set_rating: { args: { id: number; rating: number }; result: null };
  track_set_loved: { args: { id: number; loved: boolean }; result: null };
  bulk_set_rating: { args: { trackIds: number[]; rating: number }; result: number };
  bulk_set_loved: { args: { trackIds: number[]; loved: boolean }; result: number };
  bulk_add_to_playlist: { args: { playlistId: number; trackIds: number[] }; result: number };
  bulk_delete_from_library: { args: { trackIds: number[] }; result: number };
  search_tracks: { args: { query: string; limit: number }; result: Track[] };
  search_advanced: { args: { query: string; limit: number }; result: Track[] };
  folder_children: { args: { parent?: string | null }; result: FolderNode[] };
  folder_tracks: { args: { path: string }; result: Track[] };
  folder_search: { args: { query: string }; result: FolderNode[] };
  list_playlists: { args: NoArgs; result: PlaylistSummary[] };
  create_playlist: { args: { name: string }; result: number };
  create_smart_playlist: { args: { name: string; rulesJson: string }; result: number };
  update_smart_playlist: { args: { id: number; name: string; rulesJson: string }; result: null };
  rename_playlist: { args: { id: number; name: string }; result: null };
  delete_playlist: { args: { id: number }; result: null };
  playlist_tracks: { args: { playlistId: number }; result: Track[] };
  append_to_playlist: { args: { playlistId: number; trackId: number }; result: null };
  remove_from_playlist: { args: { playlistId: number; trackId: number }; result: null };
  move_in_playlist: { args: { playlistId: number; from: number; to: number }; result: null };
  export_playlist_m3u: { args: { playlistId: number; dest: string }; result: number };
  import_playlist_m3u: { args: { path: string }; result: [number, number, number] };
  import_itunes_xml: { args: { path: string }; result: [number, number, number] };
  backup_database: { args: { dest: string }; result: string };
  library_match_batch: { args: { files: SlskFileMatch[] }; result: boolean[] };
  reveal_in_finder: { args: { path: string }; result: null };
  organize_preview: { args: { pattern: string }; result: OrganizeChange[] };
  organize_apply: { args: { changes: OrganizeChange[] }; result: OrganizeApplyResult };
  organize_undo: { args: NoArgs; result: number };
  set_organize_config: { args: { pattern: string; autoOrganizeDownloads: boolean }; result: null };
  downloads_list: { args: NoArgs; result: Inbox };
  downloads_move: { args: { trackIds: number[]; destFolder: string; usePattern: boolean }; result: number };
  downloads_trash: { args: { trackIds: number[] }; result: number };
  downloads_delete: { args: { trackIds: number[] }; result: number };
  downloads_cleanup: { args: NoArgs; result: number };
  downloads_clear_moved: { args: NoArgs; result: number };
  slsk_setup: { args: NoArgs; result: SlskStatus };
  slsk_stop: { args: NoArgs; result: null };
  slsk_status: { args: NoArgs; result: SlskStatus };
  slskd_update_check: { args: NoArgs; result: UpdateRecord };
  slskd_update_install: { args: NoArgs; result: string };
  slsk_set_credentials: { args: { username: string; password: string }; result: null };
  slsk_set_share_folders: { args: { folders: string[] }; result: null };
  set_soulseek_limits: { args: { uploadSlots: number; downloadSlots: number; uploadSpeedLimitKbps: number; downloadSpeedLimitKbps: number }; result: null };
  set_download_dirs: { args: { downloadDir: string; incompleteDir: string }; result: null };
  slsk_search: { args: { query: string; limit: number; searchKey?: string | null }; result: SearchResult[] };
  slsk_search_cancel: { args: { searchKey: string }; result: null };
  slsk_browse: { args: { username: string }; result: ShareItem | null };
  my_shares: { args: NoArgs; result: ShareItem };
  slsk_download: { args: { username: string; files: DownloadRequest[] }; result: [number, number] };
  slsk_cancel: { args: { id: number }; result: null };
  slsk_pause: { args: { id: number }; result: null };
  slsk_resume: { args: { id: number }; result: null };
  slsk_prioritize: { args: { id: number }; result: number };
  slsk_retry_all: { args: NoArgs; result: number };
  slsk_uploads: { args: NoArgs; result: Upload[] };
  slsk_cancel_upload: { args: { username: string; id: string }; result: null };
  list_transfers: { args: NoArgs; result: TransferRow[] };
  clear_finished_transfers: { args: NoArgs; result: number };
  slsk_clear_failed: { args: NoArgs; result: number };
  slsk_known_peers: { args: NoArgs; result: PeerDownloads[] };
  slsk_peer_statuses: { args: { usernames: string[] }; result: PeerStatus[] };
  search_history: { args: { limit: number }; result: SearchHistoryEntry[] };
  search_saved: { args: NoArgs; result: SearchHistoryEntry[] };
  search_set_saved: { args: { id: number; saved: boolean }; result: null };
  search_delete: { args: { id: number }; result: null };
  search_clear_history: { args: NoArgs; result: null };
  wishlist_add: { args: { title: string; artist?: string | null; minBitrate?: number | null; losslessOnly: boolean; minSize?: number | null; maxSize?: number | null }; result: number };
  wishlist_update: { args: { entry: WishlistUpdateInput }; result: null };
  wishlist_list: { args: NoArgs; result: WishlistItem[] };
  wishlist_toggle: { args: { id: number; enabled: boolean }; result: null };
  wishlist_remove: { args: { id: number }; result: null };
  slsk_rooms_available: { args: NoArgs; result: RoomInfo[] };
  slsk_rooms_joined: { args: NoArgs; result: string[] };
  slsk_join_room: { args: { name: string }; result: null };
  slsk_leave_room: { args: { name: string }; result: null };
  slsk_room_users: { args: { name: string }; result: RoomUser[] };
  slsk_send_room_message: { args: { name: string; text: string }; result: null };
  slsk_list_conversations: { args: NoArgs; result: Conversation[] };
  slsk_conversation_messages: { args: { username: string }; result: PrivateMessage[] };
  slsk_send_pm: { args: { username: string; text: string }; result: null };
  slsk_share_now_playing: { args: { room: string }; result: null };
  chat_history_room: { args: { room: string; limit: number; before?: number | null }; result: ChatMessage[] };
  chat_history_private: { args: { peer: string; limit: number; before?: number | null }; result: ChatMessage[] };
  chat_private_peers: { args: NoArgs; result: string[] };
  get_room_auto_share: { args: { room: string }; result: boolean };
  set_room_auto_share: { args: { room: string; enabled: boolean }; result: null };
  set_auto_join_rooms: { args: { rooms: string[] }; result: null };
  party_start: { args: { room: string }; result: null };
  party_join: { args: { room: string }; result: null };
  party_leave: { args: { room: string }; result: null };
  parties_active: { args: NoArgs; result: string[] };
  party_status: { args: { room: string }; result: PartyState | null };
  party_add: { args: { room: string; trackId: number }; result: null };
  party_remove: { args: { room: string; index: number }; result: null };
  party_move: { args: { room: string; from: number; to: number }; result: null };
  party_play: { args: { room: string; index: number }; result: null };
  party_pause: { args: { room: string }; result: null };
  party_seek: { args: { room: string; position: number }; result: null };
  party_end: { args: { room: string }; result: null };
  lastfm_status: { args: NoArgs; result: LastfmStatus };
  lastfm_login: { args: { username: string; password: string }; result: null };
  lastfm_logout: { args: NoArgs; result: null };
  lastfm_set_api_credentials: { args: { apiKey: string; apiSecret: string }; result: null };
  mb_match_album: { args: { albumId: number }; result: MbMatch };
  mb_lookup_album: { args: { albumId: number }; result: string };
  lyrics_fetch: { args: { trackId: number }; result: string | null };
  privacy_check: { args: NoArgs; result: PrivacyReport };
  privacy_ip_check: { args: NoArgs; result: string };
  privacy_vpn_check: { args: NoArgs; result: string[] };
  set_privacy: { args: { sharingPaused: boolean; keepChatHistory: boolean }; result: null };
  purge_chat_history: { args: NoArgs; result: number };
  purge_transfer_history: { args: NoArgs; result: number };
}
