#include "soulseek/share_commands.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/replies.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "daemon/daemon_client.hpp"
#include "soulseek/peers.hpp"
#include "soulseek/transfer_states.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace {

namespace fs = std::filesystem;
using wire::ShareItem;
using wire::Upload;

// A walk shows at most five levels of a share and this many entries of each folder, so a
// huge share costs a bounded time.
constexpr int kShareLevels = 5;
constexpr std::size_t kEntriesPerFolder = 2000;

// A name as the page shows it; "?" for none or one that is not UTF-8.
std::string display_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || !cv::json::is_valid_utf8(name)) return "?";
  return name;
}

// The last named component ("/music/" gives "music", "/" none).
std::string folder_name(const fs::path& path) {
  std::string last;
  for (const fs::path& part : path.relative_path()) {
    const std::string text = part.native();
    if (text.empty() || text == ".") continue;
    last = text;
  }
  return display_name(last);
}

// A folder of the own shares: its folders first, then its files, as the walk meets them.
ShareItem share_tree(const fs::path& folder, int level) {
  ShareItem item;
  std::vector<ShareItem>& directories = item.directories.emplace();
  std::vector<ShareItem>& files = item.files.emplace();
  std::error_code ec;
  fs::directory_iterator it;
  if (level < kShareLevels) it = fs::directory_iterator(folder, ec);
  std::size_t examined = 0;
  for (; !ec && it != fs::directory_iterator() && examined < kEntriesPerFolder;
       it.increment(ec), ++examined) {
    const std::string name = it->path().filename().native();
    const fs::path path = folder / name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      directories.push_back(share_tree(path, level + 1));
      continue;
    }
    // Anything else that can be looked up is a file; a dangling link is left out.
    if (::stat(path.c_str(), &st) != 0) continue;
    ShareItem& file = files.emplace_back();
    file.filename.emplace(display_name(name));
    file.size.emplace(static_cast<std::uint64_t>(st.st_size));
  }
  item.name.emplace(folder_name(folder));
  return item;
}

}  // namespace

cv::Result<std::vector<Upload>> slsk_uploads(AppState& state) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  auto listed = from_daemon(cv::slsk::slskd_list_uploads(*client));
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<Upload> uploads;
  uploads.reserve(listed->size());
  for (cv::slsk::Transfer& t : *listed) {
    const wire::UploadStatus status = slsk::upload_status(t);
    uploads.push_back({std::move(t.id), std::move(t.username), std::move(t.filename), t.size,
                       t.bytes_transferred, t.average_speed, std::move(t.state),
                       std::move(t.exception), t.place_in_queue, status});
  }
  return uploads;
}

cv::Status slsk_cancel_upload(AppState& state, CancelUploadArgs args) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  return from_daemon(cv::slsk::slskd_cancel_upload(*client, args.username, args.id));
}

cv::Result<BrowsedShares> slsk_browse(AppState& state, UsernameArgs args) {
  const std::string& username = args.username;
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  // Passed on as received: the page reads the listing, we only relay it.
  auto listing = from_daemon(cv::slsk::slskd_browse_user(*client, username));
  if (!listing) return std::unexpected(std::move(listing.error()));
  slsk::touch_recent(state, username);
  return BrowsedShares{std::move(*listing)};
}

cv::Result<ShareItem> my_shares(AppState& state) {
  // Copied so the walk runs with no lock held.
  const std::vector<fs::path> folders = state.config.lock()->soulseek.share_folders;
  ShareItem shares;
  std::vector<ShareItem>& directories = shares.directories.emplace();
  for (const fs::path& folder : folders) directories.push_back(share_tree(folder, 0));
  shares.files.emplace();
  return shares;
}

}  // namespace corvane
