/*
 * Lists, starts, cancels and removes transfers through the daemon's web API. Download and upload
 * listings both go through flatten_transfers, which turns nested JSON into flat Transfer rows and
 * drops those over the length bounds. Removal polls the download listing to learn whether the rows
 * are gone, and an enqueue that got no answer polls it to learn whether the files were taken. An
 * enqueue first waits for its numbered turn in EnqueueQueue, posts while holding it, and gives the
 * place back before it judges the reply. The queue's counters are shared between threads and
 * guarded by its mutex.
 */
#include "cv/slsk/client/downloads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "cv/base/json.hpp"
#include "cv/slsk/client/bounds.hpp"
#include "cv/slsk/client/transfers.hpp"

namespace cv::slsk {

namespace {

using cv::json::Value;

// The length of member `key` when it is an array.
std::optional<std::size_t> array_length(const Value& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_array()) return std::nullopt;
  return it->size();
}

// Puts the field's name in front of a read failure, so that the final message says which member of
// the record was wrong.
template <class T>
cv::Result<T> named(cv::Result<T>&& read, std::string_view key) {
  if (!read) return cv::fail(fmt::format("`{}`: {}", key, read.error().outermost()));
  return std::move(*read);
}

// Reads the wide value first, so a number outside 32 bits is a failure and is not cut down to some
// other number.
cv::Result<std::int32_t> as_i32(const Value& v) {
  auto wide = cv::json::as_i64(v);
  if (!wide) return cv::fail(std::move(wide.error()));
  if (*wide < std::numeric_limits<std::int32_t>::min() ||
      *wide > std::numeric_limits<std::int32_t>::max())
    return cv::fail(fmt::format("invalid value: {}, expected i32", cv::json::describe(v)));
  return static_cast<std::int32_t>(*wide);
}

// Keys in field order; the first four and `state` are required.
constexpr const char* kKeys[] = {"id",    "username",         "filename",
                                 "size",  "bytesTransferred", "averageSpeed",
                                 "state", "exception",        "placeInQueue"};
constexpr std::size_t kFields = std::size(kKeys);

// A null pointer means that the record has no such member, which is a failure for the required
// texts read through here.
cv::Result<std::string> text_at(const Value* v, std::size_t i) {
  if (!v) return cv::fail(fmt::format("missing field `{}`", kKeys[i]));
  return named(cv::json::as_string(*v), kKeys[i]);
}

}  // namespace

// Reads a record given either as an object, by key, or as an array, by position in kKeys. The
// first failure ends the read; keys of an object that are not looked up here are ignored.
cv::Result<Transfer> read_transfer(const Value& value) {
  if (!value.is_object() && !value.is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected struct Transfer", cv::json::describe(value)));
  // The lambda below indexes the array without a check of its own, so the length must match
  // exactly before it is used.
  if (value.is_array() && value.size() != kFields)
    return cv::fail(fmt::format("invalid length {}, expected struct Transfer with {} elements",
                                value.size(), kFields));
  auto at = [&](std::size_t i) -> const Value* {
    if (value.is_array()) return &value[i];
    auto it = value.find(kKeys[i]);
    return it == value.end() ? nullptr : &*it;
  };
  Transfer t;
  // The numbers are positions in kKeys and must be changed together with that table.
  for (auto [i, field] : {std::pair{0u, &t.id}, std::pair{1u, &t.username},
                          std::pair{2u, &t.filename}, std::pair{6u, &t.state}}) {
    auto text = text_at(at(i), i);
    if (!text) return cv::fail(std::move(text.error()));
    *field = std::move(*text);
  }
  const Value* size = at(3);
  if (!size) return cv::fail("missing field `size`");
  auto read_size = named(cv::json::as_u64(*size), kKeys[3]);
  if (!read_size) return cv::fail(std::move(read_size.error()));
  t.size = *read_size;
  // Only absence keeps the default for this field and the speed; a null is still handed to the
  // reader. For the exception and the queue place below, null counts as absent.
  if (const Value* bytes = at(4)) {
    auto read = named(cv::json::as_u64(*bytes), kKeys[4]);
    if (!read) return cv::fail(std::move(read.error()));
    t.bytes_transferred = *read;
  }
  if (const Value* speed = at(5)) {
    auto read = named(cv::json::as_f64(*speed), kKeys[5]);
    if (!read) return cv::fail(std::move(read.error()));
    t.average_speed = *read;
  }
  if (const Value* exception = at(7); exception && !exception->is_null()) {
    auto read = named(cv::json::as_string(*exception), kKeys[7]);
    if (!read) return cv::fail(std::move(read.error()));
    t.exception = std::move(*read);
  }
  if (const Value* place = at(8); place && !place->is_null()) {
    auto read = named(as_i32(*place), kKeys[8]);
    if (!read) return cv::fail(std::move(read.error()));
    t.place_in_queue = *read;
  }
  // These members have no position in kKeys, so a record in array form never carries them.
  if (value.is_object()) {
    for (auto [key, field] :
         {std::pair{"endedAt", &t.ended_at}, std::pair{"nextAttemptAt", &t.next_attempt_at}}) {
      auto it = value.find(key);
      if (it == value.end() || it->is_null()) continue;
      auto read = named(cv::json::as_string(*it), key);
      if (!read) return cv::fail(std::move(read.error()));
      *field = std::move(*read);
    }
    if (auto attempts = value.find("attempts"); attempts != value.end() && !attempts->is_null()) {
      auto read = named(cv::json::as_u64(*attempts), "attempts");
      if (!read) return cv::fail(std::move(read.error()));
      // A count too large for the field is held at its maximum: 4294967296 is stored as
      // 4294967295, where a plain cast would store 0.
      t.attempts = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(*read, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  return t;
}

namespace {

// An entry of `directories` or `files`: a folder with its own `files`, or one transfer.
cv::Status read_entries(const Value& entries, std::vector<Transfer>& out) {
  // A value that is no array counts as having no entries and is not a failure.
  if (!entries.is_array()) return {};
  for (const Value& entry : entries) {
    const Value* files = nullptr;
    if (entry.is_object())
      if (auto it = entry.find("files"); it != entry.end() && it->is_array()) files = &*it;
    // Without a "files" array the entry is no folder, so it must itself read as a transfer or the
    // whole listing fails.
    if (!files) {
      auto t = read_transfer(entry);
      if (!t) return cv::fail(std::move(t.error()));
      out.push_back(std::move(*t));
      continue;
    }
    for (const Value& file : *files) {
      auto t = read_transfer(file);
      if (!t) return cv::fail(std::move(t.error()));
      out.push_back(std::move(*t));
    }
  }
  return {};
}

}  // namespace

// Accepts rows standing directly in the array as well as groups holding "directories", "files" or
// both, and keeps the order in which they appear. One malformed row fails the listing, while a row
// over the length bounds is only removed and counted.
SlskResult<std::vector<Transfer>> flatten_transfers(const Value& value) {
  if (!value.is_array()) return std::unexpected(SlskError::api("transfers: expected an array"));
  std::vector<Transfer> out;
  auto malformed = [](const cv::Error& e) {
    return std::unexpected(SlskError::api("malformed transfer row: " + e.outermost()));
  };
  for (const Value& group : value) {
    if (!group.is_object()) continue;
    // A text "id" marks the element as a transfer and not a group, so its other members are not
    // searched for nested rows.
    if (auto id = group.find("id"); id != group.end() && id->is_string()) {
      auto t = read_transfer(group);
      if (!t) return malformed(t.error());
      out.push_back(std::move(*t));
      continue;
    }
    for (const char* key : {"directories", "files"}) {
      auto it = group.find(key);
      if (it == group.end()) continue;
      if (auto read = read_entries(*it, out); !read) return malformed(read.error());
    }
  }
  RefusedRows refused("transfers");
  // The counter is captured by reference because erase_if may copy the predicate, and counts kept
  // in a copy would not reach the one that logs.
  std::erase_if(out, [&refused](const Transfer& t) {
    const bool over = !user_name_fits(t.username) || !peer_path_fits(t.filename) || !id_fits(t.id);
    if (over) refused.add();
    return over;
  });
  return out;
}

SlskResult<std::vector<Transfer>> slskd_list_downloads(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/transfers/downloads", kLargeReply);
  if (!value) return std::unexpected(std::move(value.error()));
  return flatten_transfers(*value);
}

bool transfer_finished(const Transfer& transfer) {
  // Finished does not mean successful: "Completed, Succeeded" and "Completed, Errored" both match.
  return transfer.state.find("Completed") != std::string::npos;
}

SlskResult<void> slskd_delete_download(const SlskClient& client, std::string_view username,
                                       std::string_view id, bool hide) {
  // Both parts are percent-encoded so that they stay single path segments. With `hide` false the
  // request carries no query.
  return slskd_request_ok(
      client, "DELETE",
      fmt::format("/api/v0/transfers/downloads/{}/{}{}", percent_encode(username),
                  percent_encode(id), hide ? "?remove=true" : ""));
}

// Sends a removal for each transfer, then lists the downloads until none of them is there. True
// means all are gone, false that some were still listed at the deadline. A failed request ends the
// call at once, with earlier removals already made. `wait` bounds the polling, not the time a
// single request takes.
SlskResult<bool> slskd_remove_downloads(const SlskClient& client,
                                        const std::vector<TransferRef>& transfers,
                                        std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Cancels what runs and hides what is finished, one request each.
  for (const TransferRef& t : transfers)
    if (auto removed = slskd_delete_download(client, t.username, t.id, true); !removed)
      return std::unexpected(std::move(removed.error()));
  // Holds addresses of elements of `transfers`, which stays unchanged during the call. A transfer
  // noted here gets no further removal request, however often it is still listed as finished.
  std::vector<const TransferRef*> asked_finished;
  for (;;) {
    auto listed = slskd_list_downloads(client);
    if (!listed) return std::unexpected(std::move(listed.error()));
    bool all_gone = true;
    bool asked = false;
    for (const TransferRef& t : transfers) {
      // The id and the username must both match, so another user's row with the same id does not
      // count.
      auto it = std::find_if(listed->begin(), listed->end(), [&](const Transfer& l) {
        return l.id == t.id && l.username == t.username;
      });
      if (it == listed->end()) continue;
      all_gone = false;
      // Finished now (its cancel has ended): hidden by one more request.
      if (transfer_finished(*it) &&
          std::find(asked_finished.begin(), asked_finished.end(), &t) == asked_finished.end()) {
        asked_finished.push_back(&t);
        asked = true;
        if (auto removed = slskd_delete_download(client, t.username, t.id, true); !removed)
          return std::unexpected(std::move(removed.error()));
      }
    }
    if (all_gone) return true;
    // Tested after a listing, so even a `wait` of zero looks once before giving up.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // After a new removal request the list is read again without a pause, as the row may be gone
    // already.
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SlskResult<void> slskd_clear_finished_downloads(const SlskClient& client) {
  return slskd_request_ok(client, "DELETE", "/api/v0/transfers/downloads/all/completed");
}

SlskResult<std::vector<Transfer>> slskd_list_uploads(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/transfers/uploads", kLargeReply);
  if (!value) return std::unexpected(std::move(value.error()));
  return flatten_transfers(*value);
}

SlskResult<void> slskd_cancel_upload(const SlskClient& client, std::string_view username,
                                     std::string_view id) {
  return slskd_request_ok(
      client, "DELETE",
      fmt::format("/api/v0/transfers/uploads/{}/{}", percent_encode(username), percent_encode(id)));
}

SlskResult<std::string> slskd_browse_user(const SlskClient& client, std::string_view username) {
  // The reply is passed on as text, without being decoded into records here.
  return slskd_get_json_text(client, "/api/v0/users/" + percent_encode(username) + "/browse",
                             kLargeReply);
}

// Gives the place back when the turn ends; a turn that holds no queue does nothing. All waiters
// are woken because only the one whose ticket is next can go on, and waking a single thread might
// pick another.
EnqueueQueue::Turn::~Turn() {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex_);
    --queue_->running_;
  }
  queue_->freed_.notify_all();
}

// Serves callers in the order of their tickets, at most at_once_ at a time. With two places taken,
// the next ticket waits for one to be freed, and the ticket after it also waits for that one to be
// served, so a late caller cannot slip ahead. The place is held until the returned Turn is
// destroyed.
EnqueueQueue::Turn EnqueueQueue::wait_turn() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  freed_.wait(lock, [&] { return ticket == serving_ && running_ < at_once_; });
  ++serving_;
  ++running_;
  lock.unlock();
  // The next in line may have a place too.
  freed_.notify_all();
  return Turn(*this);
}

namespace {

// Sent again while the daemon answers 429 (another of its clients holds its places), until
// the enqueue's own time is up: the pause doubles from 100 ms up to 2 s.
SlskResult<SlskReply> post_when_free(const SlskClient& client, const std::string& path,
                                     const Value& body, const EnqueueLimits& limits) {
  using Clock = std::chrono::steady_clock;
  // Covers all the attempts and the pauses between them. It starts once the caller has its turn,
  // so time spent waiting in the queue is not taken from it.
  const auto deadline = Clock::now() + limits.answer;
  auto pause = std::chrono::milliseconds(100);
  for (;;) {
    ReplyLimits reply_limits;
    // An attempt gets only the time that is left. The floor of 1 ms keeps the limit above zero
    // when the deadline is reached between the loop's check and this line.
    reply_limits.timeout =
        std::max(std::chrono::milliseconds(1),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    auto reply = slskd_json_request(client, "POST", path, &body, reply_limits);
    // An error without an HTTP status also differs from 429 and is returned at once. When the next
    // pause would reach the deadline, the last 429 is returned without sleeping.
    if (reply || reply.error().http_status() != 429 || Clock::now() + pause >= deadline)
      return reply;
    std::this_thread::sleep_for(pause);
    // The pauses run 100, 200, 400, 800, 1600 and then 2000 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(2000));
  }
}

// A refusal of the daemon in words: what its status means for the download, the status
// itself, and the daemon's own reason when it gave one.
SlskError refusal_in_words(const SlskError& error) {
  const std::string& payload = error.payload();
  const std::optional<int> status_code = error.http_status();
  // Without a status there is nothing to put into words, so the error goes back as it came.
  if (!status_code) return error;
  const int code = *status_code;
  const std::string status = status_text(code);
  std::string_view reason;
  // The reason is what follows the status and ": " in the payload, and it stays empty when nothing
  // does. It is a view into the error's own text, which outlives its use here.
  if (payload.size() > status.size() + 2 && payload.starts_with(status + ": "))
    reason = std::string_view(payload).substr(status.size() + 2);
  std::string words;
  switch (code) {
    case 400:
      words = "the daemon refused the request (HTTP 400)";
      break;
    case 401:
    case 403:
      words = fmt::format(
          "the daemon refused Corvane's key (HTTP {}); restart Soulseek in Settings", code);
      break;
    case 404:
      words = "the daemon knows no such request (HTTP 404); update slskd in Settings";
      break;
    case 429:
      words = "the daemon is busy with other downloads (HTTP 429); try again in a moment";
      break;
    case 500:
      words = "the daemon could not start it (HTTP 500)";
      break;
    case 503:
      words = "the daemon is not ready yet (HTTP 503); try again in a moment";
      break;
    default:
      words = fmt::format("the daemon answered HTTP {}", status);
  }
  // The daemon's reason is left out for 429, where the fixed words already say what to do.
  if (code == 429 || reason.empty())
    return SlskError::api(fmt::format("the download was not queued: {}", words));
  return SlskError::api(fmt::format("the download was not queued: {}: {}", words, reason));
}

// Whether the daemon lists one of the files as an unfinished download of the user; the
// daemon refuses a file that has one, so such an entry came from the request.
bool lists_any(const SlskClient& client, std::string_view username,
               const std::vector<DownloadRequest>& files) {
  auto listed = slskd_list_downloads(client);
  // A failed listing proves nothing either way; false lets the caller ask again until its time is
  // up.
  if (!listed) return false;
  for (const Transfer& t : *listed) {
    if (t.username != username || transfer_finished(t)) continue;
    for (const DownloadRequest& f : files)
      if (f.filename == t.filename) return true;
  }
  return false;
}

}  // namespace

SlskResult<void> slsk_enqueue_download(const SlskClient& client, std::string_view username,
                                       const std::vector<DownloadRequest>& files,
                                       EnqueueQueue& queue, const EnqueueLimits& limits) {
  auto body = Value::array();
  for (const auto& f : files) {
    // A map value sorts its keys, and "filename" < "size" is also the record's order.
    body.push_back(Value{{"filename", f.filename}, {"size", f.size}});
  }
  // The lambda bounds the life of the turn: the place is freed as soon as the post ends, so the
  // rechecks below, which can take a while, do not hold up other enqueues.
  auto reply = [&] {
    const EnqueueQueue::Turn turn = queue.wait_turn();
    return post_when_free(client, "/api/v0/transfers/downloads/" + percent_encode(username), body,
                          limits);
  }();
  if (!reply) {
    // An Api failure is put into words and returned without a recheck.
    if (reply.error().kind() == SlskError::Kind::Api)
      return std::unexpected(refusal_in_words(reply.error()));
    // No answer at all (a time-out, a dropped connection): the daemon may have taken the
    // files all the same, and says so only in its list.
    if (reply.error().kind() != SlskError::Kind::Http || files.empty())
      return std::unexpected(std::move(reply.error()));
    // The list is read at least once, even when recheck_for is zero. If the files never show up,
    // the caller gets the failure of the post itself, not one from the listings.
    const auto until = std::chrono::steady_clock::now() + limits.recheck_for;
    for (;;) {
      if (lists_any(client, username, files)) return {};
      if (std::chrono::steady_clock::now() >= until)
        return std::unexpected(std::move(reply.error()));
      std::this_thread::sleep_for(limits.recheck_every);
    }
  }
  // A reply that is not JSON counts as null: the daemon took the files.
  auto decoded = cv::json::parse_strict(reply->body, {.refuse_duplicate_keys = false});
  Value answer = decoded ? std::move(*decoded) : Value();
  // A reply without these arrays counts as all files taken and none failed.
  std::size_t enqueued = array_length(answer, "enqueued").value_or(files.size());
  std::size_t failed = array_length(answer, "failed").value_or(0);
  // Only a total refusal is a failure: none enqueued and two failed gives an error naming 2, while
  // one enqueued and one failed is still a success.
  if (enqueued == 0 && failed > 0)
    return std::unexpected(SlskError::api(
        fmt::format("slskd rejected all {} file(s) (no free slot or not shared)", failed)));
  return {};
}

}  // namespace cv::slsk
