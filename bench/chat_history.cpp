// The chat history commands on a chat table of 100,000 lines: a page of the size the chat
// view asks for (200) from a busy room, a quiet room and a conversation, each with its reply
// written as the command answers it; the busy room's page before a line near its newest and
// before one near its first; the list of private peers; and paging back through all of the
// busy room's 25,000 lines, by cursor and by asking for one page more than is shown. Medians
// of 5 runs.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/chat_history.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/transaction.hpp"
#include "list_reply.hpp"
#include "wire/soulseek_json.hpp"

namespace {

using namespace corvane::wire;

using namespace cv::core::db;

constexpr int kLines = 100'000;
constexpr int kRooms = 40;
constexpr int kPeers = 499;  // prime, so every peer gets lines of both directions
constexpr std::uint32_t kPage = 200;

// Room 0 is busy (every fourth line); the other rooms and the peers share the rest.
ChatMessage make_line(int i) {
  ChatMessage m;
  m.ts = 1'700'000'000 + i / 3;
  m.text = "line " + std::to_string(i) + " about something worth saying in a room";
  if (i % 4 == 0) {
    m.kind = ChatKind::Room;
    m.room = "room 0";
    m.username = "user" + std::to_string(i % 97);
  } else if (i % 4 == 1) {
    m.kind = ChatKind::Room;
    m.room = "room " + std::to_string(1 + i % (kRooms - 1));
    m.username = "user" + std::to_string(i % 89);
  } else {
    const std::string peer = "peer" + std::to_string(i % kPeers);
    m.kind = i % 2 == 0 ? ChatKind::PrivateIn : ChatKind::PrivateOut;
    m.peer = peer;
    m.username = m.kind == ChatKind::PrivateIn ? peer : "me";
  }
  return m;
}

struct ChatLibrary {
  std::filesystem::path dir;
  std::unique_ptr<LibraryConnection> conn;

  ChatLibrary() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    auto opened = open_database(dir / "library.db");
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().chain().c_str());
      std::abort();
    }
    conn = std::make_unique<LibraryConnection>(std::move(*opened));
    auto tx = Transaction::begin(*conn);
    for (int i = 0; i < kLines; ++i) (void)insert_chat_message(*conn, make_line(i));
    if (tx) (void)tx->commit();
  }
  ~ChatLibrary() {
    conn.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

LibraryConnection& library() {
  static ChatLibrary lib;
  return *lib.conn;
}

template <class Fetch, class Write>
void run(benchmark::State& state, Fetch&& fetch, Write&& write) {
  cv::bench::run_list_reply(state, library(), fetch, write);
}

void BM_RoomPage(benchmark::State& state, const char* room) {
  run(
      state, [&](LibraryConnection& c) { return room_chat_history(c, room, kPage); },
      write_chat_message_json);
}

// The page before a line of the busy room: line i has id i + 1, and the room holds every
// fourth line from the first.
void BM_RoomPageBefore(benchmark::State& state, std::int64_t before) {
  run(
      state, [&](LibraryConnection& c) { return room_chat_history(c, "room 0", kPage, before); },
      write_chat_message_json);
}

void BM_PrivatePage(benchmark::State& state) {
  run(
      state, [](LibraryConnection& c) { return private_chat_history(c, "peer7", kPage); },
      write_chat_message_json);
}

void BM_PrivatePeers(benchmark::State& state) {
  run(state, private_chat_peers, [](cv::json::Writer& w, const std::string& p) { w.value(p); });
}

// Writes a page's reply as the command does; answers its size.
std::size_t write_page(const std::vector<ChatMessage>& page) {
  cv::json::Writer w;
  w.begin_array();
  for (const ChatMessage& m : page) write_chat_message_json(w, m);
  w.end_array();
  benchmark::DoNotOptimize(w.str());
  return page.size();
}

// The chat view paging back from the newest line to the first: each page before the oldest
// line shown (`by_cursor`), or the newest "shown + 200" lines, of which the view keeps the
// front page.
void BM_PageBack(benchmark::State& state, bool by_cursor) {
  LibraryConnection& conn = library();
  std::size_t shown = 0;
  std::size_t pages = 0;
  for (auto _ : state) {
    shown = 0;
    pages = 0;
    std::optional<std::int64_t> oldest;
    while (true) {
      const std::uint32_t limit = by_cursor ? kPage : static_cast<std::uint32_t>(shown) + kPage;
      auto page = room_chat_history(conn, "room 0", limit, by_cursor ? oldest : std::nullopt);
      if (!page) {
        state.SkipWithError(page.error().chain().c_str());
        return;
      }
      ++pages;
      const std::size_t read = write_page(*page);
      const std::size_t fresh = by_cursor ? read : read - shown;
      shown += fresh;
      if (by_cursor && read > 0) oldest = page->front().id;
      if (fresh < kPage) break;
    }
  }
  if (shown != kLines / 4) state.SkipWithError("the walk did not reach the first line");
  state.counters["lines"] = static_cast<double>(shown);
  state.counters["pages"] = static_cast<double>(pages);
}

void median_of_five(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_RoomPage, busy_room, "room 0")->Apply(median_of_five);
BENCHMARK_CAPTURE(BM_RoomPage, quiet_room, "room 5")->Apply(median_of_five);
BENCHMARK_CAPTURE(BM_RoomPageBefore, newest_line, kLines - 3)->Apply(median_of_five);
BENCHMARK_CAPTURE(BM_RoomPageBefore, line_24800_back, 4 * kPage + 1)->Apply(median_of_five);
BENCHMARK(BM_PrivatePage)->Apply(median_of_five);
BENCHMARK(BM_PrivatePeers)->Apply(median_of_five);
BENCHMARK_CAPTURE(BM_PageBack, by_cursor, true)->Apply(median_of_five);
BENCHMARK_CAPTURE(BM_PageBack, shown_plus_a_page, false)->Apply(median_of_five);

}  // namespace
