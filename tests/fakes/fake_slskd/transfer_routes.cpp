// Downloads and uploads, kept as the daemon lists them: an array of user groups, each with
// `directories` holding `files` of transfer records. A test may inject any list (served as
// given); an enqueue adds records to it and a DELETE takes one out. Downloads also move on
// when a test says so: to in progress, completed (the file written where the daemon writes
// it) or failed; and a DELETE may keep the entry listed, as cancelled, as the real daemon does.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct TransferState {
  RawJson downloads{"[]"};
  RawJson uploads{"[]"};
  // DELETE of a download: false takes the entry out, true leaves it listed as cancelled.
  std::atomic<bool> keep_deleted{false};
  std::string downloads_dir;  // from slskd.yml
};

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

// Moves the matching downloads on; answers what changed, with the written file's path.
Json advance_downloads(TransferState& state, const Json& order) {
  const std::string to = order.value("to", std::string());
  return state.downloads.update([&](Json& groups) {
    Json changed = Json::array();
    for_each_transfer(groups, [&](Json& t) {
      if (order.contains("username") && t.value("username", Json()) != order["username"]) return;
      if (order.contains("filename") && t.value("filename", Json()) != order["filename"]) return;
      const Json size = t.value("size", Json(0));
      const std::uint64_t bytes = size.is_number_unsigned() ? size.get<std::uint64_t>() : 0;
      Json note = Json::object();
      note["id"] = t.value("id", Json());
      if (to == "in_progress") {
        t["state"] = "InProgress";
        t["bytesTransferred"] = bytes / 2;
        t["averageSpeed"] = 1234.9;
      } else if (to == "completed") {
        t["state"] = "Completed, Succeeded";
        t["bytesTransferred"] = bytes;
        t["averageSpeed"] = 2048.5;
        t["endedAt"] = now_text();
        const std::string filename = t.value("filename", std::string());
        const auto place = download_place(state.downloads_dir, filename);
        if (!place.empty() && write_download(place, order)) note["path"] = place.string();
      } else if (to == "failed") {
        t["state"] = "Completed, Errored";
        t["exception"] = "Transfer failed: simulated";
        t["averageSpeed"] = 0;
      } else {
        return;
      }
      changed.push_back(std::move(note));
    });
    return changed;
  });
}

// Leaves the user's download `id` listed, cancelled unless it had already finished.
bool cancel_in_place(Json& groups, const std::string& user, const std::string& id) {
  bool found = false;
  for_each_transfer(groups, [&](Json& t) {
    if (found || t.value("id", Json()) != Json(id) || t.value("username", Json()) != Json(user))
      return;
    found = true;
    const std::string was = t.value("state", std::string());
    if (was.rfind("Completed", 0) != 0) {
      t["state"] = "Completed, Cancelled";
      t["averageSpeed"] = 0;
    }
  });
  return found;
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
    if (g.is_object() && g.value("username", Json()) == Json(user)) group = &g;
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

// Removes the record with `id` from a files array; true when found.
bool remove_from_files(Json& files, const std::string& id) {
  if (!files.is_array()) return false;
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->is_object() && it->value("id", Json()) == Json(id)) {
      files.erase(it);
      return true;
    }
  }
  return false;
}

// Takes the user's transfer `id` out of the groups; emptied folders and groups go too.
bool remove_transfer(Json& groups, const std::string& user, const std::string& id) {
  if (!groups.is_array()) return false;
  for (auto g = groups.begin(); g != groups.end(); ++g) {
    if (!g->is_object()) continue;
    // A top-level element may itself be one transfer.
    if (g->value("id", Json()) == Json(id) && g->value("username", Json()) == Json(user)) {
      groups.erase(g);
      return true;
    }
    if (g->value("username", Json()) != Json(user)) continue;
    bool found = false;
    if (g->contains("directories") && (*g)["directories"].is_array()) {
      Json& dirs = (*g)["directories"];
      for (auto d = dirs.begin(); d != dirs.end(); ++d) {
        if (!d->is_object() || !d->contains("files") || !remove_from_files((*d)["files"], id))
          continue;
        found = true;
        if ((*d)["files"].empty())
          dirs.erase(d);
        else if (d->contains("fileCount"))
          (*d)["fileCount"] = (*d)["files"].size();
        break;
      }
    }
    if (!found && g->contains("files")) found = remove_from_files((*g)["files"], id);
    if (!found) continue;
    bool dirs_empty = !g->contains("directories") || (*g)["directories"].empty();
    bool files_empty = !g->contains("files") || (*g)["files"].empty();
    if (dirs_empty && files_empty) groups.erase(g);
    return true;
  }
  return false;
}

void add_delete_route(Router& r, const std::string& list, std::shared_ptr<TransferState> state,
                      RawJson TransferState::*transfers) {
  const bool downloads = list == "downloads";
  r.del("/api/v0/transfers/" + list + "/([^/]+)/([^/]+)",
        [state, transfers, downloads](const Call& call, httplib::Response& res) {
          const bool keep = downloads && state->keep_deleted.load();
          bool removed = ((*state).*transfers).update([&](Json& groups) {
            return keep ? cancel_in_place(groups, call.arg(0), call.arg(1))
                        : remove_transfer(groups, call.arg(0), call.arg(1));
          });
          if (removed)
            reply_no_content(res);
          else
            reply_text(res, "transfer not found", 404);
        });
}

}  // namespace

void add_transfer_routes(Context& ctx) {
  auto state = std::make_shared<TransferState>();
  state->downloads_dir = ctx.config.downloads;
  Router& r = ctx.router;

  r.get("/api/v0/transfers/downloads", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->downloads.text());
  });
  r.get("/api/v0/transfers/uploads", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->uploads.text());
  });

  // Body: [{"filename":..., "size":...}, ...]. Every file is taken; a test that wants
  // rejections injects the reply with /control/override.
  r.post("/api/v0/transfers/downloads/([^/]+)", [state](const Call& call, httplib::Response& res) {
    Json files = json_body(call.req);
    if (!files.is_array()) return reply_text(res, "expected an array of files", 400);
    for (const auto& f : files)
      if (!f.is_object() || !f.contains("filename") || !f["filename"].is_string() ||
          !f.contains("size") || !f["size"].is_number_unsigned())
        return reply_text(res, "each file needs a filename and a size", 400);
    const std::string user = call.arg(0);
    Json enqueued = state->downloads.update([&](Json& groups) {
      Json added = Json::array();
      for (const auto& f : files) {
        Json t = new_download(user, f["filename"].get<std::string>(), f["size"]);
        add_to_groups(groups, user, t);
        added.push_back(std::move(t));
      }
      return added;
    });
    Json reply = Json::object();
    reply["enqueued"] = std::move(enqueued);
    reply["failed"] = Json::array();
    reply_json_text(res, reply.dump(), 201);
  });
  add_delete_route(r, "downloads", state, &TransferState::downloads);
  add_delete_route(r, "uploads", state, &TransferState::uploads);

  // Whole lists, served as given until the API changes them.
  r.post("/control/downloads", [state](const Call& call, httplib::Response& res) {
    state->downloads.set(call.req.body);
    reply_no_content(res);
  });
  r.post("/control/uploads", [state](const Call& call, httplib::Response& res) {
    state->uploads.set(call.req.body);
    reply_no_content(res);
  });

  // Body {"to": "in_progress" | "completed" | "failed", optional "username" and "filename"
  // to pick entries (default: all), optional "content" or "copy_from" for a completed file}.
  r.post("/control/downloads/advance", [state](const Call& call, httplib::Response& res) {
    Json order = json_body(call.req);
    if (!order.is_object() || !order.contains("to"))
      return reply_text(res, "say where the downloads go: {\"to\": ...}", 400);
    reply_json_text(res, advance_downloads(*state, order).dump());
  });
  // Body "keep" (a DELETE leaves the entry listed as cancelled) or "remove" (the default).
  r.post("/control/downloads/delete-mode", [state](const Call& call, httplib::Response& res) {
    if (call.req.body != "keep" && call.req.body != "remove")
      return reply_text(res, "keep or remove", 400);
    state->keep_deleted = call.req.body == "keep";
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
