#pragma once
// The tracks table: the Track row record, its strict reader, lookups, lists and updates.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/track_fields.hpp"

namespace cv::core::db {

class LibraryConnection;

// One row of `tracks`, its columns in column order.
struct Track {
#define CV_TRACK_MEMBER(name, type, in_new_track, in_file_tags) type name{};
  CV_TRACK_FIELDS(CV_TRACK_MEMBER)
#undef CV_TRACK_MEMBER

  bool operator==(const Track&) const = default;
};

// What a scanned file contributes to its row (the upsert's parameters, in column order).
struct NewTrack {
#define CV_NEW_TRACK_MEMBER(name, type, in_new_track, in_file_tags) \
  CV_TRACK_IF_##in_new_track(type name{};)
  CV_TRACK_FIELDS(CV_NEW_TRACK_MEMBER)
#undef CV_NEW_TRACK_MEMBER
};

// A column of the row: its name, and whether it may be NULL (the member is optional).
struct TrackField {
  std::string_view name;
  bool nullable = false;
};

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace detail

// Every column, in column order.
inline constexpr auto kTrackFields = std::to_array<TrackField>({
#define CV_TRACK_FIELD_ENTRY(name, type, in_new_track, in_file_tags) \
  {#name, detail::kIsOptional<type>},
    CV_TRACK_FIELDS(CV_TRACK_FIELD_ENTRY)
#undef CV_TRACK_FIELD_ENTRY
});

// Reads the current row by column name (any statement selecting every tracks column).
Result<Track> track_from_row(const Statement& stmt);
// Steps a bound statement to its end, one Track per row, in row order.
Result<std::vector<Track>> collect_tracks(Statement& stmt);
namespace detail {
template <class T>
struct ViewOf {
  using type = T;
};
template <>
struct ViewOf<std::string> {
  using type = std::string_view;
};
template <>
struct ViewOf<std::optional<std::string>> {
  using type = std::optional<std::string_view>;
};
}  // namespace detail

// A row of `tracks` read and checked as Track is, its texts left in the statement's row:
// valid until the statement steps again. A list written out as it is read copies nothing.
struct TrackView {
#define CV_TRACK_VIEW_MEMBER(name, field_type, in_new_track, in_file_tags) \
  typename detail::ViewOf<field_type>::type name{};
  CV_TRACK_FIELDS(CV_TRACK_VIEW_MEMBER)
#undef CV_TRACK_VIEW_MEMBER
  // By field: a text that was not valid UTF-8, with U+FFFD for its invalid sequences; its
  // field then shows this copy. So a view is not copied, only read.
  std::array<std::string, kTrackFields.size()> repaired{};
};

// The row as a record of its own.
Track to_track(const TrackView& row);

// Takes each row of a list as it is read, so a long list is never held whole. A failed row
// fails the list after the rows before it were handed over: a caller drops what it made.
using TrackSink = std::function<void(const TrackView&)>;
// The same steps as collect_tracks, each row to `each` instead of into a list.
Status for_each_track(Statement& stmt, const TrackSink& each);

Result<std::vector<Track>> fetch_all_tracks(LibraryConnection& conn);
// fetch_all_tracks's rows, each to `each`.
Status stream_all_tracks(LibraryConnection& conn, const TrackSink& each);
Result<std::vector<Track>> fetch_album_tracks(LibraryConnection& conn, std::int64_t album_id);
Result<std::vector<Track>> fetch_artist_tracks(LibraryConnection& conn, std::int64_t artist_id);
// Tracks in the folder or below it, newest first.
Result<std::vector<Track>> downloaded_tracks(LibraryConnection& conn, std::string_view folder);
// In the order of the ids; ids without a row are skipped, repeated ids repeat.
Result<std::vector<Track>> tracks_by_ids(LibraryConnection& conn,
                                         std::span<const std::int64_t> ids);
Result<std::optional<Track>> track_by_id(LibraryConnection& conn, std::int64_t id);
Result<std::optional<Track>> track_by_path(LibraryConnection& conn, std::string_view path);

// Inserts the file's row or refreshes the scanned columns of its existing row; answers
// the row's id in both cases.
Result<std::int64_t> upsert_track(LibraryConnection& conn, const NewTrack& t);

// The same upsert compiled once, for a scan that stores many files. Each run leaves its
// statement reset, so a transaction around the runs can commit. Valid while the connection is.
class TrackUpsert {
 public:
  // Rows stored by one statement at the most.
  static constexpr std::size_t kMaxRows = 32;

  static Result<TrackUpsert> prepare(LibraryConnection& conn);
  Result<std::int64_t> run(const NewTrack& t);
  // Up to kMaxRows rows in one statement: the full-text index flushes its pending terms at
  // every statement that writes it, so rows stored together cost it one flush. Answers the
  // ids in the rows' order; a failure stores none of the rows.
  Result<std::vector<std::int64_t>> run(std::span<const NewTrack> rows);
  // The same for rows whose paths no row holds yet: a plain insert, which costs less than the
  // upsert's returned rows, the ids counted from the last one inserted. Should a path be held
  // after all, the rows are stored by run instead.
  Result<std::vector<std::int64_t>> run_new(std::span<const NewTrack> rows);

 private:
  TrackUpsert(LibraryConnection& conn, Statement single);
  // The statement for as many rows, prepared the first time it is asked for, and the rows'
  // values to bind, which must outlive its run.
  Result<Statement*> statement(std::vector<Statement>& kept, std::span<const NewTrack> rows,
                               bool insert_only, std::vector<SqlValue>& params);
  LibraryConnection* conn_;
  std::vector<Statement> by_rows_;  // [n - 1]: the statement for n rows, once prepared
  std::vector<Statement> inserts_;  // the same without the upsert
};

Status set_rating(LibraryConnection& conn, std::int64_t id, std::uint32_t rating);
Status set_loved(LibraryConnection& conn, std::int64_t id, bool loved);
Status set_lyrics(LibraryConnection& conn, std::int64_t id,
                  const std::optional<std::string>& lyrics);
Status set_track_unavailable(LibraryConnection& conn, std::int64_t id);
// One more play, last played now; an id without a row changes nothing.
Status record_play(LibraryConnection& conn, std::int64_t id);
Status update_track_path(LibraryConnection& conn, std::int64_t id, std::string_view path);
Result<std::uint64_t> clear_moved_markers(LibraryConnection& conn);

// Whether a track with this title (and artist, or no artist) exists, ASCII case ignored.
Result<bool> count_title_matches(LibraryConnection& conn, std::string_view title,
                                 const std::optional<std::string>& artist);

// The LIKE pattern for "this folder or anything below it", wildcards escaped ('\').
std::string folder_like_pattern(std::string_view folder);

}  // namespace cv::core::db
