// Unpacking a release archive. Entries go into a fresh staging folder first and are moved
// into place only once every one of them was written and checked, so a refused archive
// leaves the installed files as they were. The archive is read from its file, never held in
// memory, and what it unpacks to is counted against a budget as it is written.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/slsk/sidecar/install.hpp"
#include "sidecar/install_detail.hpp"

namespace cv::slsk {
namespace fs = std::filesystem;
namespace {

constexpr int kExtractFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// A read-only descriptor, closed with the object.
class OpenFile {
 public:
  explicit OpenFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// `size` bytes at `offset`, all of them or a failure.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t size) {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(files::os_error_text(errno));
    if (n == 0) return fail("the archive ends early");
    got += static_cast<std::size_t>(n);
  }
  return out;
}

// A central directory larger than this is no release's.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;

// The entry names exactly as the central directory stores them. libarchive hands names over
// as C strings, so a name with a NUL in it would reach us cut short rather than refused.
Result<std::vector<std::string>> central_directory_names(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(files::os_error_text(errno));
  const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);
  constexpr std::size_t kEndSize = 22;
  if (file_size < kEndSize) return fail("too short for a ZIP archive");
  // The end record sits at the end, followed by a comment of at most 65535 bytes.
  const std::uint64_t tail_start =
      file_size > kEndSize + 0xffff ? file_size - kEndSize - 0xffff : 0;
  auto tail = read_at(fd, tail_start, static_cast<std::size_t>(file_size - tail_start));
  if (!tail) return fail(std::move(tail.error()));
  std::size_t end_in_tail = std::string::npos;
  for (std::size_t at = tail->size() - kEndSize + 1; at-- > 0;) {
    if (little_endian(*tail, at, 4) == 0x06054b50) {
      end_in_tail = at;
      break;
    }
  }
  if (end_in_tail == std::string::npos) return fail("no end of central directory record");
  const std::uint64_t end = tail_start + end_in_tail;
  std::uint64_t count = little_endian(*tail, end_in_tail + 10, 2);
  std::uint64_t size = little_endian(*tail, end_in_tail + 12, 4);
  // The directory lies just before the end record (or before the ZIP64 end record), which
  // holds even when the archive has bytes in front of it.
  std::uint64_t directory_end = end;
  if (count == 0xffff || size == 0xffffffff) {
    if (end < 20) return fail("no ZIP64 end of central directory locator");
    auto locator = read_at(fd, end - 20, 20);
    if (!locator || little_endian(*locator, 0, 4) != 0x07064b50)
      return fail("no ZIP64 end of central directory locator");
    const std::uint64_t record = little_endian(*locator, 8, 8);
    if (record > end - 20 || end - 20 - record < 56)
      return fail("no ZIP64 end of central directory record");
    auto fields = read_at(fd, record, 56);
    if (!fields || little_endian(*fields, 0, 4) != 0x06064b50)
      return fail("no ZIP64 end of central directory record");
    count = little_endian(*fields, 32, 8);
    size = little_endian(*fields, 40, 8);
    directory_end = record;
  }
  if (size > directory_end) return fail("central directory out of bounds");
  if (size > kMaxDirectoryBytes) return fail("central directory too large");
  // Each record takes 46 bytes at least.
  if (count > size / 46) return fail("malformed central directory");
  auto directory = read_at(fd, directory_end - size, static_cast<std::size_t>(size));
  if (!directory) return fail(std::move(directory.error()));
  const std::string_view zip = *directory;
  std::size_t at = 0;
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (zip.size() - at < 46 || little_endian(zip, at, 4) != 0x02014b50)
      return fail("malformed central directory");
    const std::size_t name_length = little_endian(zip, at + 28, 2);
    const std::size_t rest =
        name_length + little_endian(zip, at + 30, 2) + little_endian(zip, at + 32, 2);
    if (zip.size() - at - 46 < rest) return fail("malformed central directory");
    names.emplace_back(zip.substr(at + 46, name_length));
    at += 46 + rest;
  }
  return names;
}

// Why an entry may not be written, or nothing. "..", absolute paths and writing through a
// link are left to libarchive's secure flags; a link's target is not checked by them.
std::optional<std::string> refusal(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (!name || !*name) return "empty entry name";
  if (archive_entry_hardlink(entry)) return "hard links are not extracted";
  const auto type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return "not a file, folder or link";
  if (type != AE_IFLNK) return std::nullopt;
  const char* target = archive_entry_symlink(entry);
  if (!target || !*target) return "empty link target";
  if (target[0] == '/')
    return fmt::format("link target {} is absolute", detail::quoted_text(target));
  // Walk the link's folder, then its target, lexically; the staged tree is checked again on
  // disk once every entry is written.
  std::vector<std::string_view> components;
  auto walk = [&components](std::string_view path, bool last_is_name) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) {
        if (last_is_name) break;
        slash = path.size();
      }
      const std::string_view component = path.substr(start, slash - start);
      start = slash + 1;
      if (component.empty() || component == ".") continue;
      if (component != "..") {
        components.push_back(component);
      } else if (components.empty()) {
        return false;
      } else {
        components.pop_back();
      }
    }
    return true;
  };
  if (!walk(name, true) || !walk(target, false))
    return fmt::format("link target {} leads outside the folder", detail::quoted_text(target));
  return std::nullopt;
}

// libarchive's text for its last failure, with the system's when there is one: a failed
// write says "Write failed" and leaves the reason in its errno. EILSEQ and EINVAL are what
// libarchive files its own format and usage errors under.
std::string archive_failure(archive* a) {
  const char* text = archive_error_string(a);
  std::string out = text && *text ? text : "unknown failure";
  if (const int err = archive_errno(a); err > 0 && err != EILSEQ && err != EINVAL)
    out += ": " + files::os_error_text(err);
  return out;
}

// Modes as an installation wants them, whatever the archive recorded: nobody but the owner
// writes, nothing is set-user-ID, and only what the archive marks executable runs.
mode_t installed_mode(archive_entry* entry) {
  if (archive_entry_filetype(entry) == AE_IFDIR) return 0755;
  return (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
}

// Writes every entry of the archive open at `fd` below the current folder, which is the
// staging folder for this thread.
Status unpack(int fd, const fs::path& archive_path, const ExtractLimits& limits) {
  const auto extracting = [&](std::string cause) {
    return fail(
        Error(std::move(cause)).with_context(fmt::format("extracting {}", archive_path.string())));
  };
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return extracting("out of memory");
  // The seekable reader works from the central directory, where the permission bits live.
  archive_read_support_format_zip_seekable(in.get());
  if (::lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK)
    return fail(Error(archive_failure(in.get())).with_context("reading zip archive"));
  archive_write_disk_set_options(out.get(), kExtractFlags);

  std::uint64_t total = 0;
  std::uint64_t entries = 0;
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      Error e(archive_failure(in.get()));
      if (first) return fail(std::move(e).with_context("reading zip archive"));
      return fail(std::move(e).with_context(fmt::format("extracting {}", archive_path.string())));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = detail::quoted_text(raw_name ? raw_name : "");
    if (++entries > limits.max_entries)
      return extracting(fmt::format("the archive holds more than {} entries", limits.max_entries));
    if (auto why = refusal(entry))
      return extracting(fmt::format("refused entry {}: {}", name, *why));
    const bool regular = archive_entry_filetype(entry) == AE_IFREG;
    if (regular && archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_entry_bytes)
      return extracting(
          fmt::format("refused entry {}: {} bytes, more than the {} an entry may hold", name,
                      archive_entry_size(entry), limits.max_entry_bytes));
    archive_entry_set_perm(entry, installed_mode(entry));
    // A warning from the writer is a write that did not happen (a full disk, say): every
    // answer but ARCHIVE_OK fails the extraction.
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return extracting(fmt::format("refused entry {}: {}", name, archive_failure(out.get())));
    if (regular) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK)
          return extracting(fmt::format("reading {}: {}", name, archive_failure(in.get())));
        if (offset < 0 || static_cast<std::uint64_t>(offset) + size > limits.max_entry_bytes)
          return extracting(fmt::format("refused entry {}: it unpacks to more than {} bytes", name,
                                        limits.max_entry_bytes));
        total += size;
        if (total > limits.max_total_bytes)
          return extracting(
              fmt::format("the archive unpacks to more than {} bytes", limits.max_total_bytes));
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
          return extracting(fmt::format("writing {}: {}", name, archive_failure(out.get())));
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return extracting(fmt::format("writing {}: {}", name, archive_failure(out.get())));
  }
  // Folder permissions are applied here, after their contents were written.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return extracting(archive_failure(out.get()));
  return {};
}

bool inside(const fs::path& base, const fs::path& p) {
  auto [b, q] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
  return b == base.end();
}

// On disk, a chain of links can reach what no single target text shows.
Status check_links(const fs::path& staging) {
  std::error_code ec;
  const fs::path base = fs::canonical(staging, ec);
  if (ec) return fail(ec.message());
  for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (ec) return fail(ec.message());
    const fs::path resolved = fs::weakly_canonical(it->path().parent_path() / target, ec);
    if (ec || !inside(base, resolved))
      return fail(fmt::format("refused entry {}: link target {} leads outside the folder",
                              detail::quoted_path(it->path().lexically_relative(staging)),
                              detail::quoted_path(target)));
  }
  if (ec) return fail(ec.message());
  return {};
}

Status move_entries(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::end(it); it.increment(ec))
    entries.push_back(it->path());
  if (ec) return fail(fmt::format("listing {}: {}", from.string(), ec.message()));
  for (const fs::path& source : entries) {
    const fs::path target = to / source.filename();
    const fs::file_status s = fs::symlink_status(source, ec);
    const fs::file_status t = fs::symlink_status(target, ec);
    if (fs::is_directory(s) && fs::is_directory(t)) {
      if (auto moved = move_entries(source, target); !moved) return moved;
      fs::permissions(target, s.permissions(), ec);
      continue;
    }
    // rename() replaces a file or link but not a folder, nor a file by a folder.
    if (fs::exists(t) && (fs::is_directory(t) || fs::is_directory(s))) {
      fs::remove_all(target, ec);
      if (ec) return fail(fmt::format("removing {}: {}", target.string(), ec.message()));
    }
    fs::rename(source, target, ec);
    if (ec) return fail(fmt::format("moving {} into place: {}", target.string(), ec.message()));
  }
  return {};
}

}  // namespace

namespace detail {

StagedRelease::~StagedRelease() {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Status StagedRelease::commit(const fs::path& folder) {
  return move_entries(dir_, folder);
}

Result<StagedRelease> stage_release(const fs::path& file, const fs::path& archive,
                                    const fs::path& folder, const ExtractLimits& limits) {
  const auto extracting = [&](Error e) {
    return fail(std::move(e).with_context(fmt::format("extracting {}", archive.string())));
  };
  const OpenFile opened(file);
  if (opened.fd() < 0)
    return fail(
        Error(files::os_error_text(errno)).with_context(fmt::format("open {}", file.string())));
  auto names = central_directory_names(opened.fd());
  if (!names) return fail(std::move(names.error()).with_context("reading zip archive"));
  if (names->size() > limits.max_entries)
    return extracting(Error(fmt::format("the archive holds {} entries, more than the {} allowed",
                                        names->size(), limits.max_entries)));
  for (const std::string& name : *names)
    if (name.find('\0') != std::string::npos)
      return extracting(Error(
          fmt::format("refused entry {}: the name holds a NUL character", quoted_text(name))));

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return extracting(Error(ec.message()));
  std::string pattern = (folder / ".extract-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return extracting(Error(files::os_error_text(errno)));
  StagedRelease staged{fs::path(pattern)};

  // libarchive writes relative to the current folder; a thread with a folder of its own
  // keeps the secure flags meaningful without moving the whole program's current folder.
  Status unpacked;
  std::thread worker([&] {
    if (::unshare(CLONE_FS) != 0 || ::chdir(staged.dir().c_str()) != 0) {
      unpacked = extracting(Error(files::os_error_text(errno)));
      return;
    }
    unpacked = unpack(opened.fd(), archive, limits);
  });
  worker.join();
  if (!unpacked) return fail(std::move(unpacked.error()));
  if (auto links = check_links(staged.dir()); !links) return extracting(std::move(links.error()));
  return staged;
}

}  // namespace detail

Status extract_release(const fs::path& archive, const fs::path& folder,
                       const ExtractLimits& limits) {
  auto staged = detail::stage_release(archive, archive, folder, limits);
  if (!staged) return fail(std::move(staged.error()));
  if (auto committed = staged->commit(folder); !committed)
    return fail(
        std::move(committed.error()).with_context(fmt::format("extracting {}", archive.string())));
  return {};
}

std::optional<fs::path> find_slskd_binary(const fs::path& folder, int depth) {
  if (depth >= 3) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::end(it); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) {
      if (auto found = find_slskd_binary(it->path(), depth + 1)) return found;
      continue;
    }
    const fs::path name = it->path().filename();
    if (name == "slskd" || name == "slskd.exe") return it->path();
  }
  return std::nullopt;
}

}  // namespace cv::slsk
