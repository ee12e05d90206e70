#pragma once
// What the installation's sources share among themselves, outside the library's API.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/base/http.hpp"

namespace cv::slsk::detail {

inline constexpr std::string_view kLogTarget = "cv_slsk::sidecar::install";

// One request under the download limits. The failure keeps its kind, so a caller can tell a
// body that broke off from a host that never answered.
std::expected<cv::http::Response, cv::http::Failure> fetch_limited(cv::http::Request request);

// The HTTP client's error as a chain: the kind of failure over the transport's own text.
Error client_error(const cv::http::Failure& failure);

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

// Unpacks a ZIP archive held in memory into a staging folder inside `folder` (created with
// its parents). `archive` names the archive in messages. Failures: "reading zip archive",
// "extracting {archive}".
Result<StagedRelease> stage_release(std::string_view archive_bytes,
                                    const std::filesystem::path& archive,
                                    const std::filesystem::path& folder);

}  // namespace cv::slsk::detail
