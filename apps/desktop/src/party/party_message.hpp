#pragma once
// The party protocol: a room line made of "[cv-party]" and one PartyMessage as compact JSON.
// Written in one exact form; read strictly (the object form in any member order, or the
// array form), so a line from anyone either reads whole or changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/base/error.hpp"
#include "party/party_state.hpp"

namespace cv::json {
class Writer;
}

namespace corvane::party {

namespace message {
struct Create {
  std::string id;
  std::string host;
  bool operator==(const Create&) const = default;
};
struct Join {
  std::string id;  // may be empty
  std::string member;
  bool operator==(const Join&) const = default;
};
struct Leave {
  std::string id;
  std::string member;
  bool operator==(const Leave&) const = default;
};
struct AddReq {
  std::string id;
  PartyTrack track;
  bool operator==(const AddReq&) const = default;
};
struct Sync {
  std::string id;
  std::vector<PartyTrack> queue;
  std::optional<std::uint64_t> index;
  double position = 0.0;
  bool playing = false;
  bool operator==(const Sync&) const = default;
};
struct Play {
  std::string id;
  std::uint64_t index = 0;
  double position = 0.0;
  bool operator==(const Play&) const = default;
};
struct Pause {
  std::string id;
  double position = 0.0;
  bool operator==(const Pause&) const = default;
};
struct Seek {
  std::string id;
  double position = 0.0;
  bool operator==(const Seek&) const = default;
};
struct Position {
  std::string id;
  double position = 0.0;
  bool operator==(const Position&) const = default;
};
struct End {
  std::string id;
  bool operator==(const End&) const = default;
};
}  // namespace message

using PartyMessage =
    std::variant<message::Create, message::Join, message::Leave, message::AddReq, message::Sync,
                 message::Play, message::Pause, message::Seek, message::Position, message::End>;

inline constexpr std::string_view kPartyLinePrefix = "[cv-party]";

// The message's JSON text: "t" first, then its fields in their fixed order, no white space.
std::string party_message_json(const PartyMessage& message);
// "[cv-party]" followed by the JSON text.
std::string party_line(const PartyMessage& message);

// The message of a party line, or a failure (whose text nobody shows).
cv::Result<PartyMessage> parse_party_message(std::string_view line);

// One PartyTrack object.
void serialize_party_track(cv::json::Writer& w, const PartyTrack& track);
// The member "queue" with its array.
void serialize_party_queue(cv::json::Writer& w, const std::vector<PartyTrack>& queue);

// The party id every message carries.
const std::string& party_message_id(const PartyMessage& message);

}  // namespace corvane::party
