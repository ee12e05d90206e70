#pragma once
// The records the commands answer and the events carry that are not the library's or the
// player's, each listed once (see cv/core/records/record.hpp). The members are those of the
// structs named above each list; a struct made for the page alone is made from its list.
// Several keys are in ascending byte order: those answers were written as a generic document
// writes them, and the page has always received them so.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/soulseek_states.hpp"

// clang-format off
// library/folder_commands.hpp FolderNode.
#define CV_FOLDER_NODE_FIELDS(X)                                          \
  /* member      type           key */                                    \
  X(name,         std::string,   "name")                                  \
  X(path,         std::string,   "path")                                  \
  X(track_count,  std::uint32_t, "track_count")                           \
  X(has_children, bool,          "has_children")

// Tracks that share a title, artist and album; `title` and `artist` as the first of them has
// them.
#define CV_DUPLICATE_GROUP_FIELDS(X)                                      \
  X(title,  std::string,                   "title")                       \
  X(artist, std::optional<std::string>,    "artist")                      \
  X(tracks, std::vector<cv::core::db::Track>, "tracks")

// tracks/mb_track_change.hpp MbTrackChange: answered by mb_match_album and handed back to
// mb_apply_album unchanged.
#define CV_MB_TRACK_CHANGE_FIELDS(X)                                      \
  X(track_id,         std::int64_t, "track_id")                           \
  X(local_title,      std::string,  "local_title")                        \
  X(suggested_title,  std::string,  "suggested_title")                    \
  X(local_artist,     std::string,  "local_artist")                       \
  X(suggested_artist, std::string,  "suggested_artist")

// `release_year` is the first four characters of the release's date.
#define CV_MB_MATCH_FIELDS(X)                                             \
  X(release_title,  std::string,                 "release_title")         \
  X(release_artist, std::string,                 "release_artist")        \
  X(release_year,   std::optional<std::string>,  "release_year")          \
  X(changes,        std::vector<MbTrackChange>,  "changes")               \
  X(matched_tracks, std::uint64_t,               "matched_tracks")        \
  X(total_tracks,   std::uint64_t,               "total_tracks")

// organize/organize_change.hpp OrganizeChange: answered by organize_preview and handed back
// to organize_apply, which reads a missing `error` as null.
#define CV_ORGANIZE_CHANGE_FIELDS(X)                                      \
  X(track_id, std::int64_t,               "track_id")                     \
  X(from,     std::string,                "from")                         \
  X(to,       std::string,                "to")                           \
  X(error,    std::optional<std::string>, "error")

#define CV_ORGANIZE_APPLY_RESULT_FIELDS(X)                                \
  X(moved,  std::uint64_t,               "moved")                         \
  X(failed, std::vector<OrganizeChange>, "failed")

// An album of the downloads inbox (byte order).
#define CV_INBOX_ALBUM_FIELDS(X)                                          \
  X(art_path,    std::optional<std::string>, "art_path")                  \
  X(artist,      std::optional<std::string>, "artist")                    \
  X(newest,      std::int64_t,               "newest")                    \
  X(title,       std::string,                "title")                     \
  X(total_size,  std::uint64_t,              "total_size")                \
  X(track_count, std::uint64_t,              "track_count")

// The downloads inbox (byte order, its tracks too).
#define CV_INBOX_FIELDS(X)                                                                       \
  X(albums,       std::vector<InboxAlbum>,                                          "albums")       \
  X(gone_count,   std::uint64_t,                                                    "gone_count")   \
  X(last_7d,      std::uint64_t,                                                    "last_7d")      \
  X(moved_tracks, corvane::wire::KeySorted<std::vector<cv::core::db::Track>>,       "moved_tracks") \
  X(total_size,   std::uint64_t,                                                    "total_size")   \
  X(tracks,       corvane::wire::KeySorted<std::vector<cv::core::db::Track>>,       "tracks")

// cv/core/db/search_history.hpp PeerDownloads (byte order).
#define CV_PEER_DOWNLOADS_FIELDS(X)                                       \
  X(downloads, std::int64_t, "downloads")                                 \
  X(username,  std::string,  "username")

// `last_seen_ms` ago, null when never seen (byte order).
#define CV_PEER_STATUS_FIELDS(X)                                          \
  X(last_seen_ms, std::optional<std::uint64_t>, "last_seen_ms")           \
  X(online,       bool,                         "online")                 \
  X(username,     std::string,                  "username")

// What this app tells the network about its user (byte order).
#define CV_PRIVACY_REPORT_FIELDS(X)                                             \
  X(keep_chat_history,       bool,                       "keep_chat_history")       \
  X(listen_port,             std::optional<std::string>, "listen_port")             \
  X(share_count,             std::uint64_t,              "share_count")             \
  X(sharing_paused,          bool,                       "sharing_paused")          \
  X(upload_slots,            std::uint16_t,              "upload_slots")            \
  X(upload_speed_limit_kbps, std::uint32_t,              "upload_speed_limit_kbps") \
  X(username,                std::optional<std::string>, "username")                \
  X(web_port,                std::optional<std::string>, "web_port")

#define CV_UPDATE_RECORD_FIELDS(X)                                        \
  X(installed,        std::optional<std::string>, "installed")            \
  X(latest,           std::optional<std::string>, "latest")               \
  X(update_available, bool,                       "update_available")

// cv/slsk/client/transfers.hpp Transfer, with the daemon's own key names (`state` its text as
// the daemon sent it), and `status`: what that state means, read on the native side as the
// download rows' states are (wire/soulseek_states.hpp).
#define CV_UPLOAD_FIELDS(X)                                                  \
  X(id,                std::string,                 "id")                    \
  X(username,          std::string,                 "username")              \
  X(filename,          std::string,                 "filename")              \
  X(size,              std::uint64_t,               "size")                  \
  X(bytes_transferred, std::uint64_t,               "bytesTransferred")      \
  X(average_speed,     double,                      "averageSpeed")          \
  X(state,             std::string,                 "state")                 \
  X(exception,         std::optional<std::string>,  "exception")             \
  X(place_in_queue,    std::optional<std::int32_t>, "placeInQueue")          \
  X(status,            corvane::wire::UploadStatus, "status")

// cv/slsk/client/conversations.hpp PrivateMessage, with the daemon's own key names; what it
// keeps for itself (the message id, whether it was replayed) is not sent.
#define CV_PRIVATE_MESSAGE_FIELDS(X)                                      \
  X(timestamp,       std::string,                "timestamp")             \
  X(username,        std::string,                "username")              \
  X(message,         std::string,                "message")               \
  X(direction,       std::optional<std::string>, "direction")             \
  X(is_acknowledged, bool,                       "isAcknowledged")

// cv/slsk/client/rooms.hpp RoomInfo: an entry of the public room directory, two keys the
// daemon's.
#define CV_ROOM_INFO_FIELDS(X)                                            \
  X(name,         std::string,   "name")                                  \
  X(user_count,   std::uint32_t, "user_count")                            \
  X(is_private,   bool,          "is_private")                            \
  X(is_owned,     bool,          "isOwned")                               \
  X(is_moderated, bool,          "isModerated")

// A folder or file of a shares listing: a browsed peer's reply as the daemon sent it, or
// the own shares read from disk. A member holding `directories` or `files` makes it a
// folder. Nothing in it is guaranteed: a peer's listing is read as found.
#define CV_SHARE_ITEM_FIELDS(X)                                                           \
  X(directories, cv::core::records::Omittable<std::vector<ShareItem>>, "directories")     \
  X(files,       cv::core::records::Omittable<std::vector<ShareItem>>, "files")           \
  X(name,        cv::core::records::Omittable<std::string>,            "name")            \
  X(filename,    cv::core::records::Omittable<std::string>,            "filename")        \
  X(size,        cv::core::records::Omittable<std::uint64_t>,          "size")

// soulseek/daemon_status.hpp SlskStatus.
#define CV_SLSK_STATUS_FIELDS(X)                                          \
  X(binary_installed, bool,                       "binary_installed")     \
  X(running,          bool,                       "running")              \
  X(connected,        bool,                       "connected")            \
  X(logged_in,        bool,                       "logged_in")            \
  X(username,         std::optional<std::string>, "username")             \
  X(soulseek_address, std::optional<std::string>, "soulseek_address")     \
  X(state,            std::optional<std::string>, "state")                \
  X(version,          std::optional<std::string>, "version")

// online/lastfm_session.hpp LastfmStatus.
#define CV_LASTFM_STATUS_FIELDS(X)                                        \
  X(configured, bool,                       "configured")                 \
  X(connected,  bool,                       "connected")                  \
  X(username,   std::optional<std::string>, "username")

// A file a wishlist search found; `criteria` as the entry's filters read (byte order).
#define CV_WISHLIST_HIT_FIELDS(X)                                         \
  X(criteria, std::string, "criteria")                                    \
  X(filename, std::string, "filename")                                    \
  X(title,    std::string, "title")                                       \
  X(username, std::string, "username")
// clang-format on
