/*
 * Writes a library scan's progress and summary, and one file's tags, as JSON. The two scan records
 * go through write_value and their field lists, with the phase sent as text. The tags object is
 * put together here from the track field list, since a file's picture takes the place of a row's
 * art_path.
 */
#include "wire/scan_json.hpp"

#include <cstdint>
#include <string_view>

#include "cv/core/library/audio_files.hpp"
#include "wire/page_records.hpp"
#include "wire/record_json.hpp"

template <>
struct corvane::wire::EnumText<cv::core::library::ScanPhase> {
  static std::string_view text(cv::core::library::ScanPhase phase) {
    return cv::core::library::phase_name(phase);
  }
};
CV_RECORD_JSON(cv::core::library::ScanProgress, CV_SCAN_PROGRESS_FIELDS)
CV_RECORD_JSON(cv::core::library::ScanSummary, CV_SCAN_SUMMARY_FIELDS)

namespace corvane::wire {

namespace lib = cv::core::library;

void write_scan_progress_json(cv::json::Writer& w, const lib::ScanProgress& p) {
  write_value(w, p);
}

void write_scan_summary_json(cv::json::Writer& w, const lib::ScanSummary& s) {
  write_value(w, s);
}

void write_file_tags_json(cv::json::Writer& w, const lib::FileTags& t) {
  // One list field becomes two keys: bytes 255 and 0 give [255,0], no picture gives null, and
  // art_mime follows in both cases.
  auto write_picture = [&] {
    w.key("art");
    if (t.art) {
      w.begin_array();
      for (std::uint8_t b : *t.art) w.value(static_cast<unsigned>(b));
      w.end_array();
    } else {
      w.null();
    }
    w.field("art_mime", t.art_mime);
  };
  w.begin_object();
  // Written by hand ahead of the list, whose order sets the rest.
  w.field("path", lib::path_text(t.path));
  // A file has the picture itself where a row has the path of its cached copy.
  // clang-format off
#define CV_WRITE_FILE_TAGS_FIELD(name, type, in_new_track, in_file_tags) \
  CV_TRACK_IF_##in_file_tags(w.field(#name, t.name);)                     \
  if constexpr (std::string_view(#name) == "art_path") write_picture();
  // clang-format on
  CV_TRACK_RECORD_FIELDS(CV_WRITE_FILE_TAGS_FIELD)
#undef CV_WRITE_FILE_TAGS_FIELD
  w.end_object();
}

}  // namespace corvane::wire
