#include "party/party_position.hpp"

#include <utility>

#include "party/party_send.hpp"

namespace corvane::party {

void party_position_task(const AppHandle& app, std::string room, std::string party_id,
                         double position_secs) {
  party_send(app, room, message::Position{std::move(party_id), position_secs});
}

}  // namespace corvane::party
