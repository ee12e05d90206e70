/*
 * Converts party messages to and from their text form, a prefix followed by JSON. Writing produces
 * an object with the tag "t" first. Reading goes from parse_party_message to read_message, which
 * finds the tag, looks up its field names in fields_by_tag and lets FieldSource fetch the values
 * from either an object or a positional array. A missing or mistyped field refuses the whole
 * message, so callers never get a half-filled one; the index of a sync is the one field that may
 * be absent.
 */
#include "party/party_message.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <utility>

#include "cv/base/json.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/unicode.hpp"
#include "party/party_json.hpp"
#include "party/party_state.hpp"
#include "wire/party_fields.hpp"

namespace corvane::party {

namespace {

using cv::json::Value;

// Member by member, in the order written.
struct Fields {
  // Each member returns the same object so that calls can be chained; the writer belongs to the
  // caller and must have an object open.
  cv::json::Writer& w;
  Fields& id(const std::string& v) { return text("id", v); }
  Fields& text(std::string_view name, const std::string& v) {
    w.field(name, v);
    return *this;
  }
  Fields& number(std::string_view name, double v) {
    w.field(name, v);
    return *this;
  }
};

void write_message(cv::json::Writer& w, const PartyMessage& message) {
  using namespace message;
  w.begin_object();
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        Fields f{w};
        if constexpr (std::is_same_v<M, Create>) {
          w.field("t", "create");
          f.id(m.id).text("host", m.host);
        } else if constexpr (std::is_same_v<M, Join>) {
          w.field("t", "join");
          f.id(m.id).text("member", m.member);
        } else if constexpr (std::is_same_v<M, Leave>) {
          w.field("t", "leave");
          f.id(m.id).text("member", m.member);
        } else if constexpr (std::is_same_v<M, AddReq>) {
          w.field("t", "add_req");
          f.id(m.id);
          w.key("track");
          serialize_party_track(w, m.track);
        } else if constexpr (std::is_same_v<M, Sync>) {
          w.field("t", "sync");
          f.id(m.id);
          serialize_party_queue(w, m.queue);
          w.field("index", m.index);
          f.number("position", m.position);
          w.field("playing", m.playing);
        } else if constexpr (std::is_same_v<M, Play>) {
          w.field("t", "play");
          f.id(m.id);
          w.field("index", m.index);
          f.number("position", m.position);
        } else if constexpr (std::is_same_v<M, Pause>) {
          w.field("t", "pause");
          f.id(m.id).number("position", m.position);
        } else if constexpr (std::is_same_v<M, Seek>) {
          w.field("t", "seek");
          f.id(m.id).number("position", m.position);
        } else if constexpr (std::is_same_v<M, Position>) {
          w.field("t", "position");
          f.id(m.id).number("position", m.position);
        } else {
          // This branch takes every type not named above. A new message type with an `id` would
          // compile here and be written as "end", so give it a branch of its own.
          w.field("t", "end");
          f.id(m.id);
        }
      },
      message);
  w.end_object();
}

// --- Reading -------------------------------------------------------------------------------

template <class T>
using Read = std::optional<T>;

Read<std::string> read_text(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}
Read<double> read_number(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}
// A non-negative integer without fraction or exponent.
Read<std::uint64_t> read_index(const Value& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::uint64_t>();
}
Read<std::int64_t> read_track_id(const Value& v) {
  // The unsigned case comes first for its range check: 9223372036854775808 is one more than
  // INT64_MAX and is refused instead of turning negative in the cast.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}
Read<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

// The named fields of an object, or the positional values of an array, by field name.
class FieldSource {
 public:
  // names: the fields in written order (after "t" for a message).
  static Read<FieldSource> of(const Value& v, std::vector<std::string_view> names,
                              std::size_t skip_front) {
    // Stores pointers into `v`, so the result is usable only while `v` lives. For an object, a
    // missing name becomes a null pointer and unknown members are ignored.
    FieldSource s;
    if (v.is_object()) {
      for (std::string_view name : names) {
        auto it = v.find(std::string(name));
        s.values_.push_back(it == v.end() ? nullptr : &*it);
      }
      return s;
    }
    // An array must have exactly the expected length. ["play", "x", 2, 30.5] has 4 elements for 3
    // names plus the skipped tag, so "id" is element 1 and "position" element 3.
    if (!v.is_array() || v.size() != names.size() + skip_front) return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i) s.values_.push_back(&v[i + skip_front]);
    return s;
  }
  const Value* at(std::size_t i) const { return values_[i]; }

 private:
  std::vector<const Value*> values_;
};

// A queue entry's value by the type its list gives it.
bool read_into(const Value& v, std::string& out) {
  // On a wrong type the overloads return false and leave `out` unchanged.
  auto read = read_text(v);
  if (read) out = std::move(*read);
  return read.has_value();
}
bool read_into(const Value& v, double& out) {
  auto read = read_number(v);
  if (read) out = *read;
  return read.has_value();
}
bool read_into(const Value& v, std::int64_t& out) {
  auto read = read_track_id(v);
  if (read) out = *read;
  return read.has_value();
}

Read<PartyTrack> read_track(const Value& v) {
#define CV_PARTY_TRACK_KEY(member, type, key) key,
  // Keys and reads both expand from the same field list, so position i means the same field in
  // each, and a field added to the list is read without a change here.
  static const std::vector<std::string_view> kKeys = {CV_PARTY_TRACK_FIELDS(CV_PARTY_TRACK_KEY)};
#undef CV_PARTY_TRACK_KEY
  auto f = FieldSource::of(v, kKeys, 0);
  if (!f) return std::nullopt;
  // The reads below dereference these pointers, so an absent key must be refused first.
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (f->at(i) == nullptr) return std::nullopt;
  PartyTrack track;
  std::size_t at = 0;
  bool ok = true;
// The read stands before `&& ok`, so `at` moves on for each field even after an earlier one
// failed.
#define CV_READ_PARTY_TRACK(member, type, key) ok = read_into(*f->at(at++), track.member) && ok;
  CV_PARTY_TRACK_FIELDS(CV_READ_PARTY_TRACK)
#undef CV_READ_PARTY_TRACK
  if (!ok) return std::nullopt;
  return track;
}

Read<std::vector<PartyTrack>> read_queue(const Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<PartyTrack> queue;
  queue.reserve(v.size());
  for (const Value& entry : v) {
    auto track = read_track(entry);
    // One bad entry refuses the whole queue, since dropping it would shift the entries that the
    // index counts. An empty array is a valid empty queue.
    if (!track) return std::nullopt;
    queue.push_back(std::move(*track));
  }
  return queue;
}

const std::map<std::string_view, std::vector<std::string_view>>& fields_by_tag() {
  // The order is part of the format: it gives the positions in the array form and the numbers
  // read_message passes to `at`, with "id" always 0. A tag added here also needs a branch there,
  // or it would be read as a position message.
  static const std::map<std::string_view, std::vector<std::string_view>> table = {
      {"create", {"id", "host"}},
      {"join", {"id", "member"}},
      {"leave", {"id", "member"}},
      {"add_req", {"id", "track"}},
      {"sync", {"id", "queue", "index", "position", "playing"}},
      {"play", {"id", "index", "position"}},
      {"pause", {"id", "position"}},
      {"seek", {"id", "position"}},
      {"position", {"id", "position"}},
      {"end", {"id"}},
  };
  return table;
}

Read<PartyMessage> read_message(const Value& v) {
  std::string tag;
  if (v.is_object()) {
    auto t = v.find("t");
    if (t == v.end() || !t->is_string()) return std::nullopt;
    tag = t->get<std::string>();
  } else if (v.is_array() && !v.empty() && v[0].is_string()) {
    tag = v[0].get<std::string>();
  } else {
    return std::nullopt;
  }
  const auto known = fields_by_tag().find(tag);
  if (known == fields_by_tag().end()) return std::nullopt;
  auto f = FieldSource::of(v, known->second, 1);
  if (!f) return std::nullopt;
  const auto& names = known->second;
  // An absent index of a sync passes here as a null pointer and is handled below. In the array
  // form it cannot be left out, only given as null.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (f->at(i) == nullptr && !(tag == "sync" && names[i] == "index")) return std::nullopt;

  auto id = read_text(*f->at(0));
  if (!id) return std::nullopt;
  using namespace message;
  if (tag == "create" || tag == "join" || tag == "leave") {
    auto who = read_text(*f->at(1));
    if (!who) return std::nullopt;
    if (tag == "create") return Create{std::move(*id), std::move(*who)};
    if (tag == "join") return Join{std::move(*id), std::move(*who)};
    return Leave{std::move(*id), std::move(*who)};
  }
  if (tag == "add_req") {
    auto track = read_track(*f->at(1));
    if (!track) return std::nullopt;
    return AddReq{std::move(*id), std::move(*track)};
  }
  if (tag == "sync") {
    auto queue = read_queue(*f->at(1));
    std::optional<std::uint64_t> index;
    // Absent and null both mean no current entry; any other value must be a valid index, so -1
    // refuses the message.
    if (f->at(2) != nullptr && !f->at(2)->is_null()) {
      index = read_index(*f->at(2));
      if (!index) return std::nullopt;
    }
    auto position = read_number(*f->at(3));
    auto playing = read_bool(*f->at(4));
    if (!queue || !position || !playing) return std::nullopt;
    return Sync{std::move(*id), std::move(*queue), index, *position, *playing};
  }
  if (tag == "play") {
    auto index = read_index(*f->at(1));
    auto position = read_number(*f->at(2));
    if (!index || !position) return std::nullopt;
    return Play{std::move(*id), *index, *position};
  }
  if (tag == "end") return End{std::move(*id)};
  // Pause, seek and position are left, and they have the same two fields.
  auto position = read_number(*f->at(1));
  if (!position) return std::nullopt;
  if (tag == "pause") return Pause{std::move(*id), *position};
  if (tag == "seek") return Seek{std::move(*id), *position};
  return Position{std::move(*id), *position};
}

}  // namespace

void serialize_party_track(cv::json::Writer& w, const PartyTrack& track) {
  wire::write_value(w, track);
}

void serialize_party_queue(cv::json::Writer& w, const std::vector<PartyTrack>& queue) {
  // Writes the key as well as the array, so the caller must be inside an open object.
  w.key("queue").begin_array();
  for (const PartyTrack& track : queue) serialize_party_track(w, track);
  w.end_array();
}

std::string party_message_json(const PartyMessage& message) {
  cv::json::Writer w;
  write_message(w, message);
  return w.take();
}

std::string party_line(const PartyMessage& message) {
  return std::string(kPartyLinePrefix) + party_message_json(message);
}

cv::Result<PartyMessage> parse_party_message(std::string_view line) {
  if (!line.starts_with(kPartyLinePrefix)) return cv::fail("not a party line");
  line.remove_prefix(kPartyLinePrefix.size());
  // Only the view shrinks, nothing is copied; white space after the prefix or at the end is
  // accepted.
  line = cv::unicode::trim_white_space(line);
  if (line.empty()) return cv::fail("empty party line");
  // Nesting beyond 127 levels fails; a member given twice anywhere fails.
  auto value = cv::json::parse_strict(line, {.max_depth = 127, .refuse_duplicate_keys = true});
  if (!value) return cv::fail(std::move(value.error()));
  // The parsed value must stay alive during this call, because the fields are read through
  // pointers into it; the message gets its own strings.
  auto message = read_message(*value);
  if (!message) return cv::fail("malformed party message");
  return std::move(*message);
}

const std::string& party_message_id(const PartyMessage& message) {
  // The stated return type keeps this a reference into `message` instead of a copy, so the result
  // must not outlive it. Every message type needs an `id` for this to compile.
  return std::visit([](const auto& m) -> const std::string& { return m.id; }, message);
}

}  // namespace corvane::party
