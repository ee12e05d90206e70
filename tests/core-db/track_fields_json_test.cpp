// The track field list is what the JSON writer sends; the page's Track type is written from it.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "cv/base/json.hpp"
#include "cv/core/db/tracks.hpp"
#include "wire/library_json.hpp"

namespace cv::core::db {
namespace {

using namespace corvane::wire;

// The exposed list is what write_track_json really sends: every key, in its order, null
// exactly where the field is optional and empty.
TEST(TrackFields, ListIsWhatTheJsonWriterSends) {
  Track empty;
  Track filled;
  auto fill = [](auto& field) {
    if constexpr (detail::kIsOptional<std::remove_cvref_t<decltype(field)>>) field.emplace();
  };
#define CV_FILL_OPTIONAL(name, type, in_new_track, in_file_tags) fill(filled.name);
  CV_TRACK_FIELDS(CV_FILL_OPTIONAL)
#undef CV_FILL_OPTIONAL
  for (const Track* t : {&empty, &filled}) {
    const bool all_set = t == &filled;
    json::Writer w;
    write_track_json(w, *t);
    auto parsed = json::parse_strict(w.str());
    ASSERT_TRUE(parsed) << parsed.error().chain();
    ASSERT_TRUE(parsed->is_object());
    EXPECT_EQ(parsed->size(), kTrackFields.size());
    size_t last_at = 0;
    for (const TrackField& f : kTrackFields) {
      const std::string key(f.name);
      ASSERT_TRUE(parsed->contains(key)) << key;
      EXPECT_EQ((*parsed)[key].is_null(), f.nullable && !all_set) << key;
      const size_t at = w.str().find("\"" + key + "\":");
      EXPECT_GT(at, last_at) << key << " out of column order";
      last_at = at;
    }
  }
}

}  // namespace
}  // namespace cv::core::db
