#include "cv/slsk/client/searches.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#include "cv/base/json.hpp"
#include "cv/base/log.hpp"
#include "cv/slsk/client/bounds.hpp"

namespace cv::slsk {

namespace {

// Replies are read into flat documents: a finished search's reply holds thousands of objects.
using json = cv::json::FlatValue;
constexpr std::string_view kLogTarget = "cv_slsk::client::searches";

// A reader failure: where it happened ("files[2].size", empty for the record itself) and
// what is wrong. Paths are only built on failure, so reading stays cheap.
struct ReadFailure {
  std::string path;
  std::string message;

  ReadFailure&& under(std::string_view parent) && {
    path = path.empty() ? std::string(parent) : fmt::format("{}.{}", parent, path);
    return std::move(*this);
  }
  ReadFailure&& under_index(std::string_view parent, std::size_t index) && {
    return std::move(*this).under(fmt::format("{}[{}]", parent, index));
  }
  std::string text() const { return path.empty() ? message : path + ": " + message; }
};

template <class T>
using Read = std::expected<T, ReadFailure>;

std::unexpected<ReadFailure> failed(std::string path, std::string message) {
  return std::unexpected(ReadFailure{std::move(path), std::move(message)});
}

// The four members of a record, by key or by position; a missing one is null.
using Members = std::array<const json*, 4>;

Read<Members> members(const json& value, const std::array<const char*, 4>& keys,
                      std::string_view record) {
  Members out{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto it = value.find(keys[i]);
      if (it != value.end()) out[i] = &*it;
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() != keys.size())
      return failed({}, fmt::format("invalid length {}, expected struct {} with 4 elements",
                                    value.size(), record));
    for (std::size_t i = 0; i < keys.size(); ++i) out[i] = &value[i];
    return out;
  }
  return failed(
      {}, fmt::format("invalid type: {}, expected struct {}", cv::json::describe(value), record));
}

// A required member through one of the reader's typed conversions.
template <class T, class Convert>
Read<T> required(const json* value, const char* key, Convert convert) {
  if (value == nullptr) return failed({}, fmt::format("missing field `{}`", key));
  auto converted = convert(*value);
  if (!converted) return failed(key, converted.error().outermost());
  return std::move(*converted);
}

// Missing and null both mean none, and so does a whole number outside the field's range:
// one peer's negative length must not cost the search every other answer.
Read<std::optional<std::uint32_t>> optional_u32(const json* value, const char* key) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_number_integer() &&
      (!value->is_number_unsigned() ||
       value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()))
    return std::nullopt;
  auto converted = cv::json::flat::as_u32(*value);
  if (!converted) return failed(key, converted.error().outermost());
  return *converted;
}

constexpr std::array<const char*, 4> kFileKeys = {"filename", "size", "bitRate", "length"};
constexpr std::array<const char*, 4> kResultKeys = {"username", "uploadSpeed", "hasFreeUploadSlot",
                                                    "files"};

Read<SearchFile> read_file(const json& value) {
  auto m = members(value, kFileKeys, "SearchFile");
  if (!m) return std::unexpected(std::move(m.error()));
  SearchFile file;
  auto filename = required<std::string>((*m)[0], kFileKeys[0], cv::json::flat::as_string);
  if (!filename) return std::unexpected(std::move(filename.error()));
  auto size = required<std::uint64_t>((*m)[1], kFileKeys[1], cv::json::flat::as_u64);
  if (!size) return std::unexpected(std::move(size.error()));
  auto bit_rate = optional_u32((*m)[2], kFileKeys[2]);
  if (!bit_rate) return std::unexpected(std::move(bit_rate.error()));
  auto length = optional_u32((*m)[3], kFileKeys[3]);
  if (!length) return std::unexpected(std::move(length.error()));
  file.filename = std::move(*filename);
  file.size = *size;
  file.bit_rate = *bit_rate;
  file.length = *length;
  return file;
}

Read<SearchResult> read_result(const json& value) {
  auto m = members(value, kResultKeys, "SearchResult");
  if (!m) return std::unexpected(std::move(m.error()));
  auto username = required<std::string>((*m)[0], kResultKeys[0], cv::json::flat::as_string);
  if (!username) return std::unexpected(std::move(username.error()));
  auto speed = required<std::uint64_t>((*m)[1], kResultKeys[1], cv::json::flat::as_u64);
  if (!speed) return std::unexpected(std::move(speed.error()));
  auto free_slot = required<bool>((*m)[2], kResultKeys[2], cv::json::flat::as_bool);
  if (!free_slot) return std::unexpected(std::move(free_slot.error()));
  const json* files = (*m)[3];
  if (files == nullptr) return failed({}, "missing field `files`");
  if (!files->is_array())
    return failed("files",
                  fmt::format("invalid type: {}, expected a sequence", cv::json::describe(*files)));
  SearchResult result;
  result.username = std::move(*username);
  result.upload_speed = *speed;
  result.has_free_upload_slot = *free_slot;
  result.files.reserve(files->size());
  for (std::size_t i = 0; i < files->size(); ++i) {
    auto file = read_file((*files)[i]);
    if (!file) return std::unexpected(std::move(file.error()).under_index("files", i));
    result.files.push_back(std::move(*file));
  }
  return result;
}

std::string search_path(std::string_view search_id) {
  return fmt::format("/api/v0/searches/{}", percent_encode(search_id));
}

// One poll's reply. Read here rather than through slskd_get_json, whose parsed value no
// longer shows a key given twice; the texts of a failed read are the client's own.
struct PollReply {
  json value;
  std::optional<std::string> duplicate;  // the strict reader's message
};

SlskResult<PollReply> poll_search(const SlskClient& client, const std::string& path) {
  auto reply = slskd_json_request(client, "GET", path, nullptr, kLargeReply);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto strict =
      cv::json::parse_strict_flat(reply->body, {.max_depth = 128, .refuse_duplicate_keys = true});
  if (strict) return PollReply{std::move(*strict), std::nullopt};
  auto lenient =
      cv::json::parse_strict_flat(reply->body, {.max_depth = 128, .refuse_duplicate_keys = false});
  if (!lenient)
    return std::unexpected(SlskError::api(
        fmt::format("invalid JSON response from {}: {}", path, lenient.error().outermost())));
  return PollReply{std::move(*lenient), strict.error().outermost()};
}

std::string state_text(const json& reply) {
  if (!reply.is_object()) return {};
  auto it = reply.find("state");
  return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

SlskResult<std::vector<SearchResult>> read_completed(const PollReply& reply) {
  auto malformed = [](std::string_view why) {
    return std::unexpected(SlskError::api(fmt::format("malformed search responses: {}", why)));
  };
  if (reply.duplicate) return malformed(*reply.duplicate);
  if (!reply.value.is_object()) return std::vector<SearchResult>{};
  auto it = reply.value.find("responses");
  if (it == reply.value.end()) return std::vector<SearchResult>{};
  auto results = read_search_results(*it);
  if (!results) return malformed(results.error().outermost());
  return std::move(*results);
}

bool has_ended(const json& reply) {
  if (!reply.is_object()) return false;
  auto it = reply.find("endedAt");
  return it != reply.end() && !it->is_null();
}

// A search that ended with an error, or was stopped by someone else: its responses are not
// the answer. Timed out, limits reached and our own stop at the deadline are the ordinary
// ends.
std::optional<SlskError> failed_end(const std::string& state, bool stopped_by_us) {
  for (std::string_view end : {"Errored", "Cancelled", "Failed"}) {
    if (stopped_by_us && end == "Cancelled") continue;
    if (state.find(end) != std::string::npos)
      return SlskError::search_failed(fmt::format("search ended in state '{}'", state));
  }
  return std::nullopt;
}

// PUT stops the network search and keeps what it found (DELETE alone only drops the
// record).
void stop_search(const SlskClient& client, std::string_view search_id) {
  if (auto stopped = slskd_json_request(client, "PUT", search_path(search_id)); !stopped)
    cv::log::debug(kLogTarget, "stopping search {} failed: {}", search_id,
                   stopped.error().display());
}

// A cancel: stopped, then the record goes.
void cancel_search(const SlskClient& client, std::string_view search_id) {
  stop_search(client, search_id);
  (void)slskd_json_request(client, "DELETE", search_path(search_id));
}

// Collected searches are removed so they do not pile up in the daemon's list.
void delete_collected(const SlskClient& client, std::string_view search_id) {
  auto deleted = slskd_json_request(client, "DELETE", search_path(search_id));
  if (!deleted)
    cv::log::debug(kLogTarget, "deleting search {} failed: {}", search_id,
                   deleted.error().display());
}

}  // namespace

cv::Result<std::vector<SearchResult>> read_search_results(const cv::json::FlatValue& responses) {
  if (!responses.is_array())
    return cv::fail(fmt::format("responses: invalid type: {}, expected a sequence",
                                cv::json::describe(responses)));
  std::vector<SearchResult> results;
  results.reserve(responses.size());
  for (std::size_t i = 0; i < responses.size(); ++i) {
    auto result = read_result(responses[i]);
    if (!result) return cv::fail(std::move(result.error()).under_index("responses", i).text());
    results.push_back(std::move(*result));
  }
  RefusedRows refused("search responses");
  std::erase_if(results, [&refused](SearchResult& r) {
    if (!user_name_fits(r.username)) {
      refused.add();
      return true;
    }
    const std::size_t erased = std::erase_if(r.files, [&refused](const SearchFile& f) {
      if (peer_path_fits(f.filename)) return false;
      refused.add();
      return true;
    });
    // An answer whose every file was refused has nothing left to offer.
    return erased > 0 && r.files.empty();
  });
  return results;
}

SlskResult<std::vector<SearchResult>> slsk_collect_results(const SlskClient& client,
                                                           std::string_view search_id,
                                                           const CancelFlag& cancel,
                                                           const SearchTiming& timing) {
  // The state is polled without the responses, which are read once, when saved: asking for
  // them on every poll reads all gathered so far each time.
  const std::string path = fmt::format("/api/v0/searches/{}", search_id);
  const std::string with_responses = path + "?includeResponses=true";
  // The daemon ends a search only once its answers have stopped coming for a while, so a
  // popular one runs on past our deadline: then it is stopped, and what it found is still
  // collected once the daemon has saved it. The deadline starts when the search runs: one
  // the daemon keeps queued behind its other searches has found nothing yet, and stopping
  // it would answer nothing.
  using Clock = std::chrono::steady_clock;
  const auto queued_until = Clock::now() + timing.queued_limit;
  std::optional<Clock::time_point> deadline;
  bool stopped = false;
  while (true) {
    // Looked at before every GET, so a cancel set during the POST or a wait counts at once.
    if (cancel && cancel->load()) {
      cancel_search(client, search_id);
      return std::unexpected(SlskError::search_failed("search cancelled"));
    }
    auto reply = poll_search(client, path);
    if (!reply) return std::unexpected(std::move(reply.error()));
    const std::string state = state_text(reply->value);
    // The daemon says "Completed, …" one update before it saves the responses and the end
    // time: only a set end time means the responses are all there.
    if (has_ended(reply->value)) {
      if (auto failure = failed_end(state, stopped)) {
        delete_collected(client, search_id);
        return std::unexpected(std::move(*failure));
      }
      auto saved = poll_search(client, with_responses);
      if (!saved) return std::unexpected(std::move(saved.error()));
      auto results = read_completed(*saved);
      delete_collected(client, search_id);
      return results;
    }
    if (state.find("Completed") == std::string::npos)
      for (std::string_view end : {"Errored", "Cancelled", "TimedOut", "Failed"})
        if (state.find(end) != std::string::npos)
          return std::unexpected(
              SlskError::search_failed(fmt::format("search ended in state '{}'", state)));
    if (!stopped && state.find("Queued") != std::string::npos) {
      if (Clock::now() >= queued_until) {
        cancel_search(client, search_id);
        return std::unexpected(SlskError::search_failed(
            fmt::format("the daemon kept it queued behind its other searches for {:g} s",
                        std::chrono::duration<double>(timing.queued_limit).count())));
      }
      std::this_thread::sleep_for(timing.poll_interval);
      continue;
    }
    if (!deadline) deadline = Clock::now() + timing.deadline;
    if (Clock::now() >= *deadline) {
      // Stopped and still not saved: the daemon is not finishing it; it stays on its list.
      if (stopped) return std::unexpected(SlskError::timeout());
      cv::log::info(kLogTarget, "search {} still running at the deadline; stopping it", search_id);
      stop_search(client, search_id);
      stopped = true;
      deadline = Clock::now() + timing.stop_grace;
      continue;
    }
    std::this_thread::sleep_for(timing.poll_interval);
  }
}

bool refused_before_login(const SlskError& error) {
  return error.kind() == SlskError::Kind::SearchFailed && error.payload().starts_with("409 ");
}

SlskResult<std::vector<SearchResult>> slsk_start_search(const SlskClient& client,
                                                        std::string_view query,
                                                        std::uint32_t response_limit,
                                                        const CancelFlag& cancel,
                                                        const SearchTiming& timing) {
  auto id = new_uuid_v4();
  if (!id) return std::unexpected(std::move(id.error()));
  // A parsed value keeps its keys in byte order: id, responseLimit, searchText.
  nlohmann::json body = nlohmann::json::object();
  body["id"] = *id;
  body["responseLimit"] = response_limit;
  body["searchText"] = std::string(query);
  auto posted = slskd_json_request_when_free(client, "POST", "/api/v0/searches", &body);
  if (!posted) {
    if (posted.error().kind() == SlskError::Kind::Api)
      return std::unexpected(SlskError::search_failed(posted.error().payload()));
    return std::unexpected(std::move(posted.error()));
  }
  // The daemon's description of the new search is not needed, but it must be JSON.
  auto made =
      cv::json::parse_strict(posted->body, {.max_depth = 128, .refuse_duplicate_keys = false});
  if (!made)
    return std::unexpected(SlskError::api(
        fmt::format("invalid JSON from search endpoint: {}", made.error().outermost())));
  return slsk_collect_results(client, *id, cancel, timing);
}

}  // namespace cv::slsk
