#pragma once
// The downloads inbox: the library tracks whose files lie in the download folder.

#include <filesystem>

#include "commands/args.hpp"
#include "cv/base/error.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::organize {

// Moves the file to the desktop trash (XDG trash); fails with the trash's own text.
cv::Status trash_file(const std::filesystem::path& path);

}  // namespace corvane::organize

namespace corvane {

void downloads_list(Invocation& inv, AppState& state, Args& args);
void downloads_move(Invocation& inv, AppState& state, Args& args);
void downloads_trash(Invocation& inv, AppState& state, Args& args);
void downloads_delete(Invocation& inv, AppState& state, Args& args);
void downloads_cleanup(Invocation& inv, AppState& state, Args& args);
void downloads_clear_moved(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
