#pragma once
// What one subsystem announces and others act on. The announcing subsystem knows only the
// list; app/ (the wiring) adds the listeners, once, before anything announces.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cv/core/config/app_config.hpp"
#include "cv/player/queue_item.hpp"
#include "host/app_handle.hpp"

namespace corvane {

struct AppState;

// Listeners called in the order they were added, on the announcing thread. The list's lock
// is held only to add or to take the current list, never while a listener runs.
template <class... Args>
class ListenerList {
 public:
  using Listener = std::function<void(Args...)>;

  void add(Listener listener) {
    std::lock_guard lock(mutex_);
    auto grown = std::make_shared<std::vector<Listener>>(*listeners_);
    grown->push_back(std::move(listener));
    listeners_ = std::move(grown);
  }

  void announce(Args... args) const {
    std::shared_ptr<const std::vector<Listener>> current;
    {
      std::lock_guard lock(mutex_);
      current = listeners_;
    }
    for (const Listener& listener : *current) listener(args...);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Listener>> listeners_ =
      std::make_shared<const std::vector<Listener>>();
};

// A line said in a room, as the daemon's event feed gives it (our own echoes included).
struct RoomLine {
  std::string room;
  std::string username;
  std::string message;
};

struct Listeners {
  // The player took up a new entry; on the player-event thread, no lock held, before the
  // play is counted and "player://event" is emitted.
  ListenerList<const AppHandle&, AppState&, const cv::player::QueueItem&> track_changed;
  // The queue played to its end; on the player-event thread, no lock held, before
  // "player://event" is emitted.
  ListenerList<const AppHandle&> queue_ended;
  // Every tick of the player-event thread, position and duration in seconds, with the player
  // lock held: a listener takes only locks that come after the player's.
  ListenerList<const AppHandle&, AppState&, double, double> player_position;
  // A daemon start recorded its daemon (generation `start_generation`), after its watchdog
  // started; with the settings it was started with. No lock held.
  ListenerList<const AppHandle&, std::uint64_t, const cv::core::config::AppConfig&> daemon_started;
  // The daemon was stopped and "slsk://status" said so. No lock held.
  ListenerList<const AppHandle&> daemon_stopped;
  // Each new room line of the event feed, oldest first, before chat stores it; on the
  // poller's thread with the feed's pass lock held.
  ListenerList<const AppHandle&, const RoomLine&> room_line;
  // A transfer poll saw downloads newly complete. No lock held.
  ListenerList<const AppHandle&> downloads_completed;
  // The same, when automatic organising is switched on; told after downloads_completed.
  ListenerList<const AppHandle&> downloads_to_organize;
  // A track's file moved from the first path to the second and its row followed (a rename,
  // an organise, its undo, a move out of the downloads inbox). No lock held.
  ListenerList<AppState&, std::int64_t, const std::string&, const std::string&> track_file_moved;
};

}  // namespace corvane
