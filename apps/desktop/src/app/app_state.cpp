/*
 * Builds the application's shared state: the settings, library connection and player are moved in
 * from the caller, and the other members listed here start as default-constructed values on the
 * heap.
 */
#include "state/app_state.hpp"

#include "daemon/seen_events.hpp"
#include "daemon/sidecar.hpp"
#include "organize/organize_change.hpp"
#include "party/party_state.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/search_slots.hpp"
#include "soulseek/transfer_poll_state.hpp"

namespace corvane {

namespace {

template <class T>
Held<T> make_held() {
  return Held<T>(std::make_unique<T>());
}

}  // namespace

AppState::AppState(cv::core::config::AppConfig config, cv::core::db::LibraryConnection library,
                   cv::player::Controller player)
    : config(std::move(config)),
      library(std::move(library)),
      player(std::move(player)),
      sidecar(make_held<Locked<std::optional<slsk::Sidecar>>>()),
      daemon_starts(make_held<slsk::DaemonStarts>()),
      parties(make_held<Locked<party::PartyRegistry>>()),
      organize_journal(make_held<Locked<organize::OrganizeUndo>>()),
      chat_events(make_held<Locked<chat::ChatEventFeed>>()),
      transfer_poll(make_held<slsk::TransferPollState>()),
      search_slots(make_held<slsk::SearchSlots>()) {}

// Defined here, where the headers of the held types are included, so that destroying them sees
// complete types.
AppState::~AppState() = default;

}  // namespace corvane
