#pragma once
// The library scan commands.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane {

void scan_library(Invocation& inv, Args& args);
void downloads_scan(Invocation& inv, Args& args);

}  // namespace corvane
