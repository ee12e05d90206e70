#pragma once
// What starting, leaving and ending a party share: the party id and the notices to the room.

#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "host/app_handle.hpp"

namespace corvane::party {

// 32 lower-case hexadecimal characters from 16 bytes of the system's random source; fails
// when that source does not answer (an id others could guess would let them speak for us).
cv::Result<std::string> new_party_id();

// Drops the room's party from the registry and tells the room "end"; nothing when the room
// has no party.
void end_party(const AppHandle& app, std::string_view room);

void party_end_notice_task(const AppHandle& app, std::string room, std::string party_id);
void party_leave_notice_task(const AppHandle& app, std::string room, std::string party_id,
                             std::string member);
// Starts party_leave_notice_task without waiting for it.
void spawn_party_leave_notice(const AppHandle& app, std::string room, std::string party_id,
                              std::string member);

}  // namespace corvane::party
