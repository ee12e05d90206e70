#pragma once
// Events pushed to the page: a name and a JSON payload, sent to every web view.

#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"

namespace corvane {

namespace event {
inline constexpr std::string_view kLibraryChanged = "library://changed";
inline constexpr std::string_view kScanProgress = "scan://progress";
inline constexpr std::string_view kScanDone = "scan://done";
inline constexpr std::string_view kPlayerEvent = "player://event";
inline constexpr std::string_view kTransferUpdate = "transfer://update";
inline constexpr std::string_view kWishlistHit = "wishlist://hit";
inline constexpr std::string_view kChatMessage = "chat://message";
inline constexpr std::string_view kChatRooms = "chat://rooms";
inline constexpr std::string_view kSlskStatus = "slsk://status";
inline constexpr std::string_view kPartyUpdate = "party://update";
inline constexpr std::string_view kLastfmStatus = "lastfm://status";
}  // namespace event

// Emits an event whose payload is pre-serialised JSON text, or JSON null when absent.
void emit_optional_json(const AppHandle& app, std::string_view name,
                        std::optional<std::string> payload);

}  // namespace corvane
