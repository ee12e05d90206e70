// How a page of chat history is read: down the thread's time index, newest first, so that a
// page costs the same however long the thread is and however far back the page is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/core/db/chat_history.hpp"
#include "db_fixture.hpp"

namespace cv::test {
namespace {

class ChatHistoryPlan : public LibraryTest {
 protected:
  std::vector<std::string> plan(const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = core::db::prepare_statement(db(), "EXPLAIN QUERY PLAN " + sql);
    EXPECT_TRUE(stmt) << stmt.error().chain();
    if (!stmt) return out;
    while (true) {
      auto more = stmt->step();
      EXPECT_TRUE(more) << more.error().chain();
      if (!more || !*more) break;
      out.push_back(core::db::col::text(*stmt, 3).value_or(""));
    }
    return out;
  }
};

TEST_F(ChatHistoryPlan, PagesWalkTheThreadsIndexWithoutSorting) {
  struct Case {
    const char* column;
    bool before;
    const char* index;
  } const cases[] = {
      {"room", false, "USING INDEX idx_chat_room (room=?"},
      {"room", true, "USING INDEX idx_chat_room (room=? AND ts<?)"},
      {"peer", false, "USING INDEX idx_chat_peer (peer=?"},
      {"peer", true, "USING INDEX idx_chat_peer (peer=? AND ts<?)"},
  };
  for (const Case& c : cases) {
    const auto steps = plan(core::db::thread_history_sql(c.column, c.before));
    const std::string shown = ::testing::PrintToString(steps);
    bool walked = false;
    for (const std::string& step : steps) {
      walked = walked || step.find(c.index) != std::string::npos;
      // The cursor's own line is found by its id.
      if (step.starts_with("SEARCH chat_messages USING INTEGER PRIMARY KEY")) continue;
      EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << shown;
      EXPECT_FALSE(step.starts_with("SCAN")) << shown;
    }
    EXPECT_TRUE(walked) << c.column << " " << c.before << ": " << shown;
  }
}

}  // namespace
}  // namespace cv::test
