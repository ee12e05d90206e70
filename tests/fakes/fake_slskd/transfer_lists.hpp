#pragma once
// The transfer lists as the daemon keeps them (an array of user groups, each with
// `directories` holding `files` of transfer records, or records a test put at the top) and
// as it serves them: finding, adding, ending and hiding records, and the listing without the
// hidden ones and null members.

#include <string>
#include <string_view>
#include <vector>

#include "areas.hpp"
#include "retention.hpp"

namespace cv::test::fake_slskd {

bool finished(const Json& t);
bool hidden(const Json& t);
// GUIDs compare by value: case and punctuation do not count.
std::string guid_key(const std::string& text);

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

// Drops the records `gone` answers true for, wherever they sit, and the folders and groups
// they leave empty.
template <typename F>
void erase_transfers(Json& groups, F&& gone) {
  if (!groups.is_array()) return;
  // Whether the holder's files were all dropped.
  auto files_of = [&](Json& holder) {
    if (!holder.is_object() || !holder.contains("files") || !holder["files"].is_array())
      return false;
    Json kept = Json::array();
    bool dropped = false;
    for (auto& t : holder["files"]) {
      if (t.is_object() && t.contains("id") && gone(t))
        dropped = true;
      else
        kept.push_back(std::move(t));
    }
    holder["files"] = std::move(kept);
    if (dropped && holder.contains("fileCount")) holder["fileCount"] = holder["files"].size();
    return dropped && holder["files"].empty();
  };
  Json out = Json::array();
  for (auto& g : groups) {
    if (g.is_object() && g.contains("id") && g["id"].is_string()) {
      if (!gone(g)) out.push_back(std::move(g));
      continue;
    }
    if (!g.is_object()) {
      out.push_back(std::move(g));
      continue;
    }
    bool emptied = false;
    if (g.contains("directories") && g["directories"].is_array()) {
      Json dirs = Json::array();
      for (auto& d : g["directories"]) {
        if (files_of(d))
          emptied = true;
        else
          dirs.push_back(std::move(d));
      }
      g["directories"] = std::move(dirs);
    }
    emptied = files_of(g) || emptied;
    const bool no_dirs = !g.contains("directories") || g["directories"].empty();
    const bool no_files = !g.contains("files") || g["files"].empty();
    if (emptied && no_dirs && no_files) continue;
    out.push_back(std::move(g));
  }
  groups = std::move(out);
}

// The user's record with that id, or none.
Json* find_transfer(Json& groups, const std::string& user, const std::string& id);
// The list as the daemon serves it. Folders and groups that only held hidden records go.
Json listing(const Json& groups);
// The finished transfers kept as long as the retention allows are removed; the list is
// written only when one is.
void remove_expired(RawJson& list, const RetentionMinutes& kept);
void serve_list(const RawJson& list, httplib::Response& res);
// Every record, hidden ones included, each with "hidden": true|false.
Json every_record(const RawJson& list);
void end_transfer(Json& t, std::string_view state);

Json new_download(const std::string& user, const std::string& filename, const Json& size);
void add_to_groups(Json& groups, const std::string& user, const Json& transfer);
bool has_unfinished(Json& groups, const std::string& user, const std::string& filename);
// Whether a peer's path holds a ".." segment, which the daemon refuses.
bool has_traversal(const std::string& filename);
// A start: every unfinished transfer is ended as the daemon ends it; answers them.
std::vector<Json> interrupt_unfinished(RawJson& list);

}  // namespace cv::test::fake_slskd
