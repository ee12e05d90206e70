// JSON records the native side sends, with their snake_case keys. Those made from the
// native record lists are in records.gen.ts, written by tools/record-types.

import type {
  Album,
  Artist,
  FacetRow,
  LibraryIssue,
  LibraryStats,
  PlayerState,
  PlayState,
  PlaylistSummary,
  QueueItem,
  RepeatMode,
  ScanPhase,
  ScanProgress,
  ScanSummary,
  SearchHistoryEntry,
  Track,
  WishlistItem,
} from './records.gen';

export type {
  Album,
  Artist,
  FacetRow,
  LibraryIssue,
  LibraryStats,
  PlayerState,
  PlayState,
  PlaylistSummary,
  QueueItem,
  RepeatMode,
  ScanPhase,
  ScanProgress,
  ScanSummary,
  SearchHistoryEntry,
  Track,
  WishlistItem,
};

/** A track with only its id known: every other key empty, as a stand-in row. */
export function blankTrack(id: number): Track {
  return {
    id,
    path: '',
    title: '',
    artist: null,
    album: null,
    album_artist: null,
    track_no: null,
    disc_no: null,
    duration_ms: 0,
    sample_rate: null,
    bit_depth: null,
    channels: null,
    bitrate_kbps: null,
    format: '',
    year: null,
    genre: null,
    art_path: null,
    file_size: 0,
    mtime: 0,
    date_added: 0,
    last_played: null,
    play_count: 0,
    rating: 0,
    rg_track_gain: null,
    rg_track_peak: null,
    rg_album_gain: null,
    rg_album_peak: null,
    lyrics: null,
    loved: false,
    sort_artist: null,
    sort_album_artist: null,
    sort_album: null,
    device_id: null,
    unavailable: false,
    moved: false,
  };
}

export type PlayerEvent =
  | { kind: 'state_changed'; state: PlayState }
  | { kind: 'track_changed'; index: number; track: QueueItem; next_index?: number | null }
  | { kind: 'position'; secs: number; duration_secs: number | null }
  | { kind: 'queue_ended' };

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

export interface WishlistEntry {
  title: string;
  artist?: string | null;
  minBitrate?: number | null;
  losslessOnly: boolean;
  minSize?: number | null;
  maxSize?: number | null;
}

export interface WishlistUpdateInput extends WishlistEntry {
  id: number;
  enabled: boolean;
}

export interface WishlistHit {
  title: string;
  filename: string;
  username: string;
  criteria: string;
}

export interface DownloadRequest {
  filename: string;
  size: number;
}

export interface SlskFileMatch {
  title: string;
  artist?: string | null;
}

/** An entry of the public room directory, as `slsk_rooms_available` answers it. */
export interface RoomInfo {
  name: string;
  user_count: number;
  is_private: boolean;
  isOwned: boolean;
  isModerated: boolean;
}

/** A private message as the daemon keeps it, with the daemon's own key names. */
export interface PrivateMessage {
  timestamp: string;
  username: string;
  message: string;
  direction: string | null;
  isAcknowledged: boolean;
}

export interface LastfmStatus {
  configured: boolean;
  connected: boolean;
  username: string | null;
}

export interface PrivacyReport {
  username?: string | null;
  sharing_paused?: boolean;
  share_count?: number;
  keep_chat_history?: boolean;
  listen_port?: string | null;
  web_port?: string | null;
  upload_slots?: number;
  upload_speed_limit_kbps?: number;
}

export interface UpdateRecord {
  installed?: string | null;
  latest?: string | null;
  update_available?: boolean;
}

export interface AlbumArtistRow {
  name: string;
  track_count: number;
  album_count: number;
}

export interface DuplicateGroup {
  title: string;
  artist: string | null;
  tracks: Track[];
}

export interface FolderNode {
  name: string;
  path: string;
  track_count: number;
  has_children: boolean;
}

/** The editable part of the `tag_editor_load` reply; null is an empty input. */
export interface EditableTags {
  title: string | null;
  artist: string | null;
  album: string | null;
  album_artist: string | null;
  track_no: number | null;
  year: number | null;
  genre: string | null;
  format: string;
}

/** What `tag_editor_save` writes; null leaves the file's item as it was. */
export interface TagWriteFields {
  title: string | null;
  artist: string | null;
  album: string | null;
  album_artist: string | null;
  track_no: number | null;
  year: number | null;
  genre: string | null;
}

/** One proposed change, handed back to `mb_apply_album` unchanged. */
export interface MbTrackChange {
  track_id: number;
  local_title: string;
  suggested_title: string;
  local_artist: string;
  suggested_artist: string;
}

export interface MbMatch {
  release_title: string;
  release_artist: string;
  release_year: string | null;
  changes: MbTrackChange[];
  matched_tracks: number;
  total_tracks: number;
}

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
  total_size: number;
  tracks: Track[];
}

export interface PeerStatus {
  last_seen_ms: number | null;
  online: boolean;
  username: string;
}

/** How many transfer rows one user has, in every state. */
export interface PeerDownloads {
  downloads: number;
  username: string;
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
}

/**
 * A folder or file of a shares listing: a browsed peer's reply as the daemon sent it, or the
 * own shares read from disk. A member holding `directories` or `files` makes it a folder.
 * Nothing in it is guaranteed: a peer's listing is read as found.
 */
export interface ShareItem {
  name?: string;
  filename?: string;
  size?: number;
  directories?: ShareItem[];
  files?: ShareItem[];
}
