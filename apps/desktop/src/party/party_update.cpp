#include "party/party_update.hpp"

#include "cv/base/json_writer.hpp"
#include "host/events.hpp"
#include "state/app_state.hpp"

namespace corvane::party {

namespace {

// Byte order of the keys: album, artist, duration, title, track_id.
void write_sorted_track(cv::json::Writer& w, const PartyTrack& t) {
  w.begin_object();
  w.field("album", t.album);
  w.field("artist", t.artist);
  w.field("duration", t.duration);
  w.field("title", t.title);
  w.field("track_id", t.track_id);
  w.end_object();
}

// Byte order of the keys: host, id, index, is_host, members, playing, position, queue.
void write_sorted_state(cv::json::Writer& w, const PartyState& s) {
  w.begin_object();
  w.field("host", s.host);
  w.field("id", s.id);
  w.field("index", s.index);
  w.field("is_host", s.is_host);
  w.key("members").begin_array();
  for (const std::string& m : s.members) w.value(m);
  w.end_array();
  w.field("playing", s.playing);
  w.field("position", s.position);
  w.key("queue").begin_array();
  for (const PartyTrack& t : s.queue) write_sorted_track(w, t);
  w.end_array();
  w.end_object();
}

}  // namespace

std::string party_update_json(std::string_view room, const PartyState* state) {
  cv::json::Writer w;
  w.begin_object();
  w.field("room", room);
  w.key("state");
  if (state)
    write_sorted_state(w, *state);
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
  w.begin_object();
  w.field("id", s.id);
  w.field("host", s.host);
  w.key("members").begin_array();
  for (const std::string& m : s.members) w.value(m);
  w.end_array();
  serialize_party_queue(w, s.queue);
  w.field("index", s.index);
  w.field("position", s.position);
  w.field("playing", s.playing);
  w.field("is_host", s.is_host);
  w.end_object();
}

std::string my_party_username(AppState& state) {
  auto config = state.config.lock();
  return config->soulseek.username.value_or("");
}

}  // namespace corvane::party
