#pragma once
// The daemon watches slskd.yml while it runs and takes what it can of a change at once:
// speed limits and the description apply, a changed share list waits for a share scan
// (PUT /api/v0/shares), a changed user name or password only marks a reconnect pending
// (login.hpp), and the download and incomplete folders count from the next download. What
// only a start reads (everything under web, the slot counts; the two folders are marked so
// too) marks a restart pending. A changed file that the daemon would refuse to start with is
// not applied at all; the reason goes to standard output.
//
// FAKE_SLSKD_CONFIG_RELOAD_MS  how long after a change the file is read (150): the daemon
//                              reads it a moment later, not at the write
// FAKE_SLSKD_LOG gets one {"kind": "config-reload", "applied": [...], "pending_restart":
// [...], "refused": text or null} line per change read.
//
// GET /control/config  {"reloads": n, "logged_in", "username", "description",
//                       "upload_speed_limit", "download_speed_limit" (texts, "" when not
//                       set), "downloads", "incomplete", "pending_restart": [dotted keys],
//                       "refused": text or null}

#include "areas.hpp"

namespace cv::test::fake_slskd {

void watch_config(Context& ctx);

}  // namespace cv::test::fake_slskd
