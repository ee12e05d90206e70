#pragma once
// The room fixture with what the chat-line tests read: the "chat://message" payloads, the
// stored rows, and the daemon's event feed to fill.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/sqlite.hpp"
#include "daemon/seen_events.hpp"
#include "slsk_room_fixture.hpp"

namespace corvane::chat_fixture {

using namespace std::chrono_literals;
using cv::core::db::ChatMessage;
using room_fixture::eventually;
using room_fixture::Json;

class ChatLines : public room_fixture::RoomDaemon {
 protected:
  // A pass every few milliseconds instead of every 2 s.
  ChatLines() { state_->chat_events.lock()->poll_period = 20ms; }

  std::vector<std::string> lines() { return events("chat://message"); }
  // The lines as records, to read one field.
  std::vector<Json> line_values() {
    std::vector<Json> out;
    for (const std::string& line : lines()) out.push_back(Json::parse(line));
    return out;
  }
  // Waits for at least n lines.
  bool wait_lines(std::size_t n) {
    return eventually([&] { return lines().size() >= n; });
  }

  std::vector<ChatMessage> rows() {
    auto conn = state_->library.lock();
    auto rows =
        cv::core::db::query_list<ChatMessage>(*conn, "SELECT * FROM chat_messages ORDER BY id", {},
                                              {"p", "q", "c"}, cv::core::db::next_chat_message_row);
    EXPECT_TRUE(rows) << rows.error().chain();
    return rows ? *rows : std::vector<ChatMessage>{};
  }

  // Appends events to the daemon's feed (forms in the fake's chat_routes.cpp), joining the
  // rooms they are said in first; their ids.
  std::vector<std::string> feed(const Json& events) {
    for (const Json& e : events)
      if (e.contains("room")) join(e["room"].get<std::string>());
    auto reply = daemon("POST", "/control/events", events.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Json::parse(reply.body).get<std::vector<std::string>>();
  }

  // Every insert into chat_messages fails from now on.
  void break_chat_table() {
    sql("CREATE TRIGGER refuse_chat BEFORE INSERT ON chat_messages "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  }
};

}  // namespace corvane::chat_fixture
