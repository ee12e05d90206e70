#pragma once
// The paths the native save dialog has answered in this run. A command that writes to a
// path the page names (the playlist export) writes only to one of these, so a page cannot
// make the program overwrite a file the user never chose.

#include <string>
#include <string_view>

namespace corvane::save_dialog {

// Records the save dialog's answer as sent to the page: a JSON string (the chosen path);
// null (cancelled) or anything else records nothing.
void record_answer(std::string_view answer_json);
void record_path(std::string path);

// Whether the save dialog answered exactly this path (byte for byte) in this run.
bool was_chosen(std::string_view path);

// Forgets every recorded path (tests).
void forget_all();

}  // namespace corvane::save_dialog
