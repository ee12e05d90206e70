#pragma once
// A scan's progress and summary, and a file's tags, as the page receives them.

#include "cv/base/json_writer.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/scanner.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

void write_scan_progress_json(cv::json::Writer& w, const cv::core::library::ScanProgress& p);
void write_scan_summary_json(cv::json::Writer& w, const cv::core::library::ScanSummary& s);
// Field names as keys: path, then the list's fields in column order with the picture where a
// row has art_path (`art` as an array of byte values, then art_mime).
void write_file_tags_json(cv::json::Writer& w, const cv::core::library::FileTags& tags);

}  // namespace corvane::wire

// A file's tags as the tag editor's answer (wire/answer_json.hpp).
template <>
struct corvane::wire::JsonWriter<cv::core::library::FileTags> {
  static void write(cv::json::Writer& w, const cv::core::library::FileTags& tags) {
    write_file_tags_json(w, tags);
  }
};
