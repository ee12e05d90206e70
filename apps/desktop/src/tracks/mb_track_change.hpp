#pragma once
// A tag change MusicBrainz proposes for one track: made by the album match, applied by the
// tag writer.

#include <cstdint>
#include <string>

namespace corvane {

struct MbTrackChange {
  std::int64_t track_id = 0;
  std::string local_title;
  std::string suggested_title;
  std::string local_artist;
  std::string suggested_artist;
};

}  // namespace corvane
