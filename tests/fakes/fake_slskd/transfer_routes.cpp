// Downloads and uploads, kept in the app folder (downloads.json, uploads.json) in the shape
// the daemon lists them: an array of user groups, each with `directories` holding `files` of
// transfer records. A test may inject any list; records the daemon hides stay in the file
// with "hidden": true and are left out of its listing, as are null members. A finished
// transfer's state begins with "Completed, " and it carries `endedAt`.
//
// GET /api/v0/transfers/downloads (and /uploads): [{username, directories: [{directory,
//   fileCount, files: [transfer]}]}], hidden records left out: every finished one is listed
//   until it is hidden, or until the retention of slskd.yml for its kind of end has passed
//   since it ended (retention.hpp), when it is removed. A list a test injected that is not
//   JSON is served as given.
// DELETE /api/v0/transfers/downloads/{user}/{id}[?remove=true] (and /uploads): 400 when the
//   id is not a GUID; 204 otherwise, an unknown id included. An unfinished transfer is
//   cancelled a moment later (~50 ms, "Completed, Cancelled" with `endedAt`) and stays
//   listed; a finished one stays listed unchanged, or with remove=true is hidden.
// DELETE /api/v0/transfers/downloads/all/completed (and /uploads): hides every finished
//   transfer; 204.
// POST /api/v0/transfers/downloads/{user} with [{filename, size}]: 400 for an empty array,
//   a null entry or a path with a ".." segment, 500 for a file named twice; it answers only
//   once it has "reached the peer" (the enqueue time, 20 ms unless a test sets it), and then
//   201 {enqueued: [new records, "Queued, Locally", attempts 0], failed: [{} per refused
//   file]}; a file of that user with an unfinished transfer (a cancel still running
//   included) is refused. 429 when two enqueues are already being handled; 500 with a text
//   when the user is offline (POST /control/users/offline).
//
// What the daemon does over time:
// - Completion comes before the file is in place: "Completed, Succeeded" is saved first and
//   the file appears in the download folder the move time later (100 ms unless set). A name
//   already taken there is not overwritten: the file is saved as <name>_<UTC ticks>.<ext>.
// - A failure with attempts left ("Completed, Errored" / "Completed, TimedOut", `endedAt`
//   set, `attempts` counted) goes back to "Queued, Locally" with `nextAttemptAt` after the
//   retry gap (100 ms unless set); after 3 attempts, or for a rejected, duplicate or
//   size-mismatch failure, it stays.
// - At every start each unfinished transfer becomes "Completed, Errored" with the exception
//   "Application shut down". Once logged in, such downloads are enqueued again one user at a
//   time, each user after the requeue time (its peer's lookup and connection, 20 ms unless
//   set), as new records with new ids, unless the user is offline by then (that failure is
//   only said on standard output); such an upload never is.
// - The download and incomplete folders are read at each download (Folders, areas.hpp).
//
// Control:
//   POST /control/downloads, /control/uploads    the whole list, raw
//   GET /control/downloads, /control/uploads     every record, hidden ones included, as a
//                                                flat array, each with "hidden": true|false
//   POST /control/downloads/timing  {"enqueue_ms", "move_ms", "retry_gap_ms", "requeue_ms"},
//       each optional: how long an enqueue takes to answer, how long after a completion the
//       file appears, how long a failure with attempts left stays failed, how long each user's
//       re-enqueue after a start takes (kept in requeue.json for the starts to come).
//   GET /control/downloads/timing   the same, "waiting": how many of these waits run, and
//       since the start "peak_enqueues", the most enqueues handled at once, and
//       "busy_answers", how many were answered 429.
//   POST /control/downloads/settle  what waits happens now: every enqueue answers, every
//       completed download's file still to come is moved into place (a copy's second half at
//       the next settle or move time), every failure waiting for its retry is queued again,
//       the next user's re-enqueue after a start comes.
//   POST /control/downloads/advance  {"to": "in_progress" | "completed" | "failed" |
//       "timed_out" | "rejected" | "queued_locally" | "initializing", optional "username"
//       and "filename" to pick the unfinished, listed downloads (default: all of them),
//       optional "content" or "copy_from" for a completed file (its size becomes the
//       record's, as a peer's real size does; by default `size` bytes are written), "copy":
//       true to write the file in two halves a move time apart (a copy across file systems),
//       and for "failed" a "kind" that is never retried: "size_mismatch" ("Completed,
//       Aborted", "Transfer aborted: the remote size of {n} does not match expected size
//       {m}") or "duplicate" ("Completed, Errored", "One or more errors occurred. (An active
//       or queued download of ... is already in progress)")}.
//       "completed" puts the file where the daemon puts it (<downloads>/<last remote
//       folder>/<name>, or the renamed form when that is taken). Answers [{"id", "path"
//       (completed only: where the file will be)}] of the records it moved.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "areas.hpp"
#include "retention.hpp"
#include "transfer_lists.hpp"
#include "transfer_states.hpp"
#include "write_all.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr auto kCancelDelay = std::chrono::milliseconds(50);
constexpr int kEnqueuesAtOnce = 2;
// The daemon's retry options as it has them by default.
constexpr int kRetryAttempts = 3;
constexpr std::int64_t kRetryDelayMs = 5000;
constexpr std::int64_t kRetryMaxDelayMs = 60000;
// 0001-01-01 to 1970-01-01 in the daemon's ticks of 100 ns.
constexpr std::uint64_t kUnixEpochTicks = 621355968000000000ULL;
// A download written without given content gets its size in bytes, up to this many.
constexpr std::uint64_t kLargestFill = 16ULL << 20;
// The requeue time a test set, kept for the starts to come.
constexpr const char* kRequeueFile = "requeue.json";

// One list kept in its file: the list when it reads as JSON, else its text as a test gave it.
RawJson saved_list(const Store& store, std::string file) {
  Json saved = store.load(file, Json::object());
  std::string text = "[]";
  if (saved.is_object() && saved.contains("transfers"))
    text = saved["transfers"].dump();
  else if (saved.is_object() && saved.contains("raw") && saved["raw"].is_string())
    text = saved["raw"].get<std::string>();
  return RawJson(std::move(text), [&store, file = std::move(file)](const std::string& now) {
    Json doc = Json::parse(now, nullptr, false);
    Json kept = Json::object();
    if (doc.is_discarded())
      kept["raw"] = now;
    else
      kept["transfers"] = std::move(doc);
    store.save(file, kept);
  });
}

struct TransferState {
  TransferState(const Store& store, const Folders& folders, std::string config_path, Retention kept)
      : retention(std::move(config_path), std::move(kept)),
        downloads(saved_list(store, "downloads.json")),
        uploads(saved_list(store, "uploads.json")),
        folders(folders),
        requeue_ms(store.load(kRequeueFile, Json::object()).value("requeue_ms", 20)) {}
  RetentionWatch retention;
  RawJson downloads;
  RawJson uploads;
  // Read at each download.
  const Folders& folders;
  std::atomic<int> enqueues{0};
  // The most enqueues handled at once, and how many were answered 429, since the start.
  std::atomic<int> peak_enqueues{0};
  std::atomic<int> busy_answers{0};
  std::atomic<int> enqueue_ms{20};
  std::atomic<int> move_ms{100};
  std::atomic<int> retry_gap_ms{100};
  std::atomic<int> requeue_ms;
  // Places of files whose move has not happened yet: taken all the same.
  std::mutex moving_mutex;
  std::set<std::string> moving;
  // Raised by POST /control/downloads/settle: every move and retry waiting happens now.
  std::condition_variable settle;
  std::uint64_t settlings = 0;
  int waiting = 0;
};

std::uint64_t utc_ticks() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochTicks +
         static_cast<std::uint64_t>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

// A time `ms` from now as the daemon writes its times.
std::string time_text_in(std::int64_t ms) {
  const std::uint64_t ticks =
      utc_ticks() - kUnixEpochTicks + static_cast<std::uint64_t>(ms) * 10000;
  std::time_t secs = static_cast<std::time_t>(ticks / 10'000'000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07llu", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<unsigned long long>(ticks % 10'000'000));
  return text;
}

// A wait a test may cut short (POST /control/downloads/settle). It is planned when the work
// is, so a settle that comes before the waiting starts still ends it.
struct Wait {
  std::uint64_t seen;
  int ms;
};
Wait plan_wait(TransferState& state, int ms) {
  std::lock_guard lock(state.moving_mutex);
  ++state.waiting;
  return {state.settlings, ms};
}
void wait_or_settle(TransferState& state, const Wait& wait) {
  std::unique_lock lock(state.moving_mutex);
  state.settle.wait_for(lock, std::chrono::milliseconds(wait.ms),
                        [&] { return state.settlings != wait.seen; });
  --state.waiting;
}

// Where the daemon writes a finished download: its last peer folder, then its name.
std::filesystem::path download_place(const std::string& dir, const std::string& filename) {
  auto cut = filename.find_last_of("\\/");
  std::string base = cut == std::string::npos ? filename : filename.substr(cut + 1);
  std::string folder = cut == std::string::npos ? std::string() : filename.substr(0, cut);
  auto up = folder.find_last_of("\\/");
  if (up != std::string::npos) folder = folder.substr(up + 1);
  if (base.empty() || base == "." || base == "..") return {};
  std::filesystem::path place(dir);
  if (!folder.empty() && folder != "." && folder != "..") place /= folder;
  return place / base;
}

// The name the daemon saves a download under when `place` is taken: <name>_<UTC ticks>.<ext>,
// the extension being what follows the last dot.
std::filesystem::path renamed_place(const std::filesystem::path& place) {
  const std::string base = place.filename().string();
  const auto dot = base.rfind('.');
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
  return place.parent_path() / (stem + "_" + std::to_string(utc_ticks()) + ext);
}

// The place a completed download's file goes to, taken from now on.
std::filesystem::path claim_place(TransferState& state, const std::filesystem::path& place) {
  std::lock_guard lock(state.moving_mutex);
  std::error_code ec;
  std::filesystem::path target = place;
  while (std::filesystem::exists(target, ec) || state.moving.contains(target.string()))
    target = renamed_place(place);
  state.moving.insert(target.string());
  return target;
}

// The move out of the incomplete folder: a rename, or with `copy` a copy that is seen half
// done for a while.
void move_into_place(std::shared_ptr<TransferState> state, std::filesystem::path target,
                     std::string content, bool copy) {
  namespace fs = std::filesystem;
  const int ms = state->move_ms.load();
  const Wait first = plan_wait(*state, ms);
  std::thread([state, target = std::move(target), content = std::move(content), copy, first, ms] {
    wait_or_settle(*state, first);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (copy) {
      {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << content.substr(0, content.size() / 2);
      }
      wait_or_settle(*state, plan_wait(*state, ms));
      std::ofstream out(target, std::ios::binary | std::ios::app);
      out << content.substr(content.size() / 2);
    } else {
      const fs::path part = fs::path(state->folders.incomplete()) / (new_uuid() + ".part");
      {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << content;
      }
      fs::rename(part, target, ec);
      if (ec) {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << content;
      }
    }
    std::lock_guard lock(state->moving_mutex);
    state->moving.erase(target.string());
  }).detach();
}

// What a completed download's file holds: the content or file a test gave, else `size` bytes.
std::string download_content(const Json& order, std::uint64_t size) {
  if (order.contains("copy_from") && order["copy_from"].is_string()) {
    std::ifstream in(order["copy_from"].get<std::string>(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  if (order.contains("content") && order["content"].is_string())
    return order["content"].get<std::string>();
  return std::string(static_cast<std::size_t>(std::min(size, kLargestFill)), 'x');
}

// A failure with attempts left goes back to the queue after the retry gap.
void retry_later(std::shared_ptr<TransferState> state, std::string user, std::string id,
                 int attempts) {
  const Wait gap = plan_wait(*state, state->retry_gap_ms.load());
  std::thread([state, user = std::move(user), id = std::move(id), attempts, gap] {
    wait_or_settle(*state, gap);
    state->downloads.update([&](Json& groups) {
      Json* t = find_transfer(groups, user, id);
      if (!t || !finished(*t) || hidden(*t) || t->value("attempts", Json(0)) != Json(attempts))
        return 0;
      (*t)["state"] = kQueuedLocally;
      const std::int64_t delay =
          std::min(kRetryMaxDelayMs, kRetryDelayMs << std::min(attempts - 1, 8));
      (*t)["nextAttemptAt"] = time_text_in(delay);
      return 0;
    });
  }).detach();
}

// Moves the matching unfinished downloads on; answers what changed, with the file's place.
Json advance_downloads(std::shared_ptr<TransferState> state, const Json& order) {
  const std::string to = order.value("to", std::string());
  const std::string kind = order.value("kind", std::string());
  std::vector<std::pair<std::string, std::string>> retries;
  std::vector<int> retry_attempts;
  Json moved = state->downloads.update([&](Json& groups) {
    Json changed = Json::array();
    for_each_transfer(groups, [&](Json& t) {
      if (hidden(t) || finished(t)) return;
      if (order.contains("username") && t.value("username", Json()) != order["username"]) return;
      if (order.contains("filename") && t.value("filename", Json()) != order["filename"]) return;
      const Json size = t.value("size", Json(0));
      const std::uint64_t bytes = size.is_number_unsigned() ? size.get<std::uint64_t>() : 0;
      Json note = Json::object();
      note["id"] = t.value("id", Json());
      if (to == "queued_locally") {
        t["state"] = kQueuedLocally;
      } else if (to == "initializing") {
        t["state"] = kInitializing;
      } else if (to == "in_progress") {
        t["state"] = kInProgress;
        t["startedAt"] = now_text();
        t["bytesTransferred"] = bytes / 2;
        t["bytesRemaining"] = bytes - bytes / 2;
        t["percentComplete"] = bytes ? 50.0 : 0.0;
        t["averageSpeed"] = 1234.9;
      } else if (to == "completed") {
        std::string content = download_content(order, bytes);
        t["state"] = kSucceeded;
        t["size"] = content.size();
        t["bytesTransferred"] = content.size();
        t["bytesRemaining"] = 0;
        t["percentComplete"] = 100.0;
        t["averageSpeed"] = 2048.5;
        t["endedAt"] = now_text();
        const auto place = download_place(state->folders.downloads(), t.value("filename", ""));
        if (!place.empty()) {
          const auto target = claim_place(*state, place);
          note["path"] = target.string();
          move_into_place(state, target, std::move(content), order.value("copy", false));
        }
      } else {  // failed, timed_out, rejected
        const int attempts = t.value("attempts", Json(0)).get<int>() + 1;
        t["attempts"] = attempts;
        t.erase("nextAttemptAt");
        if (to == "rejected") {
          end_transfer(t, kRejected);
          t["exception"] = "Transfer rejected: simulated";
        } else if (to == "timed_out") {
          end_transfer(t, kTimedOut);
          t["exception"] = "Transfer timed out: simulated";
        } else if (kind == "size_mismatch") {
          // The peer's file is not the size it said: aborted, and never retried.
          end_transfer(t, kAborted);
          t["exception"] = "Transfer aborted: the remote size of " + std::to_string(bytes + 1) +
                           " does not match expected size " + std::to_string(bytes);
        } else {
          end_transfer(t, kErrored);
          t["exception"] = kind == "duplicate"
                               ? "One or more errors occurred. (An active or queued download of " +
                                     t.value("filename", "") + " from " + t.value("username", "") +
                                     " is already in progress)"
                               : "Transfer failed: simulated";
        }
        const bool retried = to != "rejected" && kind.empty() && attempts < kRetryAttempts;
        if (retried) {
          retries.emplace_back(t.value("username", ""), t.value("id", ""));
          retry_attempts.push_back(attempts);
        }
      }
      changed.push_back(std::move(note));
    });
    return changed;
  });
  for (std::size_t i = 0; i < retries.size(); ++i)
    retry_later(state, retries[i].first, retries[i].second, retry_attempts[i]);
  return moved;
}

// The cancel lands a moment after the DELETE answered, as the daemon's does.
void cancel_later(std::shared_ptr<TransferState> state, RawJson TransferState::*list,
                  std::string user, std::string id) {
  std::thread([state, list, user = std::move(user), id = std::move(id)] {
    std::this_thread::sleep_for(kCancelDelay);
    ((*state).*list).update([&](Json& groups) {
      Json* t = find_transfer(groups, user, id);
      if (t && !finished(*t)) end_transfer(*t, kCancelled);
      return 0;
    });
  }).detach();
}

void add_list_routes(Router& r, const std::string& name, std::shared_ptr<TransferState> state,
                     RawJson TransferState::*list) {
  const std::string base = "/api/v0/transfers/" + name;
  r.get(base, [state, list, name](const Call&, httplib::Response& res) {
    const Retention kept = state->retention.current();
    remove_expired((*state).*list, name == "uploads" ? kept.upload : kept.download);
    serve_list((*state).*list, res);
  });
  r.del(base + "/([^/]+)/([^/]+)", [state, list](const Call& call, httplib::Response& res) {
    const std::string& user = call.arg(0);
    const std::string& id = call.arg(1);
    if (!is_guid(id)) return reply_text(res, "The value '" + id + "' is not a valid id", 400);
    std::string remove = call.req.get_param_value("remove");
    std::ranges::transform(remove, remove.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool cancel = ((*state).*list).update([&](Json& groups) {
      Json* t = find_transfer(groups, user, id);
      if (!t) return false;
      if (!finished(*t)) return true;
      if (remove == "true") (*t)["hidden"] = true;
      return false;
    });
    if (cancel) cancel_later(state, list, user, id);
    reply_no_content(res);
  });
  // Registered after the one above, so it wins for this path.
  r.del(base + "/all/completed", [state, list](const Call&, httplib::Response& res) {
    ((*state).*list).update([](Json& groups) {
      for_each_transfer(groups, [](Json& t) {
        if (finished(t)) t["hidden"] = true;
      });
      return 0;
    });
    reply_no_content(res);
  });

  r.post("/control/" + name, [state, list](const Call& call, httplib::Response& res) {
    ((*state).*list).set(call.req.body);
    reply_no_content(res);
  });
  r.get("/control/" + name, [state, list](const Call&, httplib::Response& res) {
    reply_json_text(res, every_record((*state).*list).dump());
  });
}

// At the first login after a start the downloads the start interrupted are enqueued again;
// a reconnect later leaves the list alone.
void requeue_at_first_login(Context& ctx, const std::shared_ptr<TransferState>& state) {
  NameSet& offline = ctx.shared.offline_users;
  (void)interrupt_unfinished(state->uploads);
  ctx.on_login.push_back([state, &offline, again = interrupt_unfinished(state->downloads),
                          done = std::make_shared<std::atomic<bool>>(false)] {
    if (done->exchange(true)) return;
    // One user at a time, in the order of the list, each after its peer is reached.
    std::vector<std::pair<std::string, std::vector<Json>>> by_user;
    for (const Json& f : again) {
      const std::string user = f["username"].get<std::string>();
      auto it = std::ranges::find(by_user, user, &std::pair<std::string, std::vector<Json>>::first);
      if (it == by_user.end()) it = by_user.insert(by_user.end(), {user, {}});
      it->second.push_back(f);
    }
    std::thread([state, &offline, by_user = std::move(by_user)] {
      for (const auto& [user, files] : by_user) {
        wait_or_settle(*state, plan_wait(*state, state->requeue_ms.load()));
        for (const Json& f : files) {
          const std::string filename = f["filename"].get<std::string>();
          if (offline.contains(user)) {
            write_all(1, "Failed to re-enqueue " + filename + " from " + user + ": user offline\n");
            continue;
          }
          state->downloads.update([&](Json& groups) {
            if (!has_unfinished(groups, user, filename))
              add_to_groups(groups, user, new_download(user, filename, f["size"]));
            return 0;
          });
        }
      }
    }).detach();
  });
}

void add_enqueue_route(Router& r, const std::shared_ptr<TransferState>& state, NameSet& offline) {
  r.post("/api/v0/transfers/downloads/([^/]+)", [state, &offline](const Call& call,
                                                                  httplib::Response& res) {
    Json files = json_body(call.req);
    if (!files.is_array()) return reply_text(res, "expected an array of files", 400);
    if (files.empty()) return reply_text(res, "At least one file is required", 400);
    std::set<std::string> named;
    for (const auto& f : files) {
      if (!f.is_object() || !f.contains("filename") || !f["filename"].is_string() ||
          !f.contains("size") || !f["size"].is_number_unsigned())
        return reply_text(res, "each file needs a filename and a size", 400);
      if (has_traversal(f["filename"].get<std::string>()))
        return reply_text(res, "The filename contains a path traversal segment", 400);
    }
    for (const auto& f : files)
      if (!named.insert(f["filename"].get<std::string>()).second)
        return reply_text(res, "An item with the same key has already been added", 500);
    const int at_once = ++state->enqueues;
    if (at_once > kEnqueuesAtOnce) {
      --state->enqueues;
      ++state->busy_answers;
      return reply_text(res, "Too many concurrent enqueue requests", 429);
    }
    for (int peak = state->peak_enqueues.load();
         at_once > peak && !state->peak_enqueues.compare_exchange_weak(peak, at_once);) {
    }
    // The peer is looked up and a connection to it opened before the daemon answers.
    wait_or_settle(*state, plan_wait(*state, state->enqueue_ms.load()));
    const std::string user = call.arg(0);
    if (offline.contains(user)) {
      --state->enqueues;
      return reply_text(res, "Failed to enqueue: user " + user + " appears to be offline", 500);
    }
    Json reply = state->downloads.update([&](Json& groups) {
      Json out = Json::object();
      out["enqueued"] = Json::array();
      out["failed"] = Json::array();
      for (const auto& f : files) {
        const std::string filename = f["filename"].get<std::string>();
        if (has_unfinished(groups, user, filename)) {
          // The daemon's failed entries carry nothing a client can read.
          out["failed"].push_back(Json::object());
          continue;
        }
        Json t = new_download(user, filename, f["size"]);
        add_to_groups(groups, user, t);
        out["enqueued"].push_back(std::move(t));
      }
      return out;
    });
    --state->enqueues;
    reply_json_text(res, reply.dump(), 201);
  });
}

// The timing a test sets and reads, its settle, and the advance of downloads.
void add_download_controls(Router& r, const std::shared_ptr<TransferState>& state,
                           const Store& store) {
  r.get("/control/downloads/timing", [state](const Call&, httplib::Response& res) {
    Json timing = Json::object();
    timing["enqueue_ms"] = state->enqueue_ms.load();
    timing["move_ms"] = state->move_ms.load();
    timing["retry_gap_ms"] = state->retry_gap_ms.load();
    timing["requeue_ms"] = state->requeue_ms.load();
    std::lock_guard lock(state->moving_mutex);
    timing["waiting"] = state->waiting;
    timing["peak_enqueues"] = state->peak_enqueues.load();
    timing["busy_answers"] = state->busy_answers.load();
    reply_json_text(res, timing.dump());
  });
  r.post("/control/downloads/timing", [state, &store](const Call& call, httplib::Response& res) {
    Json timing = json_body(call.req);
    if (!timing.is_object()) return reply_text(res, "expected an object of times", 400);
    // Kept for the next start, whose re-enqueues it times.
    if (timing.contains("requeue_ms"))
      store.save(kRequeueFile, {{"requeue_ms", std::max(0, timing["requeue_ms"].get<int>())}});
    for (auto [key, field] : {std::pair{"enqueue_ms", &TransferState::enqueue_ms},
                              std::pair{"move_ms", &TransferState::move_ms},
                              std::pair{"retry_gap_ms", &TransferState::retry_gap_ms},
                              std::pair{"requeue_ms", &TransferState::requeue_ms}})
      if (timing.contains(key)) ((*state).*field) = std::max(0, timing[key].get<int>());
    reply_no_content(res);
  });

  r.post("/control/downloads/settle", [state](const Call&, httplib::Response& res) {
    {
      std::lock_guard lock(state->moving_mutex);
      ++state->settlings;
    }
    state->settle.notify_all();
    reply_no_content(res);
  });

  r.post("/control/downloads/advance", [state](const Call& call, httplib::Response& res) {
    Json order = json_body(call.req);
    static const std::vector<std::string> kTargets = {"in_progress", "completed", "failed",
                                                      "timed_out",   "rejected",  "queued_locally",
                                                      "initializing"};
    if (!order.is_object() || !order.contains("to") || !order["to"].is_string() ||
        std::ranges::find(kTargets, order["to"].get<std::string>()) == kTargets.end())
      return reply_text(res,
                        "say where the downloads go: {\"to\": \"in_progress\" | \"completed\" | "
                        "\"failed\" | \"timed_out\" | \"rejected\" | \"queued_locally\" | "
                        "\"initializing\"}",
                        400);
    reply_json_text(res, advance_downloads(state, order).dump());
  });
}

}  // namespace

void add_transfer_routes(Context& ctx) {
  auto retention = read_retention(ctx.command_line.config);
  if (!retention) {
    // The daemon checks its options before anything else runs.
    write_all(1, "fatal: invalid configuration: " + retention.error() + "\n");
    exit_daemon(ctx.log, 0, "config");
  }
  auto state = std::make_shared<TransferState>(ctx.store, ctx.shared.folders,
                                               ctx.command_line.config, std::move(*retention));
  NameSet& offline = ctx.shared.offline_users;
  Router& r = ctx.router;
  requeue_at_first_login(ctx, state);
  add_list_routes(r, "downloads", state, &TransferState::downloads);
  add_list_routes(r, "uploads", state, &TransferState::uploads);
  add_enqueue_route(r, state, offline);
  add_download_controls(r, state, ctx.store);
}

}  // namespace cv::test::fake_slskd
