#pragma once
// The daemon's chat events already taken in, so that a line is stored, shown and handed on
// once across restarts of the daemon and of the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

// What is remembered: an event of the feed by its id, or a private message by its sender
// and the server's id for it (the server delivers it again, as a new event, until it is
// acknowledged).
enum class TakenKind { Event, Message };

struct TakenKey {
  TakenKind kind;
  std::string key;
};
TakenKey taken_event(std::string_view event_id);
TakenKey taken_message(std::string_view sender, std::string_view message_id);

// Failure context: "reading chat events".
Result<bool> chat_event_taken(LibraryConnection& conn, const TakenKey& key);
// `at` is the event's time, Unix milliseconds. Failure context: "remembering chat event".
Status remember_chat_event(LibraryConnection& conn, const TakenKey& key, std::int64_t at_ms);
// The time of the newest event remembered, none before the first.
Result<std::optional<std::int64_t>> newest_chat_event_ms(LibraryConnection& conn);
// Forgets events older than `events_before` and messages older than `messages_before`.
Status forget_chat_events(LibraryConnection& conn, std::int64_t events_before_ms,
                          std::int64_t messages_before_ms);

}  // namespace cv::core::db
