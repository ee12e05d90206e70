#include <algorithm>
#include <concepts>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/library_json.hpp"
#include "wire/page_records.hpp"

namespace corvane::wire {

namespace {

namespace json = cv::json;

// Each value as cv::json::Writer writes it, at `at`; `bound` is the most it can take.
std::size_t bound(std::string_view v) {
  return json::string_bound(v.size());
}
std::size_t bound(bool) {
  return 5;
}
template <class T>
requires std::integral<T> || std::floating_point<T> std::size_t bound(T) {
  return json::kNumberBound;
}
template <class T>
std::size_t bound(const std::optional<T>& v) {
  return v ? bound(*v) : 4;
}

char* put(char* at, std::string_view v) {
  return json::write_string_at(at, v);
}
char* put(char* at, std::signed_integral auto v) {
  return json::write_i64_at(at, v);
}
char* put(char* at, std::unsigned_integral auto v) {
  return json::write_u64_at(at, v);
}
char* put(char* at, double v) {
  return json::write_f64_at(at, v);
}
char* put(char* at, bool v) {
  const std::string_view text = v ? "true" : "false";
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}
template <class T>
char* put(char* at, const std::optional<T>& v) {
  if (v) return put(at, *v);
  std::memcpy(at, "null", 4);
  return at + 4;
}

// The member names as ready text: ,"name": (the first member of the object goes without
// the comma).
#define CV_TRACK_KEY_BYTES(name, type, in_new_track, in_file_tags) +sizeof(",\"" #name "\":") - 1
inline constexpr std::size_t kKeyBytes = 0 CV_TRACK_RECORD_FIELDS(CV_TRACK_KEY_BYTES);
#undef CV_TRACK_KEY_BYTES

template <class Key>
char* put_key(char* at, const Key& comma_key, bool& first) {
  const std::size_t skip = first ? 1 : 0;
  first = false;
  std::memcpy(at, comma_key + skip, sizeof(Key) - 1 - skip);
  return at + sizeof(Key) - 1 - skip;
}

// The object is written straight into the answer's text: its size is bounded first, room
// made once, then each member put in place. A list of 100,000 tracks writes millions of
// members.
template <class Row>
void write_track(json::Writer& w, const Row& t) {
  std::size_t most = kKeyBytes + 2;
#define CV_TRACK_VALUE_BOUND(name, type, in_new_track, in_file_tags) most += bound(t.name);
  CV_TRACK_RECORD_FIELDS(CV_TRACK_VALUE_BOUND)
#undef CV_TRACK_VALUE_BOUND
  w.raw_with([&](std::string& out) {
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + most, [&](char* text, std::size_t) {
      char* at = text + start;
      bool first = true;
      *at++ = '{';
#define CV_PUT_TRACK_MEMBER(name, type, in_new_track, in_file_tags) \
  at = put_key(at, ",\"" #name "\":", first);                       \
  at = put(at, t.name);
      CV_TRACK_RECORD_FIELDS(CV_PUT_TRACK_MEMBER)
#undef CV_PUT_TRACK_MEMBER
      *at++ = '}';
      return static_cast<std::size_t>(at - text);
    });
  });
}

}  // namespace

void write_track_json(json::Writer& w, const cv::core::db::Track& t) {
  write_track(w, t);
}

void write_track_json(json::Writer& w, const cv::core::db::TrackView& t) {
  write_track(w, t);
}

namespace {

struct SortedTrackField {
  std::string_view name;
  void (*write)(cv::json::Writer&, const cv::core::db::Track&);
};

// The order is found once, so a long list is written straight, without a parse and a second
// write.
const std::vector<SortedTrackField>& sorted_track_fields() {
  static const std::vector<SortedTrackField> fields = [] {
    std::vector<SortedTrackField> all = {
#define CV_SORTED_TRACK_FIELD(name, type, in_new_track, in_file_tags) \
  {#name, [](cv::json::Writer& w, const cv::core::db::Track& t) { w.field(#name, t.name); }},
        CV_TRACK_RECORD_FIELDS(CV_SORTED_TRACK_FIELD)
#undef CV_SORTED_TRACK_FIELD
    };
    std::ranges::sort(all, {}, &SortedTrackField::name);
    return all;
  }();
  return fields;
}

}  // namespace

void write_track_json_sorted(cv::json::Writer& w, const cv::core::db::Track& t) {
  w.begin_object();
  for (const SortedTrackField& f : sorted_track_fields()) f.write(w, t);
  w.end_object();
}

}  // namespace corvane::wire
