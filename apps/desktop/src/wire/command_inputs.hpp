#pragma once
// The records the page hands to a command, listed once (see cv/core/records/record.hpp):
// the argument readers take their keys from these lists and read into the members named
// here. A reader takes a member that may be null as null when it is left out, so the page
// may leave it out. A record read and also answered (MbTrackChange, OrganizeChange) is
// listed with the answers (wire/answer_records.hpp).

#include <cstdint>
#include <optional>
#include <string>

// clang-format off
// cv/core/library/tag_writer.hpp TagWriteFields: what tag_editor_save writes; null leaves
// the file's item as it was.
#define CV_TAG_WRITE_FIELDS(X)                                            \
  /* member      type                          key */                     \
  X(title,        std::optional<std::string>,   "title")                  \
  X(artist,       std::optional<std::string>,   "artist")                 \
  X(album,        std::optional<std::string>,   "album")                  \
  X(album_artist, std::optional<std::string>,   "album_artist")           \
  X(track_no,     std::optional<std::uint32_t>, "track_no")               \
  X(year,         std::optional<std::uint32_t>, "year")                   \
  X(genre,        std::optional<std::string>,   "genre")

// cv/slsk/client/downloads.hpp DownloadRequest: a file of a peer to fetch.
#define CV_DOWNLOAD_REQUEST_FIELDS(X)                                     \
  X(filename, std::string,   "filename")                                  \
  X(size,     std::uint64_t, "size")

// library/track_action_commands.hpp SlskFileMatch: a found file to look up in the library.
#define CV_SLSK_FILE_MATCH_FIELDS(X)                                      \
  X(title,  std::string,                "title")                          \
  X(artist, std::optional<std::string>, "artist")

// soulseek/wishlist_commands.hpp WishlistUpdateInput: an entry of the wishlist as edited.
#define CV_WISHLIST_UPDATE_INPUT_FIELDS(X)                                \
  X(id,                   std::int64_t,                 "id")             \
  X(fields.title,         std::string,                  "title")          \
  X(fields.artist,        std::optional<std::string>,   "artist")         \
  X(fields.min_bitrate,   std::optional<std::uint32_t>, "minBitrate")     \
  X(fields.lossless_only, bool,                         "losslessOnly")   \
  X(fields.min_size,      std::optional<std::uint64_t>, "minSize")        \
  X(fields.max_size,      std::optional<std::uint64_t>, "maxSize")        \
  X(fields.enabled,       bool,                         "enabled")
// clang-format on
