// The scan's progress and summary as the page reads them.
#include "cv/base/json_writer.hpp"
#include "cv/core/library/scanner.hpp"

namespace cv::core::library {

std::string_view phase_name(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::Collecting:
      return "collecting";
    case ScanPhase::Scanning:
      return "scanning";
    case ScanPhase::Cleanup:
      return "cleanup";
    case ScanPhase::Done:
      return "done";
  }
  return "done";
}

// Writes one complete object into the caller's writer, with the phase as its lower-case name and
// the counters as they stand in p. Unlike the summary, it has no unchanged or removed count.
void write_scan_progress_json(json::Writer& w, const ScanProgress& p) {
  w.begin_object();
  w.field("phase", phase_name(p.phase));
  w.field("processed", p.processed);
  w.field("total", p.total);
  w.field("added", p.added);
  w.field("updated", p.updated);
  w.field("errors", p.errors);
  w.end_object();
}

// Only the counts go out: the folders that clean_up lists in missing_folders are not written, so a
// reader of this object cannot tell that a folder was absent.
void write_scan_summary_json(json::Writer& w, const ScanSummary& s) {
  w.begin_object();
  w.field("added", s.added);
  w.field("updated", s.updated);
  w.field("unchanged", s.unchanged);
  w.field("removed", s.removed);
  w.field("errors", s.errors);
  w.field("total", s.total);
  w.end_object();
}

}  // namespace cv::core::library
