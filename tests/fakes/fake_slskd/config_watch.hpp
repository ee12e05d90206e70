#pragma once
// The daemon watches slskd.yml while it runs and takes what it can of a change at once:
// speed limits and the description apply, a changed share list waits for a share scan
// (PUT /api/v0/shares), a changed user name or password logs out and in again. What only a
// start reads (everything under web, the download and incomplete folders, the slot counts)
// waits for the next start. A changed file that the daemon would refuse to start with is
// not applied at all; the reason goes to standard output.
//
// FAKE_SLSKD_CONFIG_RELOAD_MS  how long after a change the file is read (150): the daemon
//                              reads it a moment later, not at the write
// FAKE_SLSKD_LOG gets one {"kind": "config-reload", "applied": [...], "pending_restart":
// [...], "refused": text or null} line per change read, and {"kind": "logout"} /
// {"kind": "login", "username"} around a reconnect.
//
// GET /control/config  {"reloads": n, "logged_in", "username", "description",
//                       "upload_speed_limit", "download_speed_limit" (texts, "" when not
//                       set), "pending_restart": [dotted keys], "refused": text or null}

#include <functional>

#include "areas.hpp"

namespace cv::test::fake_slskd {

// A changed user name or password: `logout` is run, then `login` when the new account is one
// the daemon logs in with (as at the first login, the login hooks run).
void watch_config(Context& ctx, std::function<void()> logout, std::function<void()> login);

}  // namespace cv::test::fake_slskd
