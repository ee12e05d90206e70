/*
 * Answers the playlist commands by running one database call for each under the library lock.
 * Changes go through answer_null, inserts through answer_new_id, and reads through the shared list
 * helpers; each path looks the state up first and stops if that lookup has already rejected the
 * call. Arguments are read by position inside the callbacks, so after the state lookup and with
 * the lock held.
 */
#include "commands/playlist_commands.hpp"

#include "commands/library_replies.hpp"
#include "cv/core/db/playlists.hpp"

namespace corvane {

namespace db = cv::core::db;
using library_reply::state_or_reject;
using library_reply::with_library;

namespace {

// A smart playlist's read is bounded; plain ones are read whole.
constexpr std::uint32_t kPlaylistRowLimit = 2000;

// The callback has run and with_library has returned before respond_null is entered, so the lock
// is already released when the reply is written. The commands capture args by reference and rely
// on the callback finishing within this call.
template <class Change>
void answer_null(Invocation& inv, Change&& change) {
  auto state = state_or_reject(inv);
  if (!state) return;
  respond_null(inv.reply, with_library(*state, std::forward<Change>(change)));
}

// Same flow as answer_null, but the insert's integer result becomes the reply body.
template <class Insert>
void answer_new_id(Invocation& inv, Insert&& insert) {
  auto state = state_or_reject(inv);
  if (!state) return;
  respond_integer_result(inv.reply, with_library(*state, std::forward<Insert>(insert)));
}

}  // namespace

void list_playlists(Invocation& inv, Args&) {
  auto state = state_or_reject(inv);
  if (!state) return;
  // The records are fetched under the lock, but their JSON is written after its release.
  library_reply::respond_list(inv.reply, with_library(*state, db::fetch_playlists),
                              db::write_playlist_summary_json);
}

void create_playlist(Invocation& inv, Args& args) {
  answer_new_id(inv,
                [&](db::LibraryConnection& c) { return db::insert_playlist(c, args.text(0)); });
}

void create_smart_playlist(Invocation& inv, Args& args) {
  answer_new_id(inv, [&](db::LibraryConnection& c) {
    return db::insert_smart_playlist(c, args.text(0), args.text(1));
  });
}

void update_smart_playlist(Invocation& inv, Args& args) {
  answer_null(inv, [&](db::LibraryConnection& c) {
    return db::update_smart_playlist(c, args.i64(0), args.text(1), args.text(2));
  });
}

void rename_playlist(Invocation& inv, Args& args) {
  answer_null(inv, [&](db::LibraryConnection& c) {
    return db::rename_playlist(c, args.i64(0), args.text(1));
  });
}

void delete_playlist(Invocation& inv, Args& args) {
  answer_null(inv, [&](db::LibraryConnection& c) { return db::delete_playlist(c, args.i64(0)); });
}

void playlist_tracks(Invocation& inv, Args& args) {
  library_reply::answer_tracks(inv, [&](db::LibraryConnection& c) {
    return db::load_playlist_tracks(c, args.i64(0), kPlaylistRowLimit);
  });
}

void append_to_playlist(Invocation& inv, Args& args) {
  answer_null(inv, [&](db::LibraryConnection& c) {
    return db::insert_playlist_track(c, args.i64(0), args.i64(1));
  });
}

void remove_from_playlist(Invocation& inv, Args& args) {
  answer_null(inv, [&](db::LibraryConnection& c) {
    return db::remove_playlist_track(c, args.i64(0), args.i64(1));
  });
}

void move_in_playlist(Invocation& inv, Args& args) {
  answer_null(inv, [&](db::LibraryConnection& c) {
    return db::move_playlist_entry(c, args.i64(0), args.u32(1), args.u32(2));
  });
}

}  // namespace corvane
