#pragma once
// The download commands (download, cancel, pause, resume, prioritize, retry) and the
// transfer history commands (list, clear finished, clear failed).

#include <nlohmann/json_fwd.hpp>

#include <any>

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// The `files` of slsk_download: objects {filename, size}, or [filename, size] arrays.
cv::Result<std::any> read_download_requests(const nlohmann::json& value);

void slsk_download(Invocation& inv, AppState& state, Args& args);
void slsk_cancel(Invocation& inv, AppState& state, Args& args);
void slsk_pause(Invocation& inv, AppState& state, Args& args);
void slsk_resume(Invocation& inv, AppState& state, Args& args);
void slsk_prioritize(Invocation& inv, AppState& state, Args& args);
void slsk_retry_all(Invocation& inv, AppState& state, Args& args);

void list_transfers(Invocation& inv, AppState& state, Args& args);
void clear_finished_transfers(Invocation& inv, AppState& state, Args& args);
void slsk_clear_failed(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
