#include "tags/tag_commands.hpp"

#include "commands/record_list.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/replies.hpp"
#include "cv/base/json.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/import.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "host/events.hpp"
#include "state/command_state.hpp"
#include "tracks/library_scan.hpp"
#include "wire/answer_records.hpp"
#include "wire/command_inputs.hpp"
#include "wire/scan_json.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace db = cv::core::db;
namespace lib = cv::core::library;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

// The track row, or the reply already sent ("querying track" / "track not found").
std::optional<db::Track> track_or_reject(Invocation& inv, db::LibraryConnection& conn,
                                         std::int64_t id) {
  auto row = db::track_by_id(conn, id);
  if (!row) {
    respond_error(inv.reply, row.error());
    return std::nullopt;
  }
  if (!*row) {
    inv.reply.reject_text("track not found");
    return std::nullopt;
  }
  return std::move(**row);
}

// Re-imports the files under one hold of the lock, then tells the page once. Each file is
// read even when it looks unchanged: a second save in the same second keeps size and time.
void reimport_files(const AppHandle& app, const std::vector<fs::path>& paths,
                    const fs::path& art_dir, std::string_view warning) {
  if (auto state = app_state(app)) {
    auto conn = state->library.lock();
    lib::ImportContext ctx{*conn, art_dir};
    for (const fs::path& path : paths)
      if (auto r = lib::import_file(ctx, path, lib::ImportRead::Always); !r)
        cv::log::warn(kTarget, "{}",
                      fmt::format(fmt::runtime(warning), lib::path_text(path), r.error().chain()));
  }
  emit_optional_json(app, event::kLibraryChanged, std::nullopt);
}

void start_reimport(const AppHandle& app, std::vector<fs::path> paths, std::string warning) {
  try {
    std::thread([app = clone_app_handle(app), paths = std::move(paths),
                 art = app_data_dir() / "artwork", warning = std::move(warning)] {
      reimport_files(app, paths, art, warning);
    }).detach();
  } catch (const std::system_error& e) {
    cv::log::warn(kTarget, "starting the re-import thread: {}", e.what());
  }
}

cv::Result<std::optional<std::string>> opt_text_field(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto t = cv::json::as_string(v);
  if (!t) return cv::fail(t.error().outermost());
  return std::optional<std::string>(std::move(*t));
}

cv::Result<std::optional<std::uint32_t>> opt_u32_field(const nlohmann::json& v) {
  if (v.is_null()) return std::optional<std::uint32_t>();
  auto n = cv::json::as_u32(v);
  if (!n) return cv::fail(n.error().outermost());
  return std::optional<std::uint32_t>(*n);
}

#define CV_INPUT_KEY(member, type, key, ...) key,
constexpr std::array kFieldNames = {CV_TAG_WRITE_FIELDS(CV_INPUT_KEY)};
#define CV_CHECK_TAG_WRITE_FIELD(member, type, key) \
  static_assert(std::is_same_v<decltype(lib::TagWriteFields::member), type>, #member);
CV_TAG_WRITE_FIELDS(CV_CHECK_TAG_WRITE_FIELD)
#undef CV_CHECK_TAG_WRITE_FIELD

// The value of field i, from an object by name or an array by position; null when absent.
const nlohmann::json& field_value(const nlohmann::json& value, std::size_t i) {
  static const nlohmann::json kNull;
  if (value.is_array()) return i < value.size() ? value[i] : kNull;
  auto it = value.find(kFieldNames[i]);
  return it == value.end() ? kNull : *it;
}

cv::Result<MbTrackChange> read_change(const nlohmann::json& entry) {
  static constexpr std::array kKeys = {CV_MB_TRACK_CHANGE_FIELDS(CV_INPUT_KEY)};
  if (!entry.is_object() && !entry.is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected struct MbTrackChange", cv::json::describe(entry)));
  if (entry.is_array() && entry.size() != kKeys.size())
    return cv::fail(fmt::format("invalid length {}, expected struct MbTrackChange with 5 elements",
                                entry.size()));
  auto at = [&](std::size_t i) -> const nlohmann::json* {
    if (entry.is_array()) return &entry[i];
    auto it = entry.find(kKeys[i]);
    return it == entry.end() ? nullptr : &*it;
  };
  MbTrackChange c;
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (!at(i)) return cv::fail(fmt::format("missing field `{}`", kKeys[i]));
  auto id = cv::json::as_i64(*at(0));
  if (!id) return cv::fail(id.error().outermost());
  c.track_id = *id;
  std::string* texts[] = {&c.local_title, &c.suggested_title, &c.local_artist, &c.suggested_artist};
  for (std::size_t i = 1; i < kKeys.size(); ++i) {
    auto t = cv::json::as_string(*at(i));
    if (!t) return cv::fail(t.error().outermost());
    *texts[i - 1] = std::move(*t);
  }
  return c;
}

}  // namespace

cv::Result<std::any> read_tag_write_fields(const nlohmann::json& value) {
  if (!value.is_object() && !value.is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected struct TagWriteFields", cv::json::describe(value)));
  if (value.is_array() && value.size() > kFieldNames.size())
    return cv::fail(fmt::format("invalid length {}, expected struct TagWriteFields with 7 elements",
                                value.size()));
  lib::TagWriteFields f;
  std::optional<std::string>* texts[] = {&f.title, &f.artist, &f.album, &f.album_artist};
  for (std::size_t i = 0; i < 4; ++i) {
    auto t = opt_text_field(field_value(value, i));
    if (!t) return cv::fail(std::move(t.error()));
    *texts[i] = std::move(*t);
  }
  auto track = opt_u32_field(field_value(value, 4));
  if (!track) return cv::fail(std::move(track.error()));
  f.track_no = *track;
  auto year = opt_u32_field(field_value(value, 5));
  if (!year) return cv::fail(std::move(year.error()));
  f.year = *year;
  auto genre = opt_text_field(field_value(value, 6));
  if (!genre) return cv::fail(std::move(genre.error()));
  f.genre = std::move(*genre);
  return std::any(std::move(f));
}

cv::Result<std::any> read_mb_track_changes(const nlohmann::json& value) {
  return read_record_list(value, read_change);
}

void tag_editor_load(Invocation& inv, AppState& state, Args& args) {
  // The file is read under the lock, as the row's path must stay the file read.
  auto conn = state.library.lock();
  auto row = track_or_reject(inv, *conn, args.i64("trackId"));
  if (!row) return;
  auto tags = lib::read_file_tags(row->path);
  if (!tags) return inv.reply.reject_text("reading tags: " + tags.error().chain());
  tags->path = row->path;
  cv::json::Writer w;
  wire::write_file_tags_json(w, *tags);
  inv.reply.resolve(w.take());
}

void tag_editor_save(Invocation& inv, AppState& state, Args& args) {
  std::string path;
  {
    auto conn = state.library.lock();
    auto row = track_or_reject(inv, *conn, args.i64("trackId"));
    if (!row) return;
    path = std::move(row->path);
  }
  const auto& fields = args.record<lib::TagWriteFields>("fields");
  if (auto st = lib::write_tags(path, fields); !st)
    return inv.reply.reject_text("writing tags: " + st.error().chain());
  start_reimport(inv.app, {fs::path(path)}, "rescan after tag edit failed: {1}");
  inv.reply.resolve("null");
}

void lyrics_get(Invocation& inv, AppState& state, Args& args) {
  std::optional<std::string> lyrics;
  {
    auto conn = state.library.lock();
    auto row = track_or_reject(inv, *conn, args.i64("trackId"));
    if (!row) return;
    lyrics = std::move(row->lyrics);
  }
  respond_optional_text(inv.reply, lyrics);
}

void mb_apply_album(Invocation& inv, AppState& state, Args& args) {
  const auto& changes = args.record<std::vector<MbTrackChange>>("changes");
  std::vector<fs::path> written;
  for (const MbTrackChange& change : changes) {
    std::optional<db::Track> row;
    {
      auto conn = state.library.lock();
      auto found = db::track_by_id(*conn, change.track_id);
      if (!found) return respond_error(inv.reply, found.error());
      row = std::move(*found);
    }
    if (!row) continue;
    lib::TagWriteFields fields;
    fields.title = change.suggested_title;
    fields.artist = change.suggested_artist;
    if (auto st = lib::write_tags(row->path, fields); !st)
      return inv.reply.reject_text(
          fmt::format("writing tags on {}: {}", row->path, st.error().chain()));
    written.emplace_back(row->path);
  }
  const std::uint64_t count = written.size();
  if (!written.empty())
    start_reimport(inv.app, std::move(written), "rescan after auto-tag failed for {0}: {1}");
  respond_count_result(inv.reply, count);
}

}  // namespace corvane
