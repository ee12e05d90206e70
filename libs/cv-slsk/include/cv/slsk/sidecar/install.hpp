#pragma once
// Installing the daemon into the data folder's "bin": the release archive is streamed to a
// file under a deadline and a size cap, checked against its expected SHA-256 digest before
// anything is unpacked, and unpacked within a byte budget with entries that leave the folder
// refused. Beside the executable: ".version" and ".sha256".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/base/http.hpp"

namespace cv::slsk {

inline constexpr std::string_view kPinnedSlskdVersion = "0.26.0";
inline constexpr std::string_view kSlskdPlatform = "linux-x64";

// Where releases come from. The product reads the two base URLs from the environment the way
// every web service does (CORVANE_SLSKD_DOWNLOAD_URL, CORVANE_SLSKD_RELEASES_URL; defaults
// "https://github.com" and "https://api.github.com"); tests give their own.
struct ReleaseSource {
  std::string download_base;  // + "/slskd/slskd/releases/download/{version}/{asset}"
  std::string api_base;       // + "/repos/slskd/slskd/releases/latest", ".../tags/{tag}"
  static ReleaseSource from_env();
};

// "slskd-{version}-linux-x64.zip".
std::string slskd_asset_name(std::string_view version);

// The folder "bin" of the application data folder.
std::filesystem::path slskd_bin_dir(const std::filesystem::path& app_data_dir);

// 64 lower-case hex digits of the SHA-256 of the bytes.
std::string hex_lower(std::span<const unsigned char> bytes);
std::string hex_lower(std::string_view bytes);

// A release tag as accepted: [0-9A-Za-z._+-]+ and no "..".
bool valid_release_tag(std::string_view tag);

// True when `latest` is newer than `installed` (numbers by position, missing ones 0, then the
// suffix rule).
bool compare_versions(std::string_view installed, std::string_view latest);

// The latest release's tag without leading "v". Failures: the HTTP client's own error text,
// "fetching latest slskd release", "GitHub releases request failed", "parsing GitHub release"
// (also for a tag that valid_release_tag refuses). User-Agent "corvane".
Result<std::string> fetch_latest_slskd_release(const ReleaseSource& source);

// The expected digest of a version's archive: the table compiled into the program when it
// knows the version, else the "sha256:{hex}" digest the releases API publishes for the asset
// of the release tagged with the version. Nothing known: a failure naming the version.
Result<std::string> expected_slskd_digest(std::string_view version, const ReleaseSource& source);

// Asked now and then while a download runs (about once a second at least); true ends it.
using CancelCheck = std::function<bool()>;

// A downloaded archive whose digest matched, in a file of its own beside the installation;
// nothing is installed yet. The file goes with the object unless an install moved it.
class VerifiedRelease {
 public:
  VerifiedRelease(std::string version, std::string asset_name, std::filesystem::path archive,
                  std::string digest);
  ~VerifiedRelease();
  VerifiedRelease(VerifiedRelease&& other) noexcept;
  VerifiedRelease& operator=(VerifiedRelease&& other) noexcept;
  VerifiedRelease(const VerifiedRelease&) = delete;
  VerifiedRelease& operator=(const VerifiedRelease&) = delete;

  std::string version;
  std::string asset_name;
  std::filesystem::path archive;  // empty once moved into place
  std::string digest;
};

// Downloads into a new file in `folder` (created when missing) while computing its digest,
// then checks it. Failures: "download {url}", "slskd release download failed" (any status
// but 2xx), "slskd release download cancelled", "reading slskd release body" (also for an
// archive past DownloadLimits::max_archive_bytes or its deadline), "writing the slskd
// release into {folder}", and the digest failures. Logs INFO "fetching slskd {} from GitHub".
Result<VerifiedRelease> fetch_verified_release(std::string_view version,
                                               const ReleaseSource& source,
                                               const std::filesystem::path& folder,
                                               const CancelCheck& cancelled = {});

// The start's install: keeps an executable whose recorded version is the pinned one or newer
// (an update is never undone); else fetches, verifies and installs the pinned version, then
// writes ".version" last. Gives bin/slskd.
Result<std::filesystem::path> ensure_slskd_installed(const std::filesystem::path& bin_dir,
                                                     const ReleaseSource& source,
                                                     const CancelCheck& cancelled = {});

// True when bin holds the archive of `version`, ".version" names it and ".sha256" matches the
// archive's bytes: an update install then has nothing to download.
bool release_already_installed(const std::filesystem::path& bin_dir, std::string_view version);

// Writes a verified release into bin: the unpacked entries (an executable found below the top
// level is renamed to bin/slskd), bin/slskd with mode 0755, the archive as
// bin/{asset name}, then ".version" and ".sha256". Fails unless bin/slskd is in place as an
// executable file afterwards. The archive stays.
Result<std::filesystem::path> install_verified_release(const std::filesystem::path& bin_dir,
                                                       VerifiedRelease release);

// What an archive may unpack to. The real release holds one executable of some tens of MB
// and a small web folder.
struct ExtractLimits {
  std::uint64_t max_entry_bytes = std::uint64_t{256} << 20;
  std::uint64_t max_total_bytes = std::uint64_t{512} << 20;
  std::uint64_t max_entries = 20'000;
};
// The first "slskd" or "slskd.exe" found depth first, the folder itself and two levels below.
std::optional<std::filesystem::path> find_slskd_binary(const std::filesystem::path& folder,
                                                       int depth = 0);

// The limits of every request made here (downloads and the releases API). Each request also
// has a deadline for the whole of it, so a host that trickles just above the low speed ends
// too, and a cap on its body.
struct DownloadLimits {
  std::chrono::milliseconds connect_timeout{15'000};
  long low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_duration{30};
  std::chrono::milliseconds archive_deadline{std::chrono::minutes(30)};
  std::chrono::milliseconds reply_deadline{std::chrono::seconds(60)};
  // A release archive is some tens of MB; a reply of the releases API a few kB.
  std::uint64_t max_archive_bytes = std::uint64_t{256} << 20;
  std::uint64_t max_reply_bytes = std::uint64_t{4} << 20;
};

}  // namespace cv::slsk
