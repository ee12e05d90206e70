#pragma once
// What the library commands share: the state lookup, one query under the library lock, and
// the list replies written straight from the records.

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "commands/replies.hpp"
#include "cv/core/db/tracks.hpp"

namespace corvane::library_reply {

// The registered state, or null after rejecting the call with the shell's text.
std::shared_ptr<AppState> state_or_reject(Invocation& inv);

// Runs fetch(connection) with the library lock held for the call only.
template <class Fetch>
auto with_library(AppState& state, Fetch&& fetch) {
  auto conn = state.library.lock();
  return std::forward<Fetch>(fetch)(*conn);
}

// `[`, each element by write(writer, element), `]`.
template <class T, class Write>
void write_array(cv::json::Writer& w, const std::vector<T>& items, Write&& write) {
  w.begin_array();
  for (const T& item : items) write(w, item);
  w.end_array();
}

template <class T, class Write>
void respond_list(Reply& reply, const cv::Result<std::vector<T>>& result, Write&& write) {
  respond_command_result(reply, result, [&](cv::json::Writer& w, const std::vector<T>& items) {
    write_array(w, items, write);
  });
}

void write_tracks(cv::json::Writer& w, const std::vector<cv::core::db::Track>& tracks);
void respond_tracks(Reply& reply, const cv::Result<std::vector<cv::core::db::Track>>& result);

// Looks the state up, runs the query under the lock, answers its track list.
template <class Fetch>
void answer_tracks(Invocation& inv, Fetch&& fetch) {
  auto state = state_or_reject(inv);
  if (!state) return;
  respond_tracks(inv.reply, with_library(*state, std::forward<Fetch>(fetch)));
}

}  // namespace corvane::library_reply
