// Unpacking a release archive. Entries go into a fresh staging folder first and are moved
// into place only once every one of them was written and checked, so a refused archive
// leaves the installed files as they were.

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The entry names exactly as the central directory stores them. libarchive hands names over
// as C strings, so a name with a NUL in it would reach us cut short rather than refused.
Result<std::vector<std::string>> central_directory_names(std::string_view zip) {
  constexpr std::size_t kEndSize = 22;
  if (zip.size() < kEndSize) return fail("too short for a ZIP archive");
  // The end record sits at the end, followed by a comment of at most 65535 bytes.
  std::size_t end = std::string_view::npos;
  const std::size_t lowest = zip.size() > kEndSize + 0xffff ? zip.size() - kEndSize - 0xffff : 0;
  for (std::size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
    if (little_endian(zip, at, 4) == 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return fail("no end of central directory record");
  std::uint64_t count = little_endian(zip, end + 10, 2);
  std::uint64_t size = little_endian(zip, end + 12, 4);
  // The directory lies just before the end record (or before the ZIP64 end record), which
  // holds even when the archive has bytes in front of it.
  std::size_t directory_end = end;
  if (count == 0xffff || size == 0xffffffff) {
    if (end < 20 || little_endian(zip, end - 20, 4) != 0x07064b50)
      return fail("no ZIP64 end of central directory locator");
    const std::uint64_t record = little_endian(zip, end - 20 + 8, 8);
    if (record > end - 20 || end - 20 - record < 56 || little_endian(zip, record, 4) != 0x06064b50)
      return fail("no ZIP64 end of central directory record");
    count = little_endian(zip, record + 32, 8);
    size = little_endian(zip, record + 40, 8);
    directory_end = record;
  }
  if (size > directory_end) return fail("central directory out of bounds");
  std::size_t at = directory_end - size;
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (directory_end - at < 46 || little_endian(zip, at, 4) != 0x02014b50)
      return fail("malformed central directory");
    const std::size_t name_length = little_endian(zip, at + 28, 2);
    const std::size_t rest =
        name_length + little_endian(zip, at + 30, 2) + little_endian(zip, at + 32, 2);
    if (directory_end - at - 46 < rest) return fail("malformed central directory");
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

// Writes every entry below the current folder, which is the staging folder for this thread.
Status unpack(std::string_view bytes, const fs::path& archive_path) {
  const auto extracting = [&](std::string cause) {
    return fail(
        Error(std::move(cause)).with_context(fmt::format("extracting {}", archive_path.string())));
  };
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return extracting("out of memory");
  // The seekable reader works from the central directory, where the permission bits live.
  archive_read_support_format_zip_seekable(in.get());
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(Error(archive_error_string(in.get())).with_context("reading zip archive"));
  archive_write_disk_set_options(out.get(), kExtractFlags);

  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      Error e(archive_error_string(in.get()) ? archive_error_string(in.get()) : "unreadable entry");
      if (first) return fail(std::move(e).with_context("reading zip archive"));
      return fail(std::move(e).with_context(fmt::format("extracting {}", archive_path.string())));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = detail::quoted_text(raw_name ? raw_name : "");
    if (auto why = refusal(entry))
      return extracting(fmt::format("refused entry {}: {}", name, *why));
    // The recorded bits, without set-user-ID, set-group-ID or sticky.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      return extracting(fmt::format("refused entry {}: {}", name, archive_error_string(out.get())));
    if (archive_entry_filetype(entry) == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN)
          return extracting(fmt::format("reading {}: {}", name, archive_error_string(in.get())));
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
          return extracting(fmt::format("writing {}: {}", name, archive_error_string(out.get())));
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return extracting(fmt::format("writing {}: {}", name, archive_error_string(out.get())));
  }
  // Folder permissions are applied here, after their contents were written.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return extracting(archive_error_string(out.get()) ? archive_error_string(out.get())
                                                      : "closing the extracted files");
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

Result<StagedRelease> stage_release(std::string_view archive_bytes, const fs::path& archive,
                                    const fs::path& folder) {
  const auto extracting = [&](Error e) {
    return fail(std::move(e).with_context(fmt::format("extracting {}", archive.string())));
  };
  auto names = central_directory_names(archive_bytes);
  if (!names) return fail(std::move(names.error()).with_context("reading zip archive"));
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
    unpacked = unpack(archive_bytes, archive);
  });
  worker.join();
  if (!unpacked) return fail(std::move(unpacked.error()));
  if (auto links = check_links(staged.dir()); !links) return extracting(std::move(links.error()));
  return staged;
}

}  // namespace detail

Status extract_release(const fs::path& archive, const fs::path& folder) {
  auto bytes = files::read_file_bytes(archive);
  if (!bytes)
    return fail(std::move(bytes.error()).with_context(fmt::format("open {}", archive.string())));
  auto staged = detail::stage_release(*bytes, archive, folder);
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
