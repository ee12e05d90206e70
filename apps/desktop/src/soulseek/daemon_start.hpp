#pragma once
// Bringing up the daemon: every start (connect, settings change, update, watchdog restart)
// goes through slskd_ensure_running, one at a time.

#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "soulseek/daemon_status.hpp"

namespace corvane::slsk {

// Stops the recorded daemon, checks the credentials, ends orphaned daemons of this
// installation, installs the daemon when needed, writes slskd.yml with new ports and secrets,
// starts the process and waits until it is healthy, records it, starts its background tasks
// and tells the started listeners, then emits the full status, which it gives. Fails with a
// chain of texts, outermost first.
cv::Result<SlskStatus> slskd_ensure_running(const AppHandle& app);

}  // namespace corvane::slsk
