#pragma once
// The party's writers, made from its lists (wire/party_fields.hpp): the page's records and
// the queue entries of the lines parties send each other.

#include "party/party_state.hpp"
#include "wire/party_fields.hpp"
#include "wire/record_json.hpp"

// The lists name the party's types as the party's code does.
namespace corvane::wire {
using party::PartyState;
using party::PartyTrack;
}  // namespace corvane::wire

CV_RECORD_JSON(corvane::party::PartyTrack, CV_PARTY_TRACK_FIELDS)
CV_RECORD_JSON(corvane::party::PartyState, CV_PARTY_STATE_FIELDS)
