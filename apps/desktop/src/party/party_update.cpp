/*
 * Builds the JSON for a room's party and emits it as one event. Both emitters use
 * party_update_json, passing the state for a living party and null for one that has gone.
 */
#include "party/party_update.hpp"

#include <optional>
#include <string>

#include "cv/base/json_writer.hpp"
#include "daemon/daemon_account.hpp"
#include "host/events.hpp"
#include "party/party_json.hpp"
#include "party/party_state.hpp"
#include "state/app_state.hpp"
#include "wire/party_fields.hpp"
#include "wire/record_json.hpp"

namespace corvane::party {

namespace {

// The same field list makes the members here and the JSON below, so the two stay in step.
struct PartyUpdate {
  CV_PARTY_UPDATE_FIELDS(CV_RECORD_MEMBER)
};

}  // namespace

}  // namespace corvane::party

CV_RECORD_JSON(corvane::party::PartyUpdate, CV_PARTY_UPDATE_FIELDS)

namespace corvane::party {

// The state is copied into the record, so the caller's pointer is needed only during the call.
std::string party_update_json(std::string_view room, const PartyState* state) {
  // The event's keys are in byte order at every level, as the page has always had them.
  const PartyUpdate update{std::string(room), state ? std::optional(*state) : std::nullopt};
  cv::json::Writer w;
  wire::write_value<wire::KeyOrder::Bytes>(w, update);
  return w.take();
}

void emit_party_update(const AppHandle& app, std::string_view room, const PartyState& state) {
  app.emit(event::kPartyUpdate, party_update_json(room, &state));
}

void emit_party_gone(const AppHandle& app, std::string_view room) {
  app.emit(event::kPartyUpdate, party_update_json(room, nullptr));
}

std::string my_party_username(AppState& state) {
  return daemon::daemon_account(state).value_or("");
}

}  // namespace corvane::party
