#pragma once
// The parameters of one Last.fm request.

#include <map>
#include <string>

namespace corvane::lastfm {

// Parameter name -> value, ordered by the names' bytes (std::string compares them unsigned).
using LastfmParams = std::map<std::string, std::string>;

}  // namespace corvane::lastfm
