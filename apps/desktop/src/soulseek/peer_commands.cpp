#include "soulseek/peer_commands.hpp"

#include "commands/replies.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/search_history.hpp"
#include "soulseek/peers.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace slsk {

std::string peer_statuses_json(AppState& state, const std::vector<std::string>& usernames,
                               std::uint64_t now_ms) {
  cv::json::Writer w;
  w.begin_array();
  {
    auto seen = state.peer_last_seen.lock();
    for (const std::string& name : usernames) {
      auto it = seen->find(name);
      const std::uint64_t last = it == seen->end() ? 0 : it->second;
      // A time later than now (the clock was set back) counts as just seen.
      const std::uint64_t elapsed = now_ms > last ? now_ms - last : 0;
      w.begin_object();
      w.key("last_seen_ms");
      if (last == 0)
        w.null();
      else
        w.value(elapsed);
      w.field("online", elapsed < kPeerOnlineWindowMs);
      w.field("username", name);
      w.end_object();
    }
  }
  w.end_array();
  return w.take();
}

}  // namespace slsk

namespace {

void write_peer_downloads(cv::json::Writer& w, const cv::core::db::PeerDownloads& p) {
  w.begin_object();
  w.field("downloads", p.downloads);
  w.field("username", p.username);
  w.end_object();
}

}  // namespace

void slsk_known_peers(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, cv::core::db::peer_download_counts),
               write_peer_downloads);
}

void slsk_peer_statuses(Invocation& inv, AppState& state, Args& args) {
  inv.reply.resolve(slsk::peer_statuses_json(state, args.text_list("usernames"),
                                             static_cast<std::uint64_t>(state.clock.unix_ms())));
}

}  // namespace corvane
