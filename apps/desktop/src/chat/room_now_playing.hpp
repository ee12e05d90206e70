#pragma once
// Posting the now-playing line to the rooms that share it automatically.

#include <string>
#include <vector>

#include "host/app_handle.hpp"

namespace corvane::slsk {

// Starts the posts as a task and returns at once; nothing is posted while Soulseek is not
// running. Reports nothing back.
void room_now_playing_task(const AppHandle& app, std::vector<std::string> rooms, std::string text);

}  // namespace corvane::slsk
