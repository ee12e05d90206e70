#pragma once
// The fixed set of commands, grouped by the subsystem each serves. The table is a
// compile-time constant; nothing is built when the program runs.

#include <span>
#include <string_view>

#include "commands/command_entry.hpp"

namespace corvane {

// Every command, grouped by the subsystem it serves.
std::span<const CommandSpec> command_table();

// The entry whose name is exactly this one (byte for byte), or null.
const CommandSpec* find_command(std::string_view name);

}  // namespace corvane
