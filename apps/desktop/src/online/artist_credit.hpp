#pragma once
// One artist text from a MusicBrainz artist credit.

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace corvane {

// The credited names of value's "artist-credit" array joined in order, each element's
// "name" (or, only without that key, its artist's "name"); empty when none. Never fails.
std::string join_artist_credit(const nlohmann::json& value);

}  // namespace corvane
