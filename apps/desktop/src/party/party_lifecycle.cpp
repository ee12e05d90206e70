/*
 * Makes party ids and takes a room's party down. end_party changes the registry first, under its
 * lock, and only then starts a task that tells the room, so sending never holds the registry. The
 * notice tasks build the End or Leave message and pass it to party_send.
 */
#include "party/party_lifecycle.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cv/base/runtime.hpp"
#include "party/party_registry.hpp"
#include "party/party_send.hpp"
#include "party/party_state.hpp"
#include "state/app_state.hpp"

namespace corvane::party {

cv::Result<std::string> new_party_id() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // The call may deliver fewer bytes than asked, so each round continues at `got`; a signal
    // interruption retries without losing what has arrived.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cv::fail(cv::Error(std::strerror(errno))
                          .with_context("the system's random source gave no party id"));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first: byte 0xa7 gives "a" then "7", and 0x05 keeps its leading zero as "05".
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0x0f]);
  }
  return id;
}

void end_party(const AppHandle& app, std::string_view room) {
  auto state = app_state(app);
  if (!state) return;
  std::string party_id;
  {
    auto registry = state->parties.lock();
    auto entry = registry->rooms.find(std::string(room));
    if (entry == registry->rooms.end()) return;
    // The record is moved out before the erase destroys it, because the id is still needed below.
    RoomParty ended = std::move(entry->second);
    registry->rooms.erase(entry);
    remove_party_state(*registry, ended.party_id);
    // Dropping a pending join keeps it from making a later party in this room followed.
    registry->joining_rooms.erase(std::string(room));
    // A guest that ends its copy has left the party: the host's lines would bring it back.
    if (!ended.hosting) remember_left_party(*registry, ended.party_id, std::string(room));
    party_id = std::move(ended.party_id);
  }
  // The task can outlive this call, so it owns its strings; `room` is only a view of the caller's
  // text.
  app.runtime().spawn([app, room = std::string(room), party_id = std::move(party_id)]() mutable {
    party_end_notice_task(app, std::move(room), std::move(party_id));
  });
}

void party_end_notice_task(const AppHandle& app, std::string room, std::string party_id) {
  party_send(app, room, message::End{std::move(party_id)});
}

void party_leave_notice_task(const AppHandle& app, std::string room, std::string party_id,
                             std::string member) {
  party_send(app, room, message::Leave{std::move(party_id), std::move(member)});
}

void spawn_party_leave_notice(const AppHandle& app, std::string room, std::string party_id,
                              std::string member) {
  app.runtime().spawn([app, room = std::move(room), party_id = std::move(party_id),
                       member = std::move(member)]() mutable {
    party_leave_notice_task(app, std::move(room), std::move(party_id), std::move(member));
  });
}

}  // namespace corvane::party
