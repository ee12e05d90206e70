#include "chat/conversation_commands.hpp"

#include <memory>
#include <utility>

#include "chat/received_document.hpp"
#include "cv/base/runtime.hpp"
#include "cv/slsk/client/conversations.hpp"
#include "daemon/daemon_client.hpp"
#include "state/command_state.hpp"

namespace corvane {

void slsk_list_conversations(Call<ConversationList>& call, AppState& state) {
  // The request waits for the daemon, so it leaves the command thread.
  auto task = std::make_shared<Call<ConversationList>>(std::move(call));
  // The call's app handle keeps the state alive while the task holds the call.
  task->app().runtime().spawn([task, held = &state] {
    task->answer([&]() -> cv::Result<ConversationList> {
      auto client = daemon::slsk_client_or_err(*held);
      if (!client) return std::unexpected(std::move(client.error()));
      return chat::received_document<ConversationList>(cv::slsk::slskd_list_conversations(*client));
    }());
  });
}

}  // namespace corvane
