#include "library/track_action_commands.hpp"

#include "cv/base/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands/replies.hpp"
#include "cv/base/process.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

using cv::files::os_error_text;

// Runs one statement per id under one hold of the lock, in one transaction: a long list costs
// one commit, not one per id, and the first failure ends the loop with no row changed. The
// answer is the number of ids.
template <class Each>
cv::Result<std::uint64_t> for_each_id(AppState& state, const std::vector<std::int64_t>& ids,
                                      std::string_view failure, Each&& each) {
  cv::Status done = with_library(state, [&](db::LibraryConnection& c) -> cv::Status {
    auto tx = db::Transaction::begin(c);
    if (!tx) return cv::fail(std::move(tx.error()).with_context(std::string(failure)));
    for (const std::int64_t id : ids)
      if (auto st = each(c, id); !st) return st;
    if (auto committed = tx->commit(); !committed)
      return cv::fail(std::move(committed.error()).with_context(std::string(failure)));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::uint64_t{ids.size()};
}

// The program as PATH finds it, without starting anything.
bool program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string containing_folder(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  std::string_view folder = p.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return p.size() > 1 ? std::string("/") : std::string(path);
  return std::string(folder);
}

std::string file_uri(std::string_view absolute_path) {
  std::string uri = "file://";
  for (const unsigned char c : absolute_path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain)
      uri += static_cast<char>(c);
    else
      uri += fmt::format("%{:02X}", c);
  }
  return uri;
}

cv::Status track_set_rating(AppState& state, TrackRatingArgs args) {
  return with_library(
      state, [&](db::LibraryConnection& c) { return db::set_rating(c, args.id, args.rating); });
}

cv::Status track_set_loved(AppState& state, TrackLovedArgs args) {
  return with_library(
      state, [&](db::LibraryConnection& c) { return db::set_loved(c, args.id, args.loved); });
}

cv::Result<std::uint64_t> bulk_set_rating(AppState& state, BulkRatingArgs args) {
  return for_each_id(state, args.track_ids, "setting rating",
                     [&](db::LibraryConnection& c, std::int64_t id) {
                       return db::set_rating(c, id, args.rating);
                     });
}

cv::Result<std::uint64_t> bulk_set_loved(AppState& state, BulkLovedArgs args) {
  return for_each_id(
      state, args.track_ids, "setting loved",
      [&](db::LibraryConnection& c, std::int64_t id) { return db::set_loved(c, id, args.loved); });
}

cv::Result<std::vector<bool>> library_match_batch(AppState& state, MatchBatchArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) -> cv::Result<std::vector<bool>> {
    std::vector<bool> out;
    out.reserve(args.files.size());
    for (const SlskFileMatch& f : args.files) {
      auto found = db::count_title_matches(c, f.title, f.artist);
      if (!found) return std::unexpected(std::move(found.error()));
      out.push_back(*found);
    }
    return out;
  });
}

cv::Status reveal_in_finder(PathArgs args) {
  const std::string target = containing_folder(args.path);
  // Only an existing folder is opened, so a path from the page can never launch a file.
  // A relative target has no file URI; track paths are always absolute.
  if (!target.starts_with('/')) return cv::fail(os_error_text(ENOENT));
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return cv::fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return cv::fail(os_error_text(ENOTDIR));
  if (!program_on_path("xdg-open")) return cv::fail(os_error_text(ENOENT));
  cv::proc::Options opts;
  opts.stdin_mode = cv::proc::Stdio::Inherit;
  // What the opener prints is not ours to pass on (our output may be a reply stream).
  opts.stdout_mode = cv::proc::Stdio::Null;
  opts.stderr_mode = cv::proc::Stdio::Null;
  // Not waited for: a background reaper collects it when it ends.
  opts.kill_on_drop = false;
  auto child = cv::proc::spawn({"xdg-open", file_uri(target)}, opts);
  if (!child) return cv::fail(child.error().outermost());
  return {};
}

cv::Result<std::uint64_t> bulk_delete_from_library(AppState& state, TrackIdsArgs args) {
  cv::Status deleted;
  {
    auto conn = state.library.lock();
    for (std::int64_t id : args.track_ids) {
      auto run = db::execute(*conn, "DELETE FROM tracks WHERE id = ?1", {db::sql_int(id)},
                             "deleting track");
      if (!run) {
        deleted = std::unexpected(std::move(run.error()));
        break;  // earlier rows stay deleted
      }
    }
  }
  if (!deleted) return std::unexpected(told_as(deleted.error(), "deleting track"));
  return std::uint64_t{args.track_ids.size()};
}

}  // namespace corvane
