/*
 * Turns the command list into a constant table and looks entries up by name. The table keeps the
 * list's order; a second array of positions, sorted by name at compile time, serves a binary
 * search, whose result the router hands to the dispatcher.
 */
#include "app/command_table.hpp"

#include "app/command_list.hpp"
#include "commands/command_runner.hpp"
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>

namespace corvane {

namespace {

using enum CommandKind;

// Name and handler may differ: smart_playlist_tracks is listed with playlist_tracks, so both names
// run the same function.
#define CV_TABLE_ENTRY(name, kind, handler) command<&handler>(#name, kind),
constexpr CommandSpec kCommands[] = {CV_COMMANDS(CV_TABLE_ENTRY)};
#undef CV_TABLE_ENTRY

constexpr std::size_t kCount = std::size(kCommands);

// Positions of the entries in byte order of their names, for the lookup.
constexpr auto kByName = [] {
  std::array<std::uint16_t, kCount> order{};
  std::iota(order.begin(), order.end(), std::uint16_t{0});
  std::ranges::sort(order, [](std::uint16_t a, std::uint16_t b) {
    return kCommands[a].name < kCommands[b].name;
  });
  return order;
}();

constexpr bool names_unique() {
  // Sorting puts equal names side by side, so comparing neighbours finds every duplicate.
  for (std::size_t i = 1; i < kCount; ++i)
    if (kCommands[kByName[i]].name == kCommands[kByName[i - 1]].name) return false;
  return true;
}
static_assert(names_unique(), "command names are unique");

constexpr bool all_handled() {
  return std::ranges::all_of(kCommands, [](const CommandSpec& c) { return c.run != nullptr; });
}
static_assert(all_handled(), "every command has a handler");

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
  const auto* it = std::ranges::lower_bound(kByName, name, std::less<>{},
                                            [](std::uint16_t i) { return kCommands[i].name; });
  // The search gives the first name not less than the one asked for, which may be the end or a
  // different name.
  if (it == kByName.end() || kCommands[*it].name != name) return nullptr;
  return &kCommands[*it];
}

bool invoke_router(Invocation& invocation) {
  // An unknown name reaches the dispatcher as null.
  return route_command(find_command(invocation.name), invocation);
}

}  // namespace corvane
