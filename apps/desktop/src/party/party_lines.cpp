#include "party/party_lines.hpp"

namespace corvane::party {

// Parties are not built yet: a party line is only stored and shown as a room line.
void handle_party_message(const AppHandle&, std::string_view, std::string_view, std::string_view) {}

}  // namespace corvane::party
