// Reading a finished search's reply: 200 answers with 20,000 files in all, parsed strictly
// from the reply text and then read into results, and the reading alone; the same text
// parsed into map-based values, as the other readers do; and one poll of a running
// search's state, which is what every 500 ms of a search costs until its responses are read.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "cv/base/json.hpp"
#include "cv/slsk/client/searches.hpp"

namespace {

constexpr int kResponses = 200;
constexpr int kFilesEach = 100;

// The reply as the daemon writes it, with the members the reader skips.
std::string reply_text() {
  std::string out = R"({"id":"0c9d4b1e-3f2a-4c6b-9e1d-2a3b4c5d6e7f","state":"Completed",)"
                    R"("isComplete":true,"responses":[)";
  for (int r = 0; r < kResponses; ++r) {
    if (r > 0) out += ',';
    out += fmt::format(
        R"({{"username":"peer{}","uploadSpeed":{},"hasFreeUploadSlot":{},"queueLength":{},)"
        R"("token":{},"fileCount":{},"lockedFileCount":0,"lockedFiles":[],"files":[)",
        r, 100000 + r * 37, r % 3 != 0, r % 7, 9000 + r, kFilesEach);
    for (int f = 0; f < kFilesEach; ++f) {
      if (f > 0) out += ',';
      out +=
          fmt::format(R"({{"filename":"@@music\\Artist {}\\Album {}\\{:02} - Track Title {}.flac",)"
                      R"("size":{},"code":1,"extension":"flac",)",
                      r, f / 12, f % 12 + 1, f, 20000000 + f * 1311);
      if (f % 4 == 0)
        out += R"("bitRate":null,"length":null})";
      else
        out += fmt::format(R"("bitRate":{},"bitDepth":16,"sampleRate":44100,"length":{}}})",
                           320 + f % 5, 180 + f);
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// A poll of the state alone: the search's fields and its counts, no responses.
std::string state_text() {
  return fmt::format(
      R"({{"id":"0c9d4b1e-3f2a-4c6b-9e1d-2a3b4c5d6e7f","searchText":"artist album",)"
      R"("responseLimit":100,"fileLimit":10000,"searchTimeout":15,"filterResponses":true,)"
      R"("state":"InProgress","isComplete":false,"startedAt":"2026-12-16T12:00:00.0000000",)"
      R"("responseCount":{},"fileCount":{},"lockedFileCount":0}})",
      kResponses, kResponses * kFilesEach);
}

void BM_ParseAndReadSearchReply(benchmark::State& state) {
  const std::string text = reply_text();
  for (auto _ : state) {
    auto value = cv::json::parse_strict_flat(text);
    auto results = cv::slsk::read_search_results((*value)["responses"]);
    benchmark::DoNotOptimize(results->data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(state.iterations() * kResponses * kFilesEach);
}
BENCHMARK(BM_ParseAndReadSearchReply)->Unit(benchmark::kMillisecond);

void BM_ParseSearchReplyIntoMaps(benchmark::State& state) {
  const std::string text = reply_text();
  for (auto _ : state) {
    auto value = cv::json::parse_strict(text);
    benchmark::DoNotOptimize(value->size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseSearchReplyIntoMaps)->Unit(benchmark::kMillisecond);

void BM_PollSearchState(benchmark::State& state) {
  const std::string text = state_text();
  for (auto _ : state) {
    auto value = cv::json::parse_strict_flat(text);
    benchmark::DoNotOptimize(value->size());
  }
}
BENCHMARK(BM_PollSearchState)->Unit(benchmark::kMicrosecond);

void BM_ReadSearchResults(benchmark::State& state) {
  const auto value = cv::json::parse_strict_flat(reply_text());
  const auto& responses = (*value)["responses"];
  for (auto _ : state) {
    auto results = cv::slsk::read_search_results(responses);
    benchmark::DoNotOptimize(results->data());
  }
  state.SetItemsProcessed(state.iterations() * kResponses * kFilesEach);
}
BENCHMARK(BM_ReadSearchResults)->Unit(benchmark::kMillisecond);

}  // namespace
