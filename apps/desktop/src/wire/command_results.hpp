#pragma once
// What the commands that answer a listed record answer, listed once. CV_PAGE_COMMAND_RESULTS(X)
// calls X(command, result) for each: `command` is the command table's name, `result` the
// type of the JSON answered, a listed record, a list of one, or one that may be null. The
// result types of the page's command map for these commands are made from this list.

#include <optional>
#include <vector>

// clang-format off
#define CV_PAGE_COMMAND_RESULTS(X)                                      \
  X(slsk_search,          std::vector<SearchResult>)                    \
  X(list_transfers,       std::vector<TransferRow>)
// clang-format on
