// Installing the daemon into "bin": download, digest check, staged extraction, records.

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "cv/base/digest.hpp"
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

// Both records hold the bare text with no line break after it; their readers still trim white
// space before using it.
Status write_file(const fs::path& path, std::string_view bytes) {
  return files::replace_file(path, bytes, 0644);
}

// stat follows links, so a link to a regular file passes. The execute bit that counts is the
// owner's.
bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

// The daemon's mode, whatever the archive recorded.
constexpr mode_t kExecutableMode = 0755;

// A download written to a new file in `folder`, its digest computed as it arrives.
class DownloadFile {
 public:
  // mkostemp writes the name it picked over the XXXXXX, so `pattern` holds the real path
  // afterwards. The file starts out readable and writable by its owner alone, which is why
  // place_release sets the mode of an archive it keeps.
  static Result<DownloadFile> create(const fs::path& folder) {
    std::string pattern = (folder / ".download-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(files::os_error_text(errno));
    return DownloadFile(fd, fs::path(pattern));
  }
  // The source is left with -1 and an empty path, so its destructor neither closes nor deletes
  // what has moved on.
  DownloadFile(DownloadFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
  DownloadFile& operator=(DownloadFile&&) = delete;
  // Unless release() took the path first, the file is deleted here. Each early return in
  // fetch_verified_release relies on this to leave no partial download behind.
  ~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }

  // False once a write failed; error() tells why.
  bool write(std::string_view piece) {
    sha_.update(piece);
    // The system may take less than it was given: if 4096 bytes of a 16384-byte piece are
    // accepted, the next round offers the remaining 12288. An interrupted call is repeated with
    // the same bytes.
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved at once, because later system calls may overwrite errno before the caller asks for
        // the cause.
        errno_ = errno;
        return false;
      }
      piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Closes the file; false when the last of it could not be written.
  bool finish() {
    // The descriptor is given up before the result is known, so the destructor cannot close it a
    // second time. A delayed write error may surface only in this close, and an earlier write
    // error keeps its place as the cause.
    const int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0 && errno_ == 0) errno_ = errno;
    return rc == 0 && errno_ == 0;
  }
  int error() const { return errno_; }
  std::string digest() { return cv::digest::hex(sha_.finish()); }
  // The file is the caller's from now on.
  fs::path release() { return std::exchange(path_, {}); }

 private:
  DownloadFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  fs::path path_;
  cv::digest::Sha256 sha_;
  int errno_ = 0;
};

// A folder that already exists counts as success, so an entry point and place_release can both
// call this in one install.
Status create_bin(const fs::path& bin_dir) {
  std::error_code ec;
  fs::create_directories(bin_dir, ec);
  if (ec) return fail(Error(ec.message()).with_context(fmt::format("create {}", bin_dir.string())));
  return {};
}

// How a verified release is put in place: by the start (the archive goes afterwards, the
// version is recorded last) or by an update (the archive stays for the next check).
enum class Placement { Start, Update };

// `release` is taken by value, so its destructor deletes the downloaded archive on each early
// return. Staging and the search for the binary come before the commit: an archive that fails
// either of them leaves the installed files as they were.
Result<fs::path> place_release(const fs::path& bin_dir, VerifiedRelease release, Placement how) {
  // Both names become paths inside bin.
  if (!valid_release_tag(release.version) ||
      release.asset_name != slskd_asset_name(release.version))
    return fail(fmt::format("invalid slskd release {}", quoted_text(release.asset_name)));
  if (auto created = create_bin(bin_dir); !created) return fail(std::move(created.error()));
  const fs::path archive = bin_dir / release.asset_name;
  const fs::path executable = bin_dir / "slskd";

  // The bytes are read from the temporary download; `archive` is the name it is known by in
  // messages.
  auto staged = detail::stage_release(release.archive, archive, bin_dir, detail::extract_limits());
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
  // The position inside the staging folder is carried over to bin: a binary found at
  // "{staging}/release/slskd" will be at "bin/release/slskd" once the commit has moved it.
  const fs::path placed = bin_dir / found->lexically_relative(staged->dir());

  if (auto committed = staged->commit(bin_dir); !committed)
    return fail(
        std::move(committed.error()).with_context(fmt::format("extracting {}", archive.string())));
  // A binary from a subfolder still has to reach the fixed path that callers are given. The rename
  // replaces an executable of an earlier install in one step.
  if (placed != executable) {
    std::error_code ec;
    fs::rename(placed, executable, ec);
    if (ec)
      return fail(Error(ec.message())
                      .with_context(fmt::format("move {} to {}", quoted_path(placed),
                                                quoted_path(executable))));
  }
  // The mode set during extraction depends on the archive, so it is set again here. chmod also
  // succeeds on a folder, hence the check of the file type after it.
  if (::chmod(executable.c_str(), kExecutableMode) != 0 || !is_executable_file(executable))
    return fail(fmt::format("{} is not an executable file", executable.string()));

  // `release.archive` stays set in this branch, so the download is deleted on return. A failed
  // write of .version is let pass, since the executable is usable: the record then stays missing
  // or older than the pinned version, and the next start installs again.
  if (how == Placement::Start) {
    if (auto sha = write_file(bin_dir / ".sha256", release.digest); !sha)
      return fail(std::move(sha.error()).with_context("writing .sha256"));
    // Written last: a start that failed earlier installs again next time.
    (void)write_file(bin_dir / ".version", release.version);
    return executable;
  }
  // Kept for the next update check, which then has nothing to download.
  std::error_code ec;
  // A rename works within one file system; install_slskd_release downloads into bin itself, which
  // ensures that. release_already_installed later looks for the archive under this name.
  fs::rename(release.archive, archive, ec);
  if (!ec) fs::permissions(archive, fs::perms(0644), ec);
  if (ec)
    return fail(Error(ec.message()).with_context(fmt::format("write {}", quoted_path(archive))));
  // The file now belongs to bin, so the destructor must have nothing left to delete.
  release.archive.clear();
  // If .version is written and .sha256 then fails, an older digest record does not match the new
  // archive, and release_already_installed answers false until an update completes.
  if (auto w = write_file(bin_dir / ".version", release.version); !w)
    return fail(std::move(w.error()).with_context("writing .version"));
  if (auto w = write_file(bin_dir / ".sha256", release.digest); !w)
    return fail(std::move(w.error()).with_context("writing .sha256"));
  return executable;
}

}  // namespace

// Takes over the file at `archive`: from here on this object deletes it, unless the path is moved
// out or cleared.
VerifiedRelease::VerifiedRelease(std::string version, std::string asset_name, fs::path archive,
                                 std::string digest)
    : version(std::move(version)),
      asset_name(std::move(asset_name)),
      archive(std::move(archive)),
      digest(std::move(digest)) {}

// An empty path marks an object that owns no file. A failed removal is ignored, as a destructor
// has no way to report it.
VerifiedRelease::~VerifiedRelease() {
  if (archive.empty()) return;
  std::error_code ignored;
  fs::remove(archive, ignored);
}

// The path is exchanged and not just moved, because a moved-from path need not be empty, and
// ownership is judged by emptiness.
VerifiedRelease::VerifiedRelease(VerifiedRelease&& other) noexcept
    : version(std::move(other.version)),
      asset_name(std::move(other.asset_name)),
      archive(std::exchange(other.archive, {})),
      digest(std::move(other.digest)) {}

VerifiedRelease& VerifiedRelease::operator=(VerifiedRelease&& other) noexcept {
  if (this != &other) {
    // The file held so far is removed before its path is overwritten, otherwise it would stay on
    // disk with no owner. The check for self-assignment keeps an object from deleting its own
    // archive here.
    if (!archive.empty()) {
      std::error_code ignored;
      fs::remove(archive, ignored);
    }
    version = std::move(other.version);
    asset_name = std::move(other.asset_name);
    archive = std::exchange(other.archive, {});
    digest = std::move(other.digest);
  }
  return *this;
}

// Downloads into a temporary file in `folder`, hashing on the way, and returns the archive only if
// its digest equals the expected one. On any failure the temporary file goes with `file`.
Result<VerifiedRelease> fetch_verified_release(std::string_view version,
                                               const ReleaseSource& source, const fs::path& folder,
                                               const CancelCheck& cancelled) {
  // The version goes into a URL and into file names in bin.
  if (!valid_release_tag(version))
    return fail(fmt::format("invalid slskd version {}", quoted_text(version)));
  // Version "1.2.3" gives "slskd-1.2.3-{platform}.zip", used both as the last part of the URL and
  // later as the archive's name in bin.
  std::string asset = slskd_asset_name(version);
  const std::string url =
      fmt::format("{}/slskd/slskd/releases/download/{}/{}", source.download_base, version, asset);
  log::info(kLogTarget, "fetching slskd {} from GitHub", version);

  const auto writing = [&](int err) {
    return fail(
        Error(files::os_error_text(err))
            .with_context(fmt::format("writing the slskd release into {}", quoted_path(folder))));
  };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return writing(ec.value());
  auto file = DownloadFile::create(folder);
  if (!file) return writing(errno);

  http::Request request;
  request.url = url;
  auto reply = detail::fetch_archive(
      std::move(request), [&](std::string_view piece) { return file->write(piece); }, cancelled);
  // Asked first, so that a full disk, for example, is reported as a local write error and not as a
  // broken transfer.
  if (!reply && reply.error().refused_by_sink) return writing(file->error());
  // A failure can carry a status too, and one outside 2xx explains more than the failure itself: a
  // 404 is reported as such even if its body broke off. Zero passes on to the failure branch.
  const long status = reply ? reply->status : reply.error().status;
  if (status != 0 && (status < 200 || status > 299))
    return fail(Error(http::status_text(status)).with_context("slskd release download failed"));
  if (!reply) {
    const http::Failure& failure = reply.error();
    if (failure.cancelled) return fail("slskd release download cancelled");
    const Error cause = detail::client_error(failure, detail::download_limits().max_archive_bytes);
    if (failure.kind == http::FailureKind::Body)
      return fail(Error(cause).with_context("reading slskd release body"));
    return fail(Error(cause).with_context(fmt::format("download {}", url)));
  }
  // The digest covers the bytes as they arrived, not as they reached the disk, so the file must
  // close without error before a match means anything.
  if (!file->finish()) return writing(file->error());

  std::string digest = file->digest();
  auto expected = expected_slskd_digest(version, source);
  if (!expected) return fail(std::move(expected.error()));
  // The two digests are compared as text. expected_slskd_digest returns lower-case hex, so the
  // computed one has to be in lower case as well.
  if (*expected != digest)
    return fail(Error(fmt::format("expected {}, received {}", *expected, digest))
                    .with_context(fmt::format("slskd {} archive digest mismatch", version)));
  // release() empties the path in `file`, so the archive outlives it and the returned object
  // becomes its owner.
  return VerifiedRelease(std::string(version), std::move(asset), file->release(),
                         std::move(digest));
}

// Does without the network when an executable is present and its recorded version is at least the
// pinned one. A missing, empty or older record leads to a full download and install.
Result<fs::path> ensure_slskd_installed(const fs::path& bin_dir, const ReleaseSource& source,
                                        const CancelCheck& cancelled) {
  if (auto created = create_bin(bin_dir); !created) return fail(std::move(created.error()));
  const fs::path executable = bin_dir / "slskd";
  struct stat st {};
  if (::stat(executable.c_str(), &st) == 0) {
    const std::string record = read_record(bin_dir / ".version");
    // A view into `record`, which therefore has to stay alive as long as `recorded` is used.
    const std::string_view recorded = unicode::trim_white_space(record);
    // An update installed a newer version; going back to the pinned one would undo it.
    if (!recorded.empty() && !compare_versions(recorded, kPinnedSlskdVersion)) {
      log::debug(kLogTarget, "slskd binary already present (v{})", recorded);
      return executable;
    }
  }
  auto release = fetch_verified_release(kPinnedSlskdVersion, source, bin_dir, cancelled);
  if (!release) return fail(std::move(release.error()));
  return place_release(bin_dir, std::move(*release), Placement::Start);
}

// Works from local files alone, with the cheap checks ahead of hashing the archive. It needs the
// archive an update keeps; after an install by the start that archive is gone, so the answer is
// false. The version must match as text: "v1.2" is not "1.2".
bool release_already_installed(const fs::path& bin_dir, std::string_view version) {
  if (!valid_release_tag(version)) return false;
  if (unicode::trim_white_space(read_record(bin_dir / ".version")) != version) return false;
  const std::string record = read_record(bin_dir / ".sha256");
  const std::string_view digest = unicode::trim_white_space(record);
  if (digest.empty()) return false;
  auto archive = cv::digest::sha256_file(bin_dir / slskd_asset_name(version));
  if (!archive || cv::digest::hex(*archive) != digest) return false;
  // A digest in the table overrules the record, so an archive installed before its version was
  // listed is still held to the table.
  if (auto known = detail::known_digest(version); known && *known != digest) return false;
  return is_executable_file(bin_dir / "slskd");
}

// Takes ownership of the release: the archive ends up in bin on success and is deleted if an
// earlier step fails.
Result<fs::path> install_verified_release(const fs::path& bin_dir, VerifiedRelease release) {
  return place_release(bin_dir, std::move(release), Placement::Update);
}

Result<fs::path> install_slskd_release(const fs::path& bin_dir, std::string_view version,
                                       const ReleaseSource& source, const CancelCheck& cancelled) {
  if (auto created = create_bin(bin_dir); !created) return fail(std::move(created.error()));
  // A full match ends the call without any request; otherwise the release is fetched again, even
  // if just one record is missing.
  if (release_already_installed(bin_dir, version)) {
    log::debug(kLogTarget, "slskd {} zip already present and verified", version);
    return bin_dir / "slskd";
  }
  auto release = fetch_verified_release(version, source, bin_dir, cancelled);
  if (!release) return fail(std::move(release.error()));
  return install_verified_release(bin_dir, std::move(*release));
}

}  // namespace cv::slsk
