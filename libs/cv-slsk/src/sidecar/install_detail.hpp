#pragma once
// What the installation's sources share among themselves, outside the library's API, and the
// hooks its tests use.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/base/http.hpp"
#include "cv/slsk/sidecar/install.hpp"

namespace cv::slsk::detail {

inline constexpr std::string_view kLogTarget = "cv_slsk::sidecar::install";

// The limits in force: the defaults, or a test's.
DownloadLimits download_limits();
ExtractLimits extract_limits();

// One request whose reply is read into memory, under the download limits and the reply's
// deadline and cap. The failure keeps its kind, so a caller can tell a body that broke off
// from a host that never answered.
std::expected<cv::http::Response, cv::http::Failure> fetch_reply(cv::http::Request request);

// A release archive's request, its 2xx body handed to `sink`, under the download limits and
// the archive's deadline and cap.
std::expected<cv::http::Response, cv::http::Failure> fetch_archive(cv::http::Request request,
                                                                   const cv::http::BodySink& sink,
                                                                   const CancelCheck& cancelled);

// The HTTP client's error as a chain: the kind of failure over the transport's own text; a
// body past its cap is named with the cap.
Error client_error(const cv::http::Failure& failure, std::uint64_t cap = 0);

// A text or path between double quotes, with backslash, double quote and control characters
// escaped, as messages show paths.
std::string quoted_text(std::string_view text);
std::string quoted_path(const std::filesystem::path& path);

// The digest the program's own table (or a test's) holds for a version.
std::optional<std::string> known_digest(std::string_view version);

// An archive's entries unpacked and checked in a fresh folder inside the target folder, not
// yet in place. The staging folder goes with the object.
class StagedRelease {
 public:
  StagedRelease() = default;
  explicit StagedRelease(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~StagedRelease();
  StagedRelease(StagedRelease&& other) noexcept : dir_(std::move(other.dir_)) {
    other.dir_.clear();
  }
  StagedRelease& operator=(StagedRelease&&) = delete;
  StagedRelease(const StagedRelease&) = delete;
  StagedRelease& operator=(const StagedRelease&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Moves every staged entry into `folder` at its relative path: folders are merged, other
  // entries of the same name replaced. The cause of a failure is the system's text.
  Status commit(const std::filesystem::path& folder);

 private:
  std::filesystem::path dir_;
};

// Unpacks the ZIP archive in `file` into a staging folder inside `folder` (created with its
// parents), within the limits. `archive` names the archive in messages. Failures: "open {}",
// "reading zip archive", "extracting {archive}".
Result<StagedRelease> stage_release(const std::filesystem::path& file,
                                    const std::filesystem::path& archive,
                                    const std::filesystem::path& folder,
                                    const ExtractLimits& limits);

}  // namespace cv::slsk::detail

// What only tests reach: the steps the start and the update install make up, and the limits
// and digest table the tests put in place of the product's.
namespace cv::slsk {

// Tests replace the compiled table (the product never does; nothing reads it from the
// environment). An empty optional restores the compiled table.
void set_slskd_digest_table_for_tests(std::optional<std::map<std::string, std::string>> table);

// release_already_installed, else fetch_verified_release and install_verified_release.
Result<std::filesystem::path> install_slskd_release(const std::filesystem::path& bin_dir,
                                                    std::string_view version,
                                                    const ReleaseSource& source,
                                                    const CancelCheck& cancelled = {});

// Tests shrink the limits of the installs; an empty optional restores the defaults (install.hpp).
void set_extract_limits_for_tests(std::optional<ExtractLimits> limits);

// Unpacks the ZIP archive below the folder. Refuses (and fails the whole extraction on)
// absolute paths, ".." components, NUL characters, links that lead outside the folder, and
// archives past the limits; any failed write fails it too. Folders get mode 0755, files 0755
// when the archive marks them executable and 0644 otherwise. Entries are unpacked into a
// staging folder inside `folder` and moved into place only when all of them were written,
// so a refused archive changes nothing.
// Failures: "open {}", "reading zip archive", "extracting {}".
Status extract_release(const std::filesystem::path& archive, const std::filesystem::path& folder,
                       const ExtractLimits& limits = {});

// One GET with a fresh client under the limits of a reply read into memory: any status is a
// response; the client's error otherwise.
Result<cv::http::Response> http_get(std::string url);

// Tests shorten the limits (a stalled host then ends a call within a second or two); an
// empty optional restores the defaults (install.hpp).
void set_download_limits_for_tests(std::optional<DownloadLimits> limits);

}  // namespace cv::slsk
