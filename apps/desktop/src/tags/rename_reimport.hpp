#pragma once
// The re-import of a track's file after a rename, on a thread of its own that the command
// does not wait for; the exit path waits for the running ones, so that none is still using
// the library, or ending the application's state, while the program ends.

#include <filesystem>

#include "host/app_handle.hpp"

namespace corvane {

// Starts the re-import of the file at `path` (a failure to start is logged).
void start_rescan_after_rename(const AppHandle& app, std::filesystem::path path);

// Blocks until every re-import started so far has ended.
void wait_for_rename_reimports();

}  // namespace corvane
