#pragma once
// What the party tests share: lines as other apps send them, a printable picture of the
// registry (so "nothing changed" is one comparison), and the "party://update" payloads.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "party/party_lines.hpp"
#include "party/party_message.hpp"
#include "party/party_registry.hpp"
#include "party/party_state.hpp"
#include "party/party_update.hpp"
#include "state/app_state.hpp"

namespace corvane::party_test {

using party::PartyState;
using party::PartyTrack;

inline PartyTrack entry(std::string title, std::string artist, std::int64_t track_id = 0,
                        double duration = 60.0) {
  return {std::move(title), std::move(artist), "", duration, track_id};
}

// Everything the registry holds, the internal marks included.
inline std::string registry_picture(AppState& state) {
  auto r = state.parties.lock();
  std::string out;
  for (const auto& [room, e] : r->rooms)
    out += "room " + room + "=" + e.party_id + (e.hosting ? " hosting" : "") + "\n";
  for (const auto& [id, p] : r->parties)
    out += "party " + party::party_update_json(id, &p) + (p.following ? " following" : "") + "\n";
  for (const auto& room : r->joining_rooms) out += "joining " + room + "\n";
  for (const auto& [id, room] : r->left) out += "left " + id + "@" + room + "\n";
  return out;
}

inline void deliver(const AppHandle& app, std::string_view room, std::string_view sender,
                    const party::PartyMessage& m) {
  party::handle_party_message(app, room, sender, party::party_line(m));
}

inline PartyState guest_state(std::string id, std::string host) {
  PartyState s;
  s.id = std::move(id);
  s.host = std::move(host);
  return s;
}

}  // namespace corvane::party_test
