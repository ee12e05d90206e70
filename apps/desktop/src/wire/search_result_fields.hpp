#pragma once
// A peer's answer to a search as the page receives it, listed once (see
// cv/core/records/record.hpp). The members are those of cv::slsk::SearchResult and SearchFile; two
// keys are not the member names. The slsk_search writer and the page's types are made from these
// lists.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// clang-format off
// `bitrate` in kbps and `length` in seconds, when the peer gave them.
#define CV_SEARCH_FILE_FIELDS(X)                                          \
  /* member  type                          key */                         \
  X(filename, std::string,                  "filename")                   \
  X(size,     std::uint64_t,                "size")                       \
  X(bit_rate, std::optional<std::uint32_t>, "bitrate")                    \
  X(length,   std::optional<std::uint32_t>, "length")

#define CV_SEARCH_RESULT_FIELDS(X)                                        \
  X(username,             std::string,             "username")            \
  X(upload_speed,         std::uint64_t,           "upload_speed")        \
  X(has_free_upload_slot, bool,                    "has_free_slot")       \
  X(files,                std::vector<SearchFile>, "files")
// clang-format on
