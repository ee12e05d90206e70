/*
 * Polls the daemon's config file from a detached thread and, when its text differs from the last
 * one seen, parses it again and sorts each difference into applied now or waiting for a restart.
 * Applied values go into the live settings and on to the shared share list, folders and login; the
 * restart test compares with the settings the daemon started with. One mutex guards the outcome,
 * which the control route reports as JSON while each reload also adds a line to the log.
 */
#include "config_watch.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "write_all.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr auto kLook = std::chrono::milliseconds(50);

int reload_ms() {
  // Looked up again at each change. Unset or empty text gives 150, and text that is no number
  // gives 0, as does a negative one.
  const char* text = std::getenv("FAKE_SLSKD_CONFIG_RELOAD_MS");
  if (!text || !*text) return 150;
  return std::max(0, std::atoi(text));
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Only the entry texts, in file order, so reordering the shares counts as a change.
std::vector<std::string> entries(const std::vector<Share>& shares) {
  std::vector<std::string> out;
  for (const Share& share : shares) out.push_back(share.entry);
  return out;
}

bool same_web(const Settings& a, const Settings& b) {
  if (a.web_port != b.web_port || a.ip_address != b.ip_address || a.https != b.https ||
      a.https_port != b.https_port || a.api_keys.size() != b.api_keys.size())
    return false;
  // Keys are compared by position: the same keys in another order count as different. The size
  // check above keeps the index in range for both lists.
  for (size_t i = 0; i < a.api_keys.size(); ++i) {
    const ApiKey &x = a.api_keys[i], &y = b.api_keys[i];
    if (x.name != y.name || x.key != y.key || x.role != y.role) return false;
  }
  return true;
}

// Upload slots lower while the daemon runs but rise only up to the number it started with.
bool upload_slots_apply(const std::string& started, const std::string& next) {
  // An empty text is a slot count that is not set, and matches only another empty one. Otherwise,
  // with a start at 10, a change to 8 applies and so does a later return to 10, while 12 has to
  // wait.
  if (started.empty() || next.empty()) return started == next;
  return std::stoll(next) <= std::stoll(started);
}

// Shared by the route handler and the polling thread. The mutex covers every field below it; login
// state is asked for with it held, so the login code must not call back into this type.
struct Watch {
  Context& ctx;
  std::mutex mutex;
  Settings live;  // what the daemon runs with now
  std::vector<std::string> pending_restart;
  std::optional<std::string> refused;
  int reloads = 0;

  Json view() {
    std::lock_guard lock(mutex);
    Json out = Json::object();
    out["reloads"] = reloads;
    out["logged_in"] = ctx.shared.login.logged_in();
    out["username"] = live.username;
    out["description"] = live.description;
    out["upload_speed_limit"] = live.upload_speed_limit;
    out["download_speed_limit"] = live.download_speed_limit;
    out["upload_slots"] = live.upload_slots;
    out["downloads"] = live.downloads;
    out["incomplete"] = live.incomplete;
    out["pending_restart"] = pending_restart;
    out["refused"] = refused ? Json(*refused) : Json(nullptr);
    return out;
  }

  // Called with the mutex held. A key is listed once however many reloads report it, and it stays
  // listed even if the file is put back.
  void wait_for(const std::string& key) {
    if (std::ranges::find(pending_restart, key) == pending_restart.end())
      pending_restart.push_back(key);
    ctx.shared.pending_restart = true;
  }

  // The file as read again after a change.
  void reload() {
    auto next = read_settings(ctx.command_line, slskd_environment());
    Json line = Json::object();
    line["kind"] = "config-reload";
    line["applied"] = Json::array();
    line["pending_restart"] = Json::array();
    // Parsing is done before the lock is taken, so a status request does not wait for file
    // reading.
    std::lock_guard lock(mutex);
    ++reloads;
    if (!next) {
      // The live settings stay as they were, and the refusal is shown until a later reload
      // succeeds.
      refused = next.error();
      line["refused"] = next.error();
      write_all(1, "configuration change not applied: " + next.error() + "\n");
      ctx.log.note(std::move(line));
      return;
    }
    refused.reset();
    line["refused"] = nullptr;
    const auto apply = [&](const char* key) { line["applied"].push_back(key); };
    if (next->upload_speed_limit != live.upload_speed_limit) {
      live.upload_speed_limit = next->upload_speed_limit;
      apply("transfers.upload.speed_limit");
    }
    if (next->download_speed_limit != live.download_speed_limit) {
      live.download_speed_limit = next->download_speed_limit;
      apply("transfers.download.speed_limit");
    }
    if (next->description != live.description) {
      live.description = next->description;
      apply("soulseek.description");
    }
    if (entries(next->shares) != entries(live.shares)) {
      live.shares = next->shares;
      ctx.shared.shares.change(next->shares);
      apply("shares.directories");
    }
    // Name and password go over together, since a login needs the pair. An open connection stays
    // up and is only marked for a reconnect.
    if (next->username != live.username || next->password != live.password) {
      live.username = next->username;
      live.password = next->password;
      ctx.shared.login.account_changed({next->username, next->password, next->can_log_in});
      apply("soulseek.username/password");
    }
    const auto later = [&](bool same, const char* key) {
      if (same) return;
      wait_for(key);
      line["pending_restart"].push_back(key);
    };
    // Marked as needing a restart, yet read at each download.
    if (next->downloads != live.downloads || next->incomplete != live.incomplete) {
      live.downloads = next->downloads;
      live.incomplete = next->incomplete;
      ctx.shared.folders.set(next->downloads, next->incomplete);
      apply("directories");
    }
    // Measured against the start, not the last reload, so the log line names the key at each
    // reload for as long as the file differs from what the daemon started with.
    later(next->downloads == ctx.settings.downloads, "directories.downloads");
    later(next->incomplete == ctx.settings.incomplete, "directories.incomplete");
    // With a start at 10 and 8 live, a file saying 12 leaves 8 live and marks the key below.
    if (next->upload_slots != live.upload_slots &&
        upload_slots_apply(ctx.settings.upload_slots, next->upload_slots)) {
      live.upload_slots = next->upload_slots;
      apply("transfers.upload.slots");
    }
    later(upload_slots_apply(ctx.settings.upload_slots, next->upload_slots),
          "transfers.upload.slots");
    later(same_web(*next, ctx.settings), "web");
    later(next->download_slots == ctx.settings.download_slots, "transfers.download.slots");
    ctx.log.note(std::move(line));
  }

  // `seen`: the file as it stood before the web server listened.
  void run(std::string seen) {
    const std::string path = ctx.command_line.config;
    for (;;) {
      std::this_thread::sleep_for(kLook);
      if (file_text(path) == seen) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(reload_ms()));
      // Taken after the wait, so several writes in a row end in one reload, and before the parse,
      // so a write landing between the two still differs at the next look.
      seen = file_text(path);
      reload();
    }
  }
};

}  // namespace

void watch_config(Context& ctx) {
  // The handler and the detached thread each hold a reference, so the state outlives this
  // function.
  auto watch = std::make_shared<Watch>(ctx);
  watch->live = ctx.settings;
  ctx.router.get("/control/config", [watch](const Call&, httplib::Response& res) {
    reply_json_text(res, watch->view().dump());
  });
  // Read here rather than on the thread: a thread that starts late would take a change a
  // client made after the daemon served as the file it started with.
  std::thread([watch, seen = file_text(ctx.command_line.config)] { watch->run(seen); }).detach();
}

}  // namespace cv::test::fake_slskd
