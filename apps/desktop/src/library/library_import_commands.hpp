#pragma once
// Artwork thumbnails, the database backup and the M3U and iTunes imports.

#include <filesystem>
#include <string>

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

struct AppState;

// Whether read_art may serve this path: inside the artwork cache, or some track's or album's
// art_path (state may be null before set-up, then only the cache counts).
bool art_path_allowed(const std::string& path, const std::filesystem::path& art_dir,
                      AppState* state);

void read_art(Invocation& inv, Args& args);
void backup_database(Invocation& inv, Args& args);
void import_playlist_m3u(Invocation& inv, AppState& state, Args& args);
void import_itunes_xml(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
