#pragma once
// Argument records several of the library's commands take (see commands/arg_record.hpp).

#include <string>

#include "commands/arg_record.hpp"

namespace corvane {

// clang-format off
#define CV_PATH_ARGS(X) X(path, std::string, "path")
// clang-format on
CV_COMMAND_ARGS(PathArgs, CV_PATH_ARGS)

}  // namespace corvane
