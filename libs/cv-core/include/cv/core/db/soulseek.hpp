#pragma once
// The Soulseek tables: transfer history, wishlist, chat lines and saved searches.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/soulseek_columns.hpp"
#include "cv/core/records/record.hpp"

namespace cv::core::db {

class LibraryConnection;
class Statement;

enum class TransferState { Queued, Downloading, Paused, Completed, Failed, Cancelled };
inline constexpr TransferState kTransferStates[] = {
    TransferState::Queued,    TransferState::Downloading, TransferState::Paused,
    TransferState::Completed, TransferState::Failed,      TransferState::Cancelled};

// The text stored in transfers.state.
std::string_view transfer_state_text(TransferState state);

// The daemon's words for a transfer's state, lower-cased, in the order they are tested.
struct DaemonStateWord {
  std::string_view word;
  TransferState state;
};

// The one reading of the daemon's state text of a transfer: the first of the daemon's words
// (kDaemonStateWords, in its order) the text holds, letter case aside; failure and
// cancellation words win over completion. None when it holds none of them.
const DaemonStateWord* daemon_state_word(std::string_view daemon_state);
// The state of that word, or none.
std::optional<TransferState> recognized_transfer_state(std::string_view daemon_state);
// The same, a text without any of the words being queued.
TransferState transfer_state_from_text(std::string_view daemon_state);
inline constexpr DaemonStateWord kDaemonStateWords[] = {
    {"timedout", TransferState::Failed},
    {"errored", TransferState::Failed},
    {"failed", TransferState::Failed},
    {"rejected", TransferState::Failed},
    // The daemon's end of a download whose size does not match: a failure.
    {"aborted", TransferState::Failed},
    {"cancelled", TransferState::Cancelled},
    {"removed", TransferState::Cancelled},
    {"succeeded", TransferState::Completed},
    {"completed", TransferState::Completed},
    {"paused", TransferState::Paused},
    {"inprogress", TransferState::Downloading},
    {"initializing", TransferState::Downloading},
    {"queued", TransferState::Queued},
    {"requested", TransferState::Queued},
};

// What a chat line is: said in a room, received or sent in private, or the app's own.
enum class ChatKind { Room, PrivateIn, PrivateOut, System };
inline constexpr ChatKind kChatKinds[] = {ChatKind::Room, ChatKind::PrivateIn, ChatKind::PrivateOut,
                                          ChatKind::System};

// The text stored in chat_messages.kind.
std::string_view chat_kind_text(ChatKind kind);

struct TransferRow {
  CV_TRANSFER_COLUMNS(CV_RECORD_MEMBER)

  bool operator==(const TransferRow&) const = default;
};

struct WishlistItem {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::uint32_t> min_bitrate;
  bool lossless_only = false;
  std::optional<std::int64_t> min_size;
  std::optional<std::int64_t> max_size;
  bool enabled = true;
  std::optional<std::int64_t> last_checked;
  std::optional<std::int64_t> last_hit;
  std::int64_t created_at = 0;

  bool operator==(const WishlistItem&) const = default;
};

struct ChatMessage {
  CV_CHAT_MESSAGE_COLUMNS(CV_RECORD_MEMBER)

  bool operator==(const ChatMessage&) const = default;
};

struct SearchHistoryEntry {
  std::int64_t id = 0;
  std::string query;
  bool saved = false;
  std::int64_t last_used = 0;

  bool operator==(const SearchHistoryEntry&) const = default;
};

// Inserts or refreshes the (username, filename) row; answers its id. The row's id and
// created_at are not used.
Result<std::int64_t> upsert_transfer(LibraryConnection& conn, const TransferRow& row);
// Newest first.
Result<std::vector<TransferRow>> fetch_transfers(LibraryConnection& conn);

// Newest first.
Result<std::vector<WishlistItem>> list_wishlist(LibraryConnection& conn);
// last_checked becomes now; last_hit too when the check found a file.
Status mark_wishlist_checked(LibraryConnection& conn, std::int64_t id, bool hit);

// A line equal to a stored one is silently not stored again; the answer is then the stored
// line's id (0 if none matches, as for a line refused by some other constraint).
Result<std::int64_t> insert_chat_message(LibraryConnection& conn, const ChatMessage& m);

// Row readers by column name, for the history queries of the chat and search commands.
Result<ChatMessage> next_chat_message_row(const Statement& stmt);
void reverse_chat_rows(std::vector<ChatMessage>& rows);
Result<SearchHistoryEntry> next_search_history_row(const Statement& stmt);
// Reads id, query and last_used; saved is always true.
Result<SearchHistoryEntry> next_saved_search_row(const Statement& stmt);

// The rooms that share the now-playing track automatically, by name.
Result<std::vector<std::string>> auto_share_rooms(LibraryConnection& conn);

}  // namespace cv::core::db
