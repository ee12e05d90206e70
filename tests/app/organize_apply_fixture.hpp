#pragma once
// The organiser's command tests: the music folder set in the settings, apply through the
// command with its changes as JSON, and the reply an apply gives.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "organize/organize_change.hpp"
#include "organize_fixture.hpp"

namespace corvane::organize_fixture {

using organize::OrganizeChange;

inline nlohmann::json changes_json(const std::vector<OrganizeChange>& changes) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : changes)
    out.push_back({{"track_id", c.track_id},
                   {"from", c.from},
                   {"to", c.to},
                   {"error", c.error ? nlohmann::json(*c.error) : nlohmann::json()}});
  return out;
}

class Organize : public OrganizeFixture {
 protected:
  Organize() {
    set_config([&](auto& c) { c.music_folders = {music_}; });
  }
  Answer apply(const std::vector<OrganizeChange>& changes) {
    return run("organize_apply", {{"changes", changes_json(changes)}});
  }
  // The reply of an apply that moved `n` files and could not move `failed`.
  static std::string applied(int n, const std::vector<OrganizeChange>& failed = {}) {
    using Ordered = nlohmann::ordered_json;
    Ordered list = Ordered::array();
    for (const auto& c : failed)
      list.push_back({{"track_id", c.track_id},
                      {"from", c.from},
                      {"to", c.to},
                      {"error", c.error ? Ordered(*c.error) : Ordered()}});
    return Ordered{{"moved", n}, {"failed", list}}.dump();
  }
  fs::path music_ = home_ / "Music";
};

}  // namespace corvane::organize_fixture
