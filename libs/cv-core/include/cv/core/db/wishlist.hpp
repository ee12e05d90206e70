#pragma once
// Writing wishlist entries, and the library test of the wishlist loop. Listing and marking
// entries live with the other Soulseek tables (soulseek.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::core::db {

class LibraryConnection;

// What the user sets on an entry; none means "any".
struct WishlistFields {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::uint32_t> min_bitrate;
  bool lossless_only = false;
  std::optional<std::uint64_t> min_size;
  std::optional<std::uint64_t> max_size;
  bool enabled = true;

  bool operator==(const WishlistFields&) const = default;
};

// A new enabled entry (fields.enabled is not used); answers its id. Failure: "adding
// wishlist".
Result<std::int64_t> add_wishlist(LibraryConnection& conn, const WishlistFields& fields);
// Every field of the entry, enabled included. Failure: "updating wishlist".
Status update_wishlist(LibraryConnection& conn, std::int64_t id, const WishlistFields& fields);
// Failure: "toggling wishlist".
Status set_wishlist_enabled(LibraryConnection& conn, std::int64_t id, bool enabled);
// Failure: "removing wishlist".
Status remove_wishlist(LibraryConnection& conn, std::int64_t id);

// Whether a library track has the title (full lower case on both sides) and, when an
// artist is given (even an empty one), exactly that artist.
Result<bool> library_has_title(LibraryConnection& conn, std::string_view title,
                               const std::optional<std::string>& artist);

}  // namespace cv::core::db
