#include "tags/rename_reimport.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cv/base/log.hpp"
#include "cv/core/library/import.hpp"
#include "state/app_state.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {

namespace fs = std::filesystem;
namespace lib = cv::core::library;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

struct Running {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

// Never destroyed: a thread may still be leaving it while the program's statics go.
Running& running() {
  static Running* r = new Running;
  return *r;
}

struct Job {
  AppHandle app;
  fs::path path;
  fs::path art_dir;
};

void rescan_after_rename(const Job& job) {
  auto state = app_state(job.app);
  if (!state) return;
  auto conn = state->library.lock();
  lib::ImportContext ctx{*conn, job.art_dir};
  // Read even when it looks unchanged: the title was just written into it.
  (void)lib::import_file(ctx, job.path, lib::ImportRead::Always);
}

void ended() {
  Running& r = running();
  std::lock_guard lock(r.mutex);
  --r.count;
  r.ended.notify_all();
}

}  // namespace

void start_rescan_after_rename(const AppHandle& app, fs::path path) {
  auto job = std::make_unique<Job>(
      Job{clone_app_handle(app), std::move(path), app_data_dir() / "artwork"});
  {
    std::lock_guard lock(running().mutex);
    ++running().count;
  }
  try {
    std::thread([job = std::move(job)]() mutable {
      {
        // Everything the job holds, the application's state perhaps last of all, is let go
        // before the count says it has ended.
        const std::unique_ptr<Job> owned = std::move(job);
        rescan_after_rename(*owned);
      }
      ended();
    }).detach();
  } catch (const std::system_error& e) {
    ended();
    cv::log::warn(kTarget, "starting the re-import thread: {}", e.what());
  }
}

void wait_for_rename_reimports() {
  Running& r = running();
  std::unique_lock lock(r.mutex);
  r.ended.wait(lock, [&] { return r.count == 0; });
}

}  // namespace corvane
