// The scan phases' own names (the page's writers use them too).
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

}  // namespace cv::core::library
