#include "soulseek/transfer_poll_state.hpp"

#include "state/held_value.hpp"

// AppState holds the poller's state by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::slsk::TransferPollState);
