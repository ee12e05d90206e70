// Installing the daemon into "bin": download, digest check, staged extraction, records.

#include <fmt/format.h>
#include <sys/stat.h>

#include <system_error>

#include "cv/base/files.hpp"
#include "cv/base/log.hpp"
#include "cv/base/unicode.hpp"
#include "cv/slsk/sidecar/install.hpp"
#include "sidecar/install_detail.hpp"

namespace cv::slsk {
namespace fs = std::filesystem;
namespace {

using detail::kLogTarget;
using detail::quoted_path;
using detail::quoted_text;

// A record that is missing or unreadable reads as the empty text.
std::string read_record(const fs::path& path) {
  auto text = files::read_file_bytes(path);
  return text ? std::move(*text) : std::string();
}

Status write_file(const fs::path& path, std::string_view bytes) {
  return files::replace_file(path, bytes, 0644);
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// "chmod +x" without a shell: execute for the owner, and for group and others where they
// may read the file.
void make_executable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const mode_t mode = st.st_mode & 07777;
  (void)::chmod(path.c_str(), mode | S_IXUSR | ((mode & (S_IRGRP | S_IROTH)) >> 2));
}

Status create_bin(const fs::path& bin_dir) {
  std::error_code ec;
  fs::create_directories(bin_dir, ec);
  if (ec) return fail(Error(ec.message()).with_context(fmt::format("create {}", bin_dir.string())));
  return {};
}

// How a verified release is put in place: by the start (the archive goes afterwards, the
// version is recorded last) or by an update (the archive stays for the next check).
enum class Placement { Start, Update };

Result<fs::path> place_release(const fs::path& bin_dir, const VerifiedRelease& release,
                               Placement how) {
  // Both names become paths inside bin.
  if (!valid_release_tag(release.version) ||
      release.asset_name != slskd_asset_name(release.version))
    return fail(fmt::format("invalid slskd release {}", quoted_text(release.asset_name)));
  if (auto created = create_bin(bin_dir); !created) return fail(std::move(created.error()));
  const fs::path archive = bin_dir / release.asset_name;
  const fs::path executable = bin_dir / "slskd";

  auto staged = detail::stage_release(release.bytes, archive, bin_dir);
  if (!staged) return fail(std::move(staged.error()));
  // Searched among the archive's own entries, so a stale executable elsewhere in bin is
  // never taken for the new one; the top level comes first.
  std::optional<fs::path> found;
  if (fs::is_regular_file(staged->dir() / "slskd"))
    found = staged->dir() / "slskd";
  else
    found = find_slskd_binary(staged->dir());
  if (!found)
    return fail(fmt::format("no slskd binary found after extracting into {}", bin_dir.string()));
  const fs::path placed = bin_dir / found->lexically_relative(staged->dir());

  if (auto written = write_file(archive, release.bytes); !written)
    return fail(
        std::move(written.error()).with_context(fmt::format("write {}", quoted_path(archive))));
  auto drop_archive = [&] {
    std::error_code ignored;
    if (how == Placement::Start) fs::remove(archive, ignored);
  };
  if (auto committed = staged->commit(bin_dir); !committed) {
    drop_archive();
    return fail(
        std::move(committed.error()).with_context(fmt::format("extracting {}", archive.string())));
  }
  if (placed != executable) {
    std::error_code ec;
    fs::rename(placed, executable, ec);
    if (ec) {
      drop_archive();
      return fail(Error(ec.message())
                      .with_context(fmt::format("move {} to {}", quoted_path(placed),
                                                quoted_path(executable))));
    }
  }
  if (how == Placement::Update) make_executable(executable);
  if (!is_executable_file(executable)) {
    drop_archive();
    return fail(fmt::format("{} is not an executable file", executable.string()));
  }

  if (how == Placement::Start) {
    auto sha = write_file(bin_dir / ".sha256", release.digest);
    drop_archive();
    if (!sha) return fail(std::move(sha.error()).with_context("writing .sha256"));
    // Written last: a start that failed earlier installs again next time.
    (void)write_file(bin_dir / ".version", release.version);
  } else {
    if (auto w = write_file(bin_dir / ".version", release.version); !w)
      return fail(std::move(w.error()).with_context("writing .version"));
    if (auto w = write_file(bin_dir / ".sha256", release.digest); !w)
      return fail(std::move(w.error()).with_context("writing .sha256"));
  }
  return executable;
}

}  // namespace

Result<VerifiedRelease> fetch_verified_release(std::string_view version,
                                               const ReleaseSource& source) {
  // The version goes into a URL and into file names in bin.
  if (!valid_release_tag(version))
    return fail(fmt::format("invalid slskd version {}", quoted_text(version)));
  std::string asset = slskd_asset_name(version);
  const std::string url =
      fmt::format("{}/slskd/slskd/releases/download/{}/{}", source.download_base, version, asset);
  log::info(kLogTarget, "fetching slskd {} from GitHub", version);

  http::Request request;
  request.url = url;
  auto reply = detail::fetch_limited(std::move(request));
  long status = reply ? reply->status : reply.error().status;
  if (status >= 400 && status <= 599)
    return fail(Error(http::status_text(status)).with_context("slskd release download failed"));
  if (!reply) {
    const http::Failure& failure = reply.error();
    if (failure.kind == http::FailureKind::Body)
      return fail(detail::client_error(failure).with_context("reading slskd release body"));
    return fail(detail::client_error(failure).with_context(fmt::format("download {}", url)));
  }

  std::string digest = hex_lower(reply->body);
  auto expected = expected_slskd_digest(version, source);
  if (!expected) return fail(std::move(expected.error()));
  if (*expected != digest)
    return fail(Error(fmt::format("expected {}, received {}", *expected, digest))
                    .with_context(fmt::format("slskd {} archive digest mismatch", version)));
  return VerifiedRelease{std::string(version), std::move(asset), std::move(reply->body),
                         std::move(digest)};
}

Result<fs::path> ensure_slskd_installed(const fs::path& bin_dir, const ReleaseSource& source) {
  if (auto created = create_bin(bin_dir); !created) return fail(std::move(created.error()));
  const fs::path executable = bin_dir / "slskd";
  struct stat st {};
  if (::stat(executable.c_str(), &st) == 0) {
    const std::string record = read_record(bin_dir / ".version");
    const std::string_view recorded = unicode::trim_white_space(record);
    // An update installed a newer version; going back to the pinned one would undo it.
    if (!recorded.empty() && !compare_versions(recorded, kPinnedSlskdVersion)) {
      log::debug(kLogTarget, "slskd binary already present (v{})", recorded);
      return executable;
    }
  }
  auto release = fetch_verified_release(kPinnedSlskdVersion, source);
  if (!release) return fail(std::move(release.error()));
  return place_release(bin_dir, *release, Placement::Start);
}

bool release_already_installed(const fs::path& bin_dir, std::string_view version) {
  if (!valid_release_tag(version)) return false;
  if (unicode::trim_white_space(read_record(bin_dir / ".version")) != version) return false;
  const std::string record = read_record(bin_dir / ".sha256");
  const std::string_view digest = unicode::trim_white_space(record);
  if (digest.empty()) return false;
  auto archive = files::read_file_bytes(bin_dir / slskd_asset_name(version));
  if (!archive || hex_lower(*archive) != digest) return false;
  if (auto known = detail::known_digest(version); known && *known != digest) return false;
  return is_executable_file(bin_dir / "slskd");
}

Result<fs::path> install_verified_release(const fs::path& bin_dir, const VerifiedRelease& release) {
  return place_release(bin_dir, release, Placement::Update);
}

Result<fs::path> install_slskd_release(const fs::path& bin_dir, std::string_view version,
                                       const ReleaseSource& source) {
  if (auto created = create_bin(bin_dir); !created) return fail(std::move(created.error()));
  if (release_already_installed(bin_dir, version)) {
    log::debug(kLogTarget, "slskd {} zip already present and verified", version);
    return bin_dir / "slskd";
  }
  auto release = fetch_verified_release(version, source);
  if (!release) return fail(std::move(release.error()));
  return install_verified_release(bin_dir, *release);
}

}  // namespace cv::slsk
