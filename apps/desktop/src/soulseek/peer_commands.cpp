#include "soulseek/peer_commands.hpp"

#include "commands/replies.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/search_history.hpp"
#include "soulseek/peers.hpp"
#include "state/command_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

namespace corvane::slsk {

namespace {

struct PeerStatus {
  CV_PEER_STATUS_FIELDS(CV_RECORD_MEMBER)
};

}  // namespace

}  // namespace corvane::slsk

CV_RECORD_JSON(corvane::slsk::PeerStatus, CV_PEER_STATUS_FIELDS)
CV_RECORD_JSON(cv::core::db::PeerDownloads, CV_PEER_DOWNLOADS_FIELDS)

namespace corvane {

namespace slsk {

std::string peer_statuses_json(AppState& state, const std::vector<std::string>& usernames,
                               std::uint64_t now_ms) {
  std::vector<PeerStatus> statuses;
  statuses.reserve(usernames.size());
  {
    auto seen = state.peer_last_seen.lock();
    for (const std::string& name : usernames) {
      auto it = seen->find(name);
      const std::uint64_t last = it == seen->end() ? 0 : it->second;
      // A time later than now (the clock was set back) counts as just seen.
      const std::uint64_t elapsed = now_ms > last ? now_ms - last : 0;
      statuses.push_back(
          {last == 0 ? std::nullopt : std::optional(elapsed), elapsed < kPeerOnlineWindowMs, name});
    }
  }
  cv::json::Writer w;
  wire::write_value(w, statuses);
  return w.take();
}

}  // namespace slsk

void slsk_known_peers(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, cv::core::db::peer_download_counts),
               wire::write_record<cv::core::db::PeerDownloads>);
}

void slsk_peer_statuses(Invocation& inv, AppState& state, Args& args) {
  inv.reply.resolve(slsk::peer_statuses_json(state, args.text_list("usernames"),
                                             static_cast<std::uint64_t>(state.clock.unix_ms())));
}

}  // namespace corvane
