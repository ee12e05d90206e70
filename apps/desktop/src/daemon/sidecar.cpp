#include "daemon/sidecar.hpp"

#include <optional>

#include "host/locked.hpp"
#include "state/held_value.hpp"

// AppState holds the daemon's record by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::Locked<std::optional<corvane::slsk::Sidecar>>);
