// Downloads and uploads, kept as the daemon lists them: an array of user groups, each with
// `directories` holding `files` of transfer records. A test may inject any list (served as
// given); an enqueue adds records to it and a DELETE takes one out.

#include <memory>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct TransferState {
  RawJson downloads{"[]"};
  RawJson uploads{"[]"};
};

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
  r.del("/api/v0/transfers/" + list + "/([^/]+)/([^/]+)",
        [state, transfers](const Call& call, httplib::Response& res) {
          bool removed = ((*state).*transfers).update([&](Json& groups) {
            return remove_transfer(groups, call.arg(0), call.arg(1));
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
}

}  // namespace cv::test::fake_slskd
