#include "party/party_position.hpp"

#include "cv/base/log.hpp"

namespace corvane::party {

// The party protocol's sender arrives with the parties; until then the position is only noted.
void party_position_task(const AppHandle&, std::string room, std::string party_id,
                         double position_secs) {
  cv::log::debug("corvane_lib::party", "position {} for party {} in {} (not sent yet)",
                 position_secs, party_id, room);
}

}  // namespace corvane::party
