#include "library/library_scan_commands.hpp"

#include "state/command_state.hpp"

#include <sys/stat.h>

#include "state/app_state.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {

void scan_library(Invocation& inv, AppState& state, Args&) {
  // Only read here; the swap in spawn_scan_thread settles a race between two requests.
  if (state.scan_running.load()) return inv.reply.reject_text("a scan is already running");
  if (state.config.lock()->music_folders.empty())
    return inv.reply.reject_text("no music folders configured");
  start_library_scan(inv.app);
  inv.reply.resolve("null");
}

void downloads_scan(Invocation& inv, AppState& state, Args&) {
  const std::filesystem::path dir = state.config.lock()->download_dir;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) spawn_scan_thread(inv.app, {dir});
  inv.reply.resolve("null");
}

}  // namespace corvane
