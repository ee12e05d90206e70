// The transfer lists' records and their listing (transfer_lists.hpp).

#include "transfer_lists.hpp"

#include <cctype>
#include <chrono>

#include "transfer_states.hpp"

namespace cv::test::fake_slskd {

// A prefix test, so "Completed, Succeeded" and "Completed, Cancelled" both count. A record without
// a state is unfinished.
bool finished(const Json& t) {
  return t.value("state", std::string()).starts_with("Completed");
}

// Comparing as Json means a null or text value counts as not hidden instead of throwing on a type
// mismatch.
bool hidden(const Json& t) {
  return t.is_object() && t.value("hidden", Json(false)) == Json(true);
}

// Keeps only hex digits, in lower case: "{AB-12}" and "ab12" both give "ab12".
std::string guid_key(const std::string& text) {
  std::string key;
  for (unsigned char c : text)
    if (std::isxdigit(c)) key.push_back(static_cast<char>(std::tolower(c)));
  return key;
}

// The pointer leads into `groups`, so use it before anything adds or removes records there. The
// walk cannot stop early; the check on `found` makes the first match win.
Json* find_transfer(Json& groups, const std::string& user, const std::string& id) {
  Json* found = nullptr;
  const std::string key = guid_key(id);
  for_each_transfer(groups, [&](Json& t) {
    if (found || t.value("username", Json()) != Json(user)) return;
    const Json& tid = t["id"];
    // An injected record may carry an id that is not a string; it is passed over here.
    if (tid.is_string() && guid_key(tid.get<std::string>()) == key) found = &t;
  });
  return found;
}

namespace {

// Drops null members at every depth but keeps null array items, so {"a": null, "b": [null]}
// becomes {"b": [null]}.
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
      // Set but never cleared here, so the caller must start it at false.
      dropped = true;
      continue;
    }
    Json shown = t;
    // The marker is removed even when it is false, so it does not reach the served list.
    if (shown.is_object()) shown.erase("hidden");
    out.push_back(std::move(shown));
  }
  return out;
}

}  // namespace

Json listing(const Json& groups) {
  // Valid JSON that is not an array is passed through unchanged.
  if (!groups.is_array()) return groups;
  Json out = Json::array();
  for (const Json& g : groups) {
    if (!g.is_object()) {
      out.push_back(g);
      continue;
    }
    // A string id marks a transfer record placed at the top level, the same test for_each_transfer
    // uses; anything else is handled as a user group.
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
        // The count is rewritten only when a record was left out: three files with one hidden give
        // 2. Otherwise an injected fileCount is served as it stands, and a folder that was already
        // empty stays listed.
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
    // Only a group that lost records to hiding is left out; one that was empty from the start is
    // still listed.
    if (dropped_any && no_dirs && no_files) continue;
    out.push_back(without_nulls(group));
  }
  return out;
}

// Works in two passes: a parsed copy is searched first, and update is called only if something has
// expired. Text that is not JSON yields no records, so it is left alone.
void remove_expired(RawJson& list, const RetentionMinutes& kept) {
  if (kept.empty()) return;
  const long long now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  Json groups = Json::parse(list.text(), nullptr, false);
  bool any = false;
  for_each_transfer(groups,
                    [&](Json& t) { any = any || (!hidden(t) && expired(t, kept, now_ms)); });
  if (!any) return;
  list.update([&](Json& now) {
    // The condition is tested again because the list may have changed since the copy was taken.
    // Both passes use the same now_ms.
    erase_transfers(now, [&](const Json& t) { return !hidden(t) && expired(t, kept, now_ms); });
    return 0;
  });
}

void serve_list(const RawJson& list, httplib::Response& res) {
  // Parsing and the raw reply share this one copy, so both reflect the same moment.
  const std::string text = list.text();
  Json doc = Json::parse(text, nullptr, false);
  reply_json_text(res, doc.is_discarded() ? text : listing(doc).dump());
}

Json every_record(const RawJson& list) {
  Json groups = Json::parse(list.text(), nullptr, false);
  Json all = Json::array();
  for_each_transfer(groups, [&](Json& t) {
    Json entry = t;
    // Sets a real boolean on the copy, even where the record has no such member.
    entry["hidden"] = hidden(t);
    all.push_back(std::move(entry));
  });
  return all;
}

// Byte counts and attempts stay as they were; callers add any exception text themselves.
void end_transfer(Json& t, std::string_view state) {
  t["state"] = state;
  t["averageSpeed"] = 0;
  t["endedAt"] = now_text();
}

// The folder part of a peer's path: up to its last '\' or '/'.
std::string directory_of(const std::string& filename) {
  auto cut = filename.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : filename.substr(0, cut);
}

// Only builds the record; add_to_groups puts it in a list. Each call draws a new id, so a download
// queued again does not keep its old one.
Json new_download(const std::string& user, const std::string& filename, const Json& size) {
  Json t = Json::object();
  t["id"] = new_uuid();
  t["username"] = user;
  t["direction"] = "Download";
  t["filename"] = filename;
  t["size"] = size;
  t["startOffset"] = 0;
  t["state"] = kQueuedLocally;
  t["requestedAt"] = now_text();
  t["attempts"] = 0;
  t["bytesTransferred"] = 0;
  t["averageSpeed"] = 0;
  t["bytesRemaining"] = size;
  t["percentComplete"] = 0;
  return t;
}

// Finds or creates the user's group, then the folder within it, and appends there. The transfer
// must have a string filename: "Music\Album\a.mp3" goes under "Music\Album". Duplicates are not
// checked, so callers ask has_unfinished first.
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
    // Taken after the push, since growing the array can move its elements.
    group = &groups.back();
  }
  // A missing member is created as null by this access, and the next line makes it an array.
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

// Hidden records count too, and the filename must match exactly.
bool has_unfinished(Json& groups, const std::string& user, const std::string& filename) {
  bool found = false;
  for_each_transfer(groups, [&](Json& t) {
    if (t.value("username", Json()) == Json(user) &&
        t.value("filename", Json()) == Json(filename) && !finished(t))
      found = true;
  });
  return found;
}

bool has_traversal(const std::string& filename) {
  std::size_t from = 0;
  for (;;) {
    const auto cut = filename.find_first_of("\\/", from);
    // Compares whole segments, so "a\..\b" is caught at its second segment while "a..b" passes.
    // Without a further separator, npos takes the rest, which covers a trailing "..".
    if (filename.substr(from, cut == std::string::npos ? cut : cut - from) == "..") return true;
    if (cut == std::string::npos) return false;
    from = cut + 1;
  }
}

// A start: every unfinished transfer is ended as the daemon ends it; answers them. Downloads
// are enqueued again once logged in; uploads never are (the peer must ask again).
std::vector<Json> interrupt_unfinished(RawJson& list) {
  // Ending and collecting happen in one update, so the returned entries match exactly the records
  // changed.
  return list.update([](Json& groups) {
    std::vector<Json> interrupted;
    for_each_transfer(groups, [&](Json& t) {
      if (hidden(t) || finished(t)) return;
      end_transfer(t, kErrored);
      t["exception"] = "Application shut down";
      // Just the fields needed to build a new record later, in list order.
      interrupted.push_back({{"username", t.value("username", "")},
                             {"filename", t.value("filename", "")},
                             {"size", t.value("size", Json(0))}});
    });
    return interrupted;
  });
}

}  // namespace cv::test::fake_slskd
