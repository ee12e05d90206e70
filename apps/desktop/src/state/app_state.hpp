#pragma once
// The one shared state object ("corvane_lib::AppState"), registered with the shell by the
// set-up hook. Every member but the scan flag has its own lock; where two are held together
// the order is player, then Last.fm; player, then now_playing; player, then parties; player,
// then config; Last.fm, then config; library, then config. The event poller's pass lock and
// the transfer poller's listing lock, then its poll lock, are taken before any other; the
// wait hooks and remembered warnings are held alone. A listener list's own lock comes after every
// other: it is held only to add a listener or take the list, never while one runs (a listener runs
// under the locks its announcer documents). A lock left broken by a failed thread is fatal.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/library/watcher.hpp"
#include "cv/player/controller.hpp"
#include "cv/player/queue_item.hpp"
#include "cv/slsk/client/searches.hpp"
#include "host/app_handle.hpp"
#include "host/locked.hpp"
#include "state/clock.hpp"
#include "state/held.hpp"
#include "state/listeners.hpp"
#include "state/timed_wait.hpp"

// The subsystems' own state, held here by name alone (see state/held.hpp).
namespace corvane::chat {
struct ChatEventFeed;
}
namespace corvane::lastfm {
struct LastfmSession;
}
namespace corvane::organize {
struct OrganizeUndo;
}
namespace corvane::party {
struct PartyRegistry;
}
namespace corvane::slsk {
struct DaemonStarts;
class SearchSlots;
struct Sidecar;
struct TransferPollState;
}  // namespace corvane::slsk

namespace corvane {

inline constexpr const char* kAppStateTypeName = "corvane_lib::AppState";

// Search key -> the shared cancel flag of a running search.
using SearchCancelFlags = std::map<std::string, std::shared_ptr<std::atomic<bool>>>;

struct AppState {
  // Defined by the wiring, which makes the subsystems' members.
  AppState(cv::core::config::AppConfig config, cv::core::db::LibraryConnection library,
           cv::player::Controller player);
  ~AppState();

  Locked<cv::core::config::AppConfig> config;
  Locked<cv::core::db::LibraryConnection> library;
  Locked<cv::player::Controller> player;
  // The entry of the last track change; never cleared.
  Locked<std::optional<cv::player::QueueItem>> now_playing;
  // The running music-folder watcher, or none.
  Locked<std::optional<cv::core::library::FolderWatcher>> watcher;
  Held<Locked<std::optional<slsk::Sidecar>>> sidecar;
  Held<slsk::DaemonStarts> daemon_starts;
  // The signed-in Last.fm session, or none.
  Held<Locked<std::optional<lastfm::LastfmSession>>> lastfm_session;
  Held<Locked<party::PartyRegistry>> parties;
  // Room -> time of the last automatic now-playing post there, ms since the epoch.
  Locked<std::map<std::string, std::uint64_t>> room_share_times;
  Held<Locked<organize::OrganizeUndo>> organize_journal;
  // The download folder last warned of holding a music folder: warned once, not every run.
  Locked<std::optional<std::filesystem::path>> organize_music_warned;
  Locked<SearchCancelFlags> running_searches;
  // Soulseek user -> time last seen, ms since the epoch.
  Locked<std::map<std::string, std::uint64_t>> peer_last_seen;
  // The daemon events already handled, kept across daemon starts.
  Held<Locked<chat::ChatEventFeed>> chat_events;
  // Held across one pass of the chat event poller.
  std::mutex chat_event_pass;
  std::atomic<bool> scan_running{false};
  Clock clock;
  // Filled by app/ (the wiring) before anything announces.
  Listeners listeners;
  Held<slsk::TransferPollState> transfer_poll;
  // How the wishlist loop waits between its steps; empty for the runtime's timer.
  Locked<TimedWait> wishlist_wait;
  // How the health watchdog waits out each 1.5 s before its tick; empty for the runtime's
  // timer. Tests hold the ticks and step them.
  Locked<TimedWait> watchdog_wait;
  // How long searches (the command's and the wishlist's) run before they are stopped, and
  // how often they poll; tests shorten them.
  Locked<cv::slsk::SearchTiming> search_timing;
  // The daemon's places for searches, the user's before the wishlist's.
  Held<slsk::SearchSlots> search_slots;
};

// The registered state, or null before the set-up hook has registered it.
inline std::shared_ptr<AppState> app_state(const AppHandle& app) {
  return app.try_state<AppState>();
}

}  // namespace corvane
