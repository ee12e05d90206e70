// Downloads and uploads, kept in the app folder (downloads.json, uploads.json) in the shape
// the daemon lists them: an array of user groups, each with `directories` holding `files` of
// transfer records. A test may inject any list; records the daemon hides stay in the file
// with "hidden": true and are left out of its listing, as are null members. A finished
// transfer's state begins with "Completed, " and it carries `endedAt`.
//
// GET /api/v0/transfers/downloads (and /uploads): [{username, directories: [{directory,
//   fileCount, files: [transfer]}]}], hidden records left out. A list a test injected that
//   is not JSON is served as given.
// DELETE /api/v0/transfers/downloads/{user}/{id}[?remove=true] (and /uploads): 400 when the
//   id is not a GUID; 204 otherwise, an unknown id included. An unfinished transfer is
//   cancelled a moment later (~50 ms, "Completed, Cancelled" with `endedAt`) and stays
//   listed; a finished one stays listed unchanged, or with remove=true is hidden.
// DELETE /api/v0/transfers/downloads/all/completed (and /uploads): hides every finished
//   transfer; 204.
// POST /api/v0/transfers/downloads/{user} with [{filename, size}]: 201 {enqueued: [new
//   records, "Queued, Remotely"], failed: [the {filename, size} refused]}; a file of that
//   user with an unfinished transfer (a cancel still running included) is refused. 429
//   when two enqueues are already being handled (each takes ~20 ms); 500 with a text when
//   the user is offline (POST /control/users/offline).
//
// Control:
//   POST /control/downloads, /control/uploads    the whole list, raw
//   GET /control/downloads, /control/uploads     every record, hidden ones included, as a
//                                                flat array, each with "hidden": true|false
//   POST /control/downloads/advance  {"to": "in_progress" | "completed" | "failed" |
//       "queued_locally" | "initializing", optional "username" and "filename" to pick the
//       unfinished, listed downloads (default: all of them), optional "content" or
//       "copy_from" for a completed file}. "completed" writes the file where the daemon
//       writes it (<downloads>/<last remote folder>/<name>); "failed" is "Completed,
//       Errored" with an `exception`. Answers [{"id", "path" (completed only)}] of the
//       records it moved.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr auto kCancelDelay = std::chrono::milliseconds(50);
constexpr auto kEnqueueTime = std::chrono::milliseconds(20);
constexpr int kEnqueuesAtOnce = 2;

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
  TransferState(const Store& store, std::string dir)
      : downloads(saved_list(store, "downloads.json")),
        uploads(saved_list(store, "uploads.json")),
        downloads_dir(std::move(dir)) {}
  RawJson downloads;
  RawJson uploads;
  const std::string downloads_dir;
  std::atomic<int> enqueues{0};
};

bool finished(const Json& t) {
  return t.value("state", std::string()).starts_with("Completed");
}

bool hidden(const Json& t) {
  return t.is_object() && t.value("hidden", Json(false)) == Json(true);
}

// GUIDs compare by value: case and punctuation do not count.
std::string guid_key(const std::string& text) {
  std::string key;
  for (unsigned char c : text)
    if (std::isxdigit(c)) key.push_back(static_cast<char>(std::tolower(c)));
  return key;
}

// Every transfer record of a list, wherever it sits: a top-level record, a group's own
// `files`, or the `files` of its directories.
template <typename F>
void for_each_transfer(Json& groups, F&& visit) {
  if (!groups.is_array()) return;
  auto files_of = [&](Json& holder) {
    if (!holder.is_object() || !holder.contains("files") || !holder["files"].is_array()) return;
    for (auto& t : holder["files"])
      if (t.is_object() && t.contains("id")) visit(t);
  };
  for (auto& g : groups) {
    if (!g.is_object()) continue;
    if (g.contains("id") && g["id"].is_string()) {
      visit(g);
      continue;
    }
    if (g.contains("directories") && g["directories"].is_array())
      for (auto& d : g["directories"]) files_of(d);
    files_of(g);
  }
}

// The user's record with that id, or none.
Json* find_transfer(Json& groups, const std::string& user, const std::string& id) {
  Json* found = nullptr;
  const std::string key = guid_key(id);
  for_each_transfer(groups, [&](Json& t) {
    if (found || t.value("username", Json()) != Json(user)) return;
    const Json& tid = t["id"];
    if (tid.is_string() && guid_key(tid.get<std::string>()) == key) found = &t;
  });
  return found;
}

Json without_nulls(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items())
      if (!member.is_null()) out[key] = without_nulls(member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(without_nulls(item));
    return out;
  }
  return value;
}

// A files array without its hidden records; `dropped` tells whether any went.
Json shown_files(const Json& files, bool& dropped) {
  Json out = Json::array();
  for (const Json& t : files) {
    if (hidden(t)) {
      dropped = true;
      continue;
    }
    Json shown = t;
    if (shown.is_object()) shown.erase("hidden");
    out.push_back(std::move(shown));
  }
  return out;
}

// The list as the daemon serves it. Folders and groups that only held hidden records go.
Json listing(const Json& groups) {
  if (!groups.is_array()) return groups;
  Json out = Json::array();
  for (const Json& g : groups) {
    if (!g.is_object()) {
      out.push_back(g);
      continue;
    }
    if (g.contains("id") && g["id"].is_string()) {
      if (hidden(g)) continue;
      Json shown = g;
      shown.erase("hidden");
      out.push_back(without_nulls(shown));
      continue;
    }
    Json group = g;
    bool dropped_any = false;
    if (group.contains("directories") && group["directories"].is_array()) {
      Json dirs = Json::array();
      for (const Json& d : group["directories"]) {
        if (!d.is_object() || !d.contains("files") || !d["files"].is_array()) {
          dirs.push_back(d);
          continue;
        }
        bool dropped = false;
        Json dir = d;
        dir["files"] = shown_files(d["files"], dropped);
        if (dropped) {
          dropped_any = true;
          if (dir["files"].empty()) continue;
          dir["fileCount"] = dir["files"].size();
        }
        dirs.push_back(std::move(dir));
      }
      group["directories"] = std::move(dirs);
    }
    if (group.contains("files") && group["files"].is_array()) {
      bool dropped = false;
      group["files"] = shown_files(g["files"], dropped);
      dropped_any = dropped_any || dropped;
    }
    const bool no_dirs = !group.contains("directories") || group["directories"].empty();
    const bool no_files = !group.contains("files") || group["files"].empty();
    if (dropped_any && no_dirs && no_files) continue;
    out.push_back(without_nulls(group));
  }
  return out;
}

void serve_list(const RawJson& list, httplib::Response& res) {
  const std::string text = list.text();
  Json doc = Json::parse(text, nullptr, false);
  reply_json_text(res, doc.is_discarded() ? text : listing(doc).dump());
}

Json every_record(const RawJson& list) {
  Json groups = Json::parse(list.text(), nullptr, false);
  Json all = Json::array();
  for_each_transfer(groups, [&](Json& t) {
    Json entry = t;
    entry["hidden"] = hidden(t);
    all.push_back(std::move(entry));
  });
  return all;
}

void end_transfer(Json& t, const std::string& state) {
  t["state"] = state;
  t["averageSpeed"] = 0;
  t["endedAt"] = now_text();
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

bool write_download(const std::filesystem::path& place, const Json& order) {
  std::error_code ec;
  std::filesystem::create_directories(place.parent_path(), ec);
  if (order.contains("copy_from") && order["copy_from"].is_string()) {
    std::filesystem::copy_file(order["copy_from"].get<std::string>(), place,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
  }
  std::ofstream out(place, std::ios::binary | std::ios::trunc);
  out << order.value("content", std::string("fake download"));
  return static_cast<bool>(out);
}

// Moves the matching unfinished downloads on; answers what changed, with the written path.
Json advance_downloads(TransferState& state, const Json& order) {
  const std::string to = order.value("to", std::string());
  return state.downloads.update([&](Json& groups) {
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
        t["state"] = "Queued, Locally";
      } else if (to == "initializing") {
        t["state"] = "Initializing";
      } else if (to == "in_progress") {
        t["state"] = "InProgress";
        t["startedAt"] = now_text();
        t["bytesTransferred"] = bytes / 2;
        t["bytesRemaining"] = bytes - bytes / 2;
        t["percentComplete"] = bytes ? 50.0 : 0.0;
        t["averageSpeed"] = 1234.9;
      } else if (to == "completed") {
        t["state"] = "Completed, Succeeded";
        t["bytesTransferred"] = bytes;
        t["bytesRemaining"] = 0;
        t["percentComplete"] = 100.0;
        t["averageSpeed"] = 2048.5;
        t["endedAt"] = now_text();
        const auto place = download_place(state.downloads_dir, t.value("filename", ""));
        if (!place.empty() && write_download(place, order)) note["path"] = place.string();
      } else {  // failed
        end_transfer(t, "Completed, Errored");
        t["exception"] = "Transfer failed: simulated";
      }
      changed.push_back(std::move(note));
    });
    return changed;
  });
}

// The folder part of a peer's path: up to its last '\' or '/'.
std::string directory_of(const std::string& filename) {
  auto cut = filename.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : filename.substr(0, cut);
}

Json new_download(const std::string& user, const std::string& filename, const Json& size) {
  Json t = Json::object();
  t["id"] = new_uuid();
  t["username"] = user;
  t["direction"] = "Download";
  t["filename"] = filename;
  t["size"] = size;
  t["startOffset"] = 0;
  t["state"] = "Queued, Remotely";
  t["requestedAt"] = now_text();
  t["bytesTransferred"] = 0;
  t["averageSpeed"] = 0;
  t["bytesRemaining"] = size;
  t["percentComplete"] = 0;
  return t;
}

void add_to_groups(Json& groups, const std::string& user, const Json& transfer) {
  if (!groups.is_array()) groups = Json::array();
  Json* group = nullptr;
  for (auto& g : groups)
    if (g.is_object() && !g.contains("id") && g.value("username", Json()) == Json(user)) group = &g;
  if (!group) {
    Json g = Json::object();
    g["username"] = user;
    g["directories"] = Json::array();
    groups.push_back(std::move(g));
    group = &groups.back();
  }
  Json& dirs = (*group)["directories"];
  if (!dirs.is_array()) dirs = Json::array();
  const std::string dir = directory_of(transfer["filename"].get<std::string>());
  Json* folder = nullptr;
  for (auto& d : dirs)
    if (d.is_object() && d.value("directory", Json()) == Json(dir)) folder = &d;
  if (!folder) {
    Json d = Json::object();
    d["directory"] = dir;
    d["fileCount"] = 0;
    d["files"] = Json::array();
    dirs.push_back(std::move(d));
    folder = &dirs.back();
  }
  if (!(*folder)["files"].is_array()) (*folder)["files"] = Json::array();
  (*folder)["files"].push_back(transfer);
  (*folder)["fileCount"] = (*folder)["files"].size();
}

bool has_unfinished(Json& groups, const std::string& user, const std::string& filename) {
  bool found = false;
  for_each_transfer(groups, [&](Json& t) {
    if (t.value("username", Json()) == Json(user) &&
        t.value("filename", Json()) == Json(filename) && !finished(t))
      found = true;
  });
  return found;
}

// The cancel lands a moment after the DELETE answered, as the daemon's does.
void cancel_later(std::shared_ptr<TransferState> state, RawJson TransferState::*list,
                  std::string user, std::string id) {
  std::thread([state, list, user = std::move(user), id = std::move(id)] {
    std::this_thread::sleep_for(kCancelDelay);
    ((*state).*list).update([&](Json& groups) {
      Json* t = find_transfer(groups, user, id);
      if (t && !finished(*t)) end_transfer(*t, "Completed, Cancelled");
      return 0;
    });
  }).detach();
}

void add_list_routes(Router& r, const std::string& name, std::shared_ptr<TransferState> state,
                     RawJson TransferState::*list) {
  const std::string base = "/api/v0/transfers/" + name;
  r.get(base,
        [state, list](const Call&, httplib::Response& res) { serve_list((*state).*list, res); });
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

}  // namespace

void add_transfer_routes(Context& ctx) {
  auto state = std::make_shared<TransferState>(ctx.store, ctx.settings.downloads);
  NameSet& offline = ctx.shared.offline_users;
  Router& r = ctx.router;

  add_list_routes(r, "downloads", state, &TransferState::downloads);
  add_list_routes(r, "uploads", state, &TransferState::uploads);

  r.post("/api/v0/transfers/downloads/([^/]+)", [state, &offline](const Call& call,
                                                                  httplib::Response& res) {
    Json files = json_body(call.req);
    if (!files.is_array()) return reply_text(res, "expected an array of files", 400);
    for (const auto& f : files)
      if (!f.is_object() || !f.contains("filename") || !f["filename"].is_string() ||
          !f.contains("size") || !f["size"].is_number_unsigned())
        return reply_text(res, "each file needs a filename and a size", 400);
    if (++state->enqueues > kEnqueuesAtOnce) {
      --state->enqueues;
      return reply_text(res, "Too many concurrent enqueue requests", 429);
    }
    std::this_thread::sleep_for(kEnqueueTime);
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
          out["failed"].push_back(f);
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

  r.post("/control/downloads/advance", [state](const Call& call, httplib::Response& res) {
    Json order = json_body(call.req);
    static const std::vector<std::string> kTargets = {"in_progress", "completed", "failed",
                                                      "queued_locally", "initializing"};
    if (!order.is_object() || !order.contains("to") || !order["to"].is_string() ||
        std::ranges::find(kTargets, order["to"].get<std::string>()) == kTargets.end())
      return reply_text(res,
                        "say where the downloads go: {\"to\": \"in_progress\" | \"completed\" | "
                        "\"failed\" | \"queued_locally\" | \"initializing\"}",
                        400);
    reply_json_text(res, advance_downloads(*state, order).dump());
  });
}

}  // namespace cv::test::fake_slskd
