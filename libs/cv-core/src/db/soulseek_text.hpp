#pragma once
// The Soulseek tables' states and kinds read back from their stored texts.

#include <string_view>

#include "cv/core/db/soulseek.hpp"

namespace cv::core::db {

// The state stored under `text`. A text no state is stored under can only come from outside
// the app; it is read as the daemon's text would be, so the row stays readable.
TransferState stored_value(TransferState, std::string_view text);
// The kind stored under `text`; any other text reads as a line of the app's own.
ChatKind stored_value(ChatKind, std::string_view text);

}  // namespace cv::core::db
