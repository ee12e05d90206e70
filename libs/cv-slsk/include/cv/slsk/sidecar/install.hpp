#pragma once
// Installing the daemon into the data folder's "bin": the release archive is downloaded,
// checked against its expected SHA-256 digest before anything is written, and unpacked with
// entries that leave the folder refused. Beside the executable: ".version" and ".sha256".

#include <chrono>
#include <cstdint>
#include <filesystem>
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

// Tests replace the compiled table (the product never does; nothing reads it from the
// environment). An empty optional restores the compiled table.
void set_slskd_digest_table_for_tests(std::optional<std::map<std::string, std::string>> table);

// A downloaded archive whose digest matched; nothing has been written yet.
struct VerifiedRelease {
  std::string version;
  std::string asset_name;
  std::string bytes;
  std::string digest;
};

// Download and check. Failures: "download {url}", "slskd release download failed" (status
// 400..599), "reading slskd release body", and the digest failures. Logs INFO
// "fetching slskd {} from GitHub".
Result<VerifiedRelease> fetch_verified_release(std::string_view version,
                                               const ReleaseSource& source);

// The start's install: keeps an executable whose recorded version is the pinned one or newer
// (an update is never undone); else fetches, verifies and installs the pinned version, then
// writes ".version" last. Gives bin/slskd.
Result<std::filesystem::path> ensure_slskd_installed(const std::filesystem::path& bin_dir,
                                                     const ReleaseSource& source);

// True when bin holds the archive of `version`, ".version" names it and ".sha256" matches the
// archive's bytes: an update install then has nothing to download.
bool release_already_installed(const std::filesystem::path& bin_dir, std::string_view version);

// Writes a verified release into bin: the archive, the unpacked entries (an executable found
// below the top level is renamed to bin/slskd), "+x" on bin/slskd, then ".version" and
// ".sha256". Fails unless bin/slskd is in place as an executable file afterwards. The archive
// stays.
Result<std::filesystem::path> install_verified_release(const std::filesystem::path& bin_dir,
                                                       const VerifiedRelease& release);

// release_already_installed, else fetch_verified_release and install_verified_release.
Result<std::filesystem::path> install_slskd_release(const std::filesystem::path& bin_dir,
                                                    std::string_view version,
                                                    const ReleaseSource& source);

// Unpacks the ZIP archive below the folder. Refuses (and fails the whole extraction on)
// absolute paths, ".." components, NUL characters and links that lead outside the folder.
// Entries are unpacked into a staging folder inside `folder` and moved into place only when
// all of them were accepted, so a refused archive changes nothing.
// Failures: "open {}", "reading zip archive", "extracting {}".
Status extract_release(const std::filesystem::path& archive, const std::filesystem::path& folder);

// The first "slskd" or "slskd.exe" found depth first, the folder itself and two levels below.
std::optional<std::filesystem::path> find_slskd_binary(const std::filesystem::path& folder,
                                                       int depth = 0);

// One GET with a fresh client: any status is a response; the client's error otherwise.
// Downloads have a connect time-out and a low-speed limit, so a stalled host ends the call.
Result<cv::http::Response> http_get(std::string url);

// The limits of every request made here (downloads and the releases API).
struct DownloadLimits {
  std::chrono::milliseconds connect_timeout{15'000};
  long low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_duration{30};
};
// Tests shorten the limits (a stalled host then ends a call within a second or two); an
// empty optional restores the defaults above.
void set_download_limits_for_tests(std::optional<DownloadLimits> limits);

}  // namespace cv::slsk
