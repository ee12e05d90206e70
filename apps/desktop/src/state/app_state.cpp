/*
 * Builds the one shared state from a config, library and player that are already open; the members
 * not listed here start from their own defaults.
 */
#include "state/app_state.hpp"

namespace corvane {

// The held members come from their subsystems' makers (state/held.hpp).
AppState::AppState(cv::core::config::AppConfig config, cv::core::db::LibraryConnection library,
                   cv::player::Controller player)
    : config(std::move(config)),
      library(std::move(library)),
      player(std::move(player)),
      sidecar(make_held<Locked<std::optional<slsk::Sidecar>>>()),
      daemon_starts(make_held<slsk::DaemonStarts>()),
      lastfm_session(make_held<Locked<std::optional<lastfm::LastfmSession>>>()),
      parties(make_held<Locked<party::PartyRegistry>>()),
      organize_journal(make_held<Locked<organize::OrganizeUndo>>()),
      chat_events(make_held<Locked<chat::ChatEventFeed>>()),
      transfer_poll(make_held<slsk::TransferPollState>()),
      search_slots(make_held<slsk::SearchSlots>()) {}

// Each held member is freed by the drop function stored with it, so its type can stay incomplete
// here.
AppState::~AppState() = default;

}  // namespace corvane
