#pragma once
// The columns of a `tracks` row, listed once. Every record and routine that goes field by
// field takes its fields from this list, so none of them can miss a column or hold it as
// another type:
//   Track        every field, in column order (db/tracks.hpp)
//   NewTrack     the fields marked in the NewTrack column: what the scanner's upsert writes
//   FileTags     the fields marked in the FileTags column: what a file's tags give
//                (library/file_tags.hpp; it adds its own path, art and art_mime). Each
//                is a NewTrack field too: the import copies them over (library/import.cpp).
// and the row reader, kTrackFields and the upsert's SQL text and values (db/tracks.cpp).
//
// CV_TRACK_FIELDS(X) calls X(name, type, in_new_track, in_file_tags) for each column in
// order. `name` is the column and the member; `type` is what the records
// hold, std::optional exactly where the column may be NULL; the two flags are Y or N.
// A consumer turns a flag into code with CV_TRACK_IF_##flag(...), which keeps its
// arguments for Y and drops them for N.

#include <cstdint>
#include <optional>
#include <string>

// clang-format off
#define CV_TRACK_FIELDS(X)                                                       \
  /* name              type                          NewTrack  FileTags */       \
  X(id,                std::int64_t,                 N,        N)                \
  X(path,              std::string,                  Y,        N)                \
  X(title,             std::string,                  Y,        Y)                \
  X(artist,            std::optional<std::string>,   Y,        Y)                \
  X(album,             std::optional<std::string>,   Y,        Y)                \
  X(album_artist,      std::optional<std::string>,   Y,        Y)                \
  X(track_no,          std::optional<std::uint32_t>, Y,        Y)                \
  X(disc_no,           std::optional<std::uint32_t>, Y,        Y)                \
  X(duration_ms,       std::uint64_t,                Y,        Y)                \
  X(sample_rate,       std::optional<std::uint32_t>, Y,        Y)                \
  X(bit_depth,         std::optional<std::uint32_t>, Y,        Y)                \
  X(channels,          std::optional<std::uint16_t>, Y,        Y)                \
  X(bitrate_kbps,      std::optional<std::uint32_t>, Y,        Y)                \
  X(format,            std::string,                  Y,        Y)                \
  X(year,              std::optional<std::uint32_t>, Y,        Y)                \
  X(genre,             std::optional<std::string>,   Y,        Y)                \
  X(art_path,          std::optional<std::string>,   Y,        N)                \
  X(file_size,         std::uint64_t,                Y,        Y)                \
  X(mtime,             std::int64_t,                 Y,        Y)                \
  X(date_added,        std::int64_t,                 N,        N)                \
  X(last_played,       std::optional<std::int64_t>,  N,        N)                \
  X(play_count,        std::uint32_t,                N,        N)                \
  X(rating,            std::uint32_t,                N,        N)                \
  X(rg_track_gain,     std::optional<double>,        Y,        Y)                \
  X(rg_track_peak,     std::optional<double>,        Y,        Y)                \
  X(rg_album_gain,     std::optional<double>,        Y,        Y)                \
  X(rg_album_peak,     std::optional<double>,        Y,        Y)                \
  X(lyrics,            std::optional<std::string>,   N,        N)                \
  X(loved,             bool,                         N,        N)                \
  X(sort_artist,       std::optional<std::string>,   Y,        Y)                \
  X(sort_album_artist, std::optional<std::string>,   Y,        Y)                \
  X(sort_album,        std::optional<std::string>,   Y,        Y)                \
  X(device_id,         std::optional<std::string>,   Y,        N)                \
  X(unavailable,       bool,                         N,        N)                \
  X(moved,             bool,                         N,        N)
// clang-format on

#define CV_TRACK_IF_Y(...) __VA_ARGS__
#define CV_TRACK_IF_N(...)
