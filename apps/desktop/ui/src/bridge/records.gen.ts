// Written by tools/record-types from the native record lists; do not edit. A test
// fails when it is out of date: rebuild the `record-types-update` target.
import type { LastfmStatus, PlayerEvent, ScanProgress, ScanSummary, SlskStatus, WishlistHit } from './records';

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
  state: string;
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
  kind: string;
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

/** The answers of the commands that answer a listed record. */
export interface CommandResults {
  get_config: AppConfig;
  slsk_search: SearchResult[];
  list_transfers: TransferRow[];
  chat_history_room: ChatMessage[];
  chat_history_private: ChatMessage[];
  party_status: PartyState | null;
}
