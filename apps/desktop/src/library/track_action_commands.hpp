#pragma once
// Marks on tracks (rating, loved), library matching for search results, and showing a
// track's folder in the file manager.

#include <any>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

struct SlskFileMatch {
  std::string title;
  std::optional<std::string> artist;
};

// Reads the `files` list of library_match_batch (a std::vector<SlskFileMatch>).
cv::Result<std::any> read_slsk_file_matches(const nlohmann::json& value);

// The folder that holds the path, as text; the path itself when it has none.
std::string containing_folder(std::string_view path);
// "file://" and the path with every byte outside the URI path characters percent-encoded.
std::string file_uri(std::string_view absolute_path);

void track_set_rating(Invocation& inv, AppState& state, Args& args);
void track_set_loved(Invocation& inv, AppState& state, Args& args);
void bulk_set_rating(Invocation& inv, AppState& state, Args& args);
void bulk_set_loved(Invocation& inv, AppState& state, Args& args);
void bulk_delete_from_library(Invocation& inv, AppState& state, Args& args);
void library_match_batch(Invocation& inv, AppState& state, Args& args);
void reveal_in_finder(Invocation& inv, Args& args);

}  // namespace corvane
