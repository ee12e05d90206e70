#include "party/party_update.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include "cv/base/json_writer.hpp"
#include "host/events.hpp"
#include "party/party_state.hpp"
#include "state/app_state.hpp"
#include "wire/party_fields.hpp"
#include "wire/record_json.hpp"

namespace corvane::party {

namespace {

// The registry's structs are held to the page's lists: a member of another type, or gone,
// fails the build.
#define CV_CHECK_PARTY_MEMBER(Record, member, type) \
  static_assert(std::is_same_v<decltype(Record::member), type>, #Record "::" #member);
#define CV_CHECK_PARTY_TRACK(member, type, key) CV_CHECK_PARTY_MEMBER(PartyTrack, member, type)
#define CV_CHECK_PARTY_STATE(member, type, key) CV_CHECK_PARTY_MEMBER(PartyState, member, type)
CV_PARTY_TRACK_FIELDS(CV_CHECK_PARTY_TRACK)
CV_PARTY_STATE_FIELDS(CV_CHECK_PARTY_STATE)
#undef CV_CHECK_PARTY_STATE
#undef CV_CHECK_PARTY_TRACK
#undef CV_CHECK_PARTY_MEMBER

enum class KeyOrder { Listed, Bytes };

template <KeyOrder Order, class T>
void write_party_value(cv::json::Writer& w, const T& v);

// A field of a record: its key and how its value is written.
template <class Record>
struct KeyedField {
  std::string_view key;
  void (*write)(cv::json::Writer&, const Record&);
};

template <class Record, std::size_t N>
constexpr std::array<KeyedField<Record>, N> in_key_order(std::array<KeyedField<Record>, N> fields,
                                                         KeyOrder order) {
  if (order == KeyOrder::Bytes)
    std::sort(fields.begin(), fields.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
  return fields;
}

#define CV_KEYED_PARTY_FIELD(Record, member, key) \
  KeyedField<Record>{                             \
      key, [](cv::json::Writer& w, const Record& r) { write_party_value<Order>(w, r.member); }},
#define CV_KEYED_TRACK(member, type, key) CV_KEYED_PARTY_FIELD(PartyTrack, member, key)
#define CV_KEYED_STATE(member, type, key) CV_KEYED_PARTY_FIELD(PartyState, member, key)

template <KeyOrder Order>
constexpr auto kTrackFields = in_key_order(std::to_array({CV_PARTY_TRACK_FIELDS(CV_KEYED_TRACK)}),
                                           Order);
template <KeyOrder Order>
constexpr auto kStateFields = in_key_order(std::to_array({CV_PARTY_STATE_FIELDS(CV_KEYED_STATE)}),
                                           Order);

#undef CV_KEYED_STATE
#undef CV_KEYED_TRACK
#undef CV_KEYED_PARTY_FIELD

template <class Record, std::size_t N>
void write_object(cv::json::Writer& w, const Record& r,
                  const std::array<KeyedField<Record>, N>& fields) {
  w.begin_object();
  for (const KeyedField<Record>& f : fields) {
    w.key(f.key);
    f.write(w, r);
  }
  w.end_object();
}

template <KeyOrder Order, class T>
void write_party_value(cv::json::Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, PartyTrack>) {
    write_object(w, v, kTrackFields<Order>);
  } else if constexpr (std::is_same_v<T, PartyState>) {
    write_object(w, v, kStateFields<Order>);
  } else if constexpr (cv::core::records::kIsList<T>) {
    w.begin_array();
    for (const auto& entry : v) write_party_value<Order>(w, entry);
    w.end_array();
  } else {
    wire::write_value(w, v);
  }
}

}  // namespace

std::string party_update_json(std::string_view room, const PartyState* state) {
  cv::json::Writer w;
  w.begin_object();
  w.field("room", room);
  w.key("state");
  if (state)
    write_party_value<KeyOrder::Bytes>(w, *state);
  else
    w.null();
  w.end_object();
  return w.take();
}

void emit_party_update(const AppHandle& app, std::string_view room, const PartyState& state) {
  app.emit(event::kPartyUpdate, party_update_json(room, &state));
}

void emit_party_gone(const AppHandle& app, std::string_view room) {
  app.emit(event::kPartyUpdate, party_update_json(room, nullptr));
}

void write_party_state(cv::json::Writer& w, const PartyState& s) {
  write_party_value<KeyOrder::Listed>(w, s);
}

std::string my_party_username(AppState& state) {
  auto config = state.config.lock();
  return config->soulseek.username.value_or("");
}

}  // namespace corvane::party
