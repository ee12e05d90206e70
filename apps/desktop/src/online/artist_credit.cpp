#include "online/artist_credit.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

std::string join_artist_credit(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  auto credit = value.find("artist-credit");
  if (credit == value.end() || !credit->is_array()) return {};
  std::string out;
  for (const nlohmann::json& element : *credit) {
    if (!element.is_object()) continue;
    const nlohmann::json* name = nullptr;
    if (auto it = element.find("name"); it != element.end()) {
      name = &*it;
    } else if (auto artist = element.find("artist");
               artist != element.end() && artist->is_object()) {
      if (auto it = artist->find("name"); it != artist->end()) name = &*it;
    }
    // Nothing between names: a credit's own join phrases are not part of the text asked for.
    if (name && name->is_string()) out += name->get<std::string>();
  }
  return out;
}

}  // namespace corvane
