#pragma once
// Private conversations as the daemon keeps them.

#include <vector>

#include "commands/call.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/answer_json.hpp"
#include "wire/daemon_documents.hpp"

namespace corvane {

using ConversationList = wire::Received<std::vector<wire::Conversation>>;

// Runs as a task: the daemon's conversation list, as received.
void slsk_list_conversations(Call<ConversationList>& call, AppState& state);

}  // namespace corvane
