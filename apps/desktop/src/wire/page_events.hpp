#pragma once
// The events pushed to the page and what each carries, listed once. CV_PAGE_EVENTS(X)
// calls X(constant, name, payload) for each: `constant` is the name's constant in the
// application's event list, `payload` the type of the JSON sent. A payload is a listed
// record, a list of one, or std::nullptr_t for a bare null. The page's event map is made from
// this list, and a test holds the application's event constants to it.

#include <cstddef>
#include <vector>

#include "cv/core/library/scanner.hpp"

namespace cv::core::records::page {
// Listed records (wire/page_records.hpp).
using ScanProgress = cv::core::library::ScanProgress;
using ScanSummary = cv::core::library::ScanSummary;
// Records whose structs live in the application or the player library, each written from its
// list (wire/answer_records.hpp, wire/player_records.hpp): only their names are needed here.
struct PlayerEvent {};
struct WishlistHit {};
struct SlskStatus {};
struct LastfmStatus {};
}  // namespace cv::core::records::page

// clang-format off
#define CV_PAGE_EVENTS(X)                                                             \
  X(kLibraryChanged, "library://changed", std::nullptr_t)                             \
  X(kScanProgress,   "scan://progress",   page::ScanProgress)                         \
  X(kScanDone,       "scan://done",       page::ScanSummary)                          \
  X(kPlayerEvent,    "player://event",    page::PlayerEvent)                          \
  X(kTransferUpdate, "transfer://update", std::vector<TransferRow>)                   \
  X(kWishlistHit,    "wishlist://hit",    page::WishlistHit)                          \
  X(kChatMessage,    "chat://message",    ChatMessage)                                \
  X(kChatRooms,      "chat://rooms",      std::nullptr_t)                             \
  X(kSlskStatus,     "slsk://status",     page::SlskStatus)                           \
  X(kPartyUpdate,    "party://update",    PartyUpdate)                                \
  X(kLastfmStatus,   "lastfm://status",   page::LastfmStatus)
// clang-format on
