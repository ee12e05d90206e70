/*
 * Collects the outcomes of one store step in slices of kProgressEvery files and holds them back
 * until report adds them to the summary. When the transaction is rolled back, lost must run before
 * report, as it turns the pending outcomes into errors.
 */
#include "scan_progress.hpp"

#include <algorithm>

#include "cv/base/log.hpp"
#include "cv/core/library/audio_files.hpp"

namespace cv::core::library::scan {

StepCounts::StepCounts(std::span<const std::filesystem::path> files, std::size_t begin,
                       std::size_t end)
    : files_(files),
      begin_(begin),
      end_(end),
      steps_((end - begin + kProgressEvery - 1) / kProgressEvery) {}

// begin_ stays put, so the counts already taken keep their slices; 60 files make 3 slices, the
// last holding 10.
void StepCounts::extend(std::size_t end) {
  end_ = end;
  steps_.resize((end_ - begin_ + kProgressEvery - 1) / kProgressEvery);
}

void StepCounts::failed(std::size_t i, std::string_view error) {
  ++of(i).errors;
  log::warn(kScannerLogTarget, "scan failed for file path={} error={}", path_text(files_[i]),
            error);
}

void StepCounts::account(std::vector<Writer::Done> done) {
  for (const auto& [i, outcome] : done) {
    Step& step = of(i);
    if (!outcome) {
      failed(i, outcome.error().outermost());
    } else if (*outcome == ImportOutcome::Added) {
      ++step.pending.added;
    } else if (*outcome == ImportOutcome::Updated) {
      ++step.pending.updated;
    } else {
      ++step.pending.unchanged;
    }
  }
}

void StepCounts::lost(std::span<const std::size_t> waiting, const Error& why) {
  std::uint64_t n = waiting.size();
  for (std::size_t i : waiting) ++of(i).errors;
  for (auto& st : steps_) n += st.pending.files();
  log::error(kScannerLogTarget, "scan writes of {} files were rolled back: {}", n, why.chain());
  for (auto& st : steps_) {
    st.errors += st.pending.files();
    st.pending = {};
  }
}

// Adds without clearing, so it is meant to run once per store step. For items 100 to 160 progress
// hears 125, 150 and 160.
void StepCounts::report(ScanSummary& s,
                        const std::function<void(std::uint64_t processed)>& progress) {
  for (std::size_t k = 0; k < steps_.size(); ++k) {
    steps_[k].pending.add_to(s);
    s.errors += steps_[k].errors;
    progress(std::min(end_, begin_ + (k + 1) * kProgressEvery));
  }
}

}  // namespace cv::core::library::scan
