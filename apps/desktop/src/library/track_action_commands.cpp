#include "library/track_action_commands.hpp"

#include "cv/base/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "commands/replies.hpp"
#include "commands/track_replies.hpp"
#include "cv/base/json.hpp"
#include "cv/base/process.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"
#include "wire/command_inputs.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

using cv::files::os_error_text;

// Runs one statement per id under one hold of the lock, in one transaction: a long list costs
// one commit, not one per id, and the first failure ends the loop with no row changed.
template <class Each>
void for_each_id(Invocation& inv, AppState& state, const std::vector<std::int64_t>& ids,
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
  if (!done) return respond_error(inv.reply, done.error());
  respond_count_result(inv.reply, std::uint64_t{ids.size()});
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

#define CV_CHECK_FILE_MATCH(member, type, key) \
  static_assert(std::is_same_v<decltype(SlskFileMatch::member), type>, #member);
CV_SLSK_FILE_MATCH_FIELDS(CV_CHECK_FILE_MATCH)
#undef CV_CHECK_FILE_MATCH

cv::Result<std::any> read_slsk_file_matches(const nlohmann::json& value) {
#define CV_FILE_MATCH_KEY(member, type, key) key,
  static constexpr const char* kKeys[] = {CV_SLSK_FILE_MATCH_FIELDS(CV_FILE_MATCH_KEY)};
#undef CV_FILE_MATCH_KEY
  if (!value.is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected a sequence", cv::json::describe(value)));
  std::vector<SlskFileMatch> out;
  out.reserve(value.size());
  for (const nlohmann::json& entry : value) {
    if (!entry.is_object())
      return cv::fail(fmt::format("invalid type: {}, expected struct SlskFileMatch",
                                  cv::json::describe(entry)));
    SlskFileMatch m;
    auto title = entry.find(kKeys[0]);
    if (title == entry.end()) return cv::fail(fmt::format("missing field `{}`", kKeys[0]));
    auto text = cv::json::as_string(*title);
    if (!text) return cv::fail(text.error().outermost());
    m.title = std::move(*text);
    if (auto artist = entry.find(kKeys[1]); artist != entry.end() && !artist->is_null()) {
      auto a = cv::json::as_string(*artist);
      if (!a) return cv::fail(a.error().outermost());
      m.artist = std::move(*a);
    }
    out.push_back(std::move(m));
  }
  return std::any(std::move(out));
}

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

void track_set_rating(Invocation& inv, AppState& state, Args& args) {
  respond_null(inv.reply, with_library(state, [&](db::LibraryConnection& c) {
                 return db::set_rating(c, args.i64("id"), args.u32("rating"));
               }));
}

void track_set_loved(Invocation& inv, AppState& state, Args& args) {
  respond_null(inv.reply, with_library(state, [&](db::LibraryConnection& c) {
                 return db::set_loved(c, args.i64("id"), args.flag("loved"));
               }));
}

void bulk_set_rating(Invocation& inv, AppState& state, Args& args) {
  const std::uint32_t rating = args.u32("rating");
  for_each_id(
      inv, state, args.i64_list("trackIds"), "setting rating",
      [&](db::LibraryConnection& c, std::int64_t id) { return db::set_rating(c, id, rating); });
}

void bulk_set_loved(Invocation& inv, AppState& state, Args& args) {
  const bool loved = args.flag("loved");
  for_each_id(
      inv, state, args.i64_list("trackIds"), "setting loved",
      [&](db::LibraryConnection& c, std::int64_t id) { return db::set_loved(c, id, loved); });
}

void library_match_batch(Invocation& inv, AppState& state, Args& args) {
  const auto& files = args.record<std::vector<SlskFileMatch>>("files");
  auto matches =
      with_library(state, [&](db::LibraryConnection& c) -> cv::Result<std::vector<bool>> {
        std::vector<bool> out;
        out.reserve(files.size());
        for (const SlskFileMatch& f : files) {
          auto found = db::count_title_matches(c, f.title, f.artist);
          if (!found) return std::unexpected(std::move(found.error()));
          out.push_back(*found);
        }
        return out;
      });
  respond_command_result(inv.reply, matches, [](cv::json::Writer& w, const std::vector<bool>& v) {
    w.begin_array();
    for (const bool b : v) w.value(b);
    w.end_array();
  });
}

void reveal_in_finder(Invocation& inv, Args& args) {
  const std::string target = containing_folder(args.text("path"));
  // Only an existing folder is opened, so a path from the page can never launch a file.
  // A relative target has no file URI; track paths are always absolute.
  if (!target.starts_with('/')) return inv.reply.reject_text(os_error_text(ENOENT));
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return inv.reply.reject_text(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return inv.reply.reject_text(os_error_text(ENOTDIR));
  if (!program_on_path("xdg-open")) return inv.reply.reject_text(os_error_text(ENOENT));
  cv::proc::Options opts;
  opts.stdin_mode = cv::proc::Stdio::Inherit;
  // What the opener prints is not ours to pass on (our output may be a reply stream).
  opts.stdout_mode = cv::proc::Stdio::Null;
  opts.stderr_mode = cv::proc::Stdio::Null;
  // Not waited for: a background reaper collects it when it ends.
  opts.kill_on_drop = false;
  auto child = cv::proc::spawn({"xdg-open", file_uri(target)}, opts);
  if (!child) return inv.reply.reject_text(child.error().outermost());
  respond_null(inv.reply, {});
}

void bulk_delete_from_library(Invocation& inv, AppState& state, Args& args) {
  const auto& ids = args.i64_list("trackIds");
  cv::Status deleted;
  {
    auto conn = state.library.lock();
    for (std::int64_t id : ids) {
      auto run = db::execute(*conn, "DELETE FROM tracks WHERE id = ?1", {db::sql_int(id)},
                             "deleting track");
      if (!run) {
        deleted = std::unexpected(std::move(run.error()));
        break;  // earlier rows stay deleted
      }
    }
  }
  if (!deleted) return respond_error(inv.reply, deleted.error(), "deleting track");
  respond_count_result(inv.reply, std::uint64_t{ids.size()});
}

}  // namespace corvane
