#include "cv/core/library/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>

#include "checked_stream.hpp"
#include "cv/base/digest.hpp"
#include "cv/base/files.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "file_stat.hpp"
#include "flac_reader.hpp"
#include "import_steps.hpp"
#include "tag_read_stat.hpp"

namespace cv::core::library {

namespace fs = std::filesystem;

std::string cover_file_name(const std::string& track_path_text, std::string_view extension) {
  const digest::Sha256Sum sum = digest::sha256(track_path_text);
  std::string name;
  name.reserve(33 + extension.size());
  digest::append_hex(name, std::span(sum).first(16));
  name.push_back('.');
  name.append(extension);
  return name;
}

namespace {

// The file's identity: what tells a cover file from another that took its name since.
struct Inode {
  dev_t dev = 0;
  ino_t ino = 0;
};

std::optional<Inode> inode_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return Inode{st.st_dev, st.st_ino};
}

// Whether the file holds exactly these bytes; its inode goes to `inode` when it does.
bool same_content(const fs::path& file, const std::vector<std::uint8_t>& bytes,
                  std::optional<Inode>* inode = nullptr) {
  // Without blocking and stat'ed first: what is no regular file, which a read could wait on,
  // is refused by its type.
  detail::Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != bytes.size())
    return false;
  std::vector<std::uint8_t> have(bytes.size());
  std::size_t at = 0;
  while (at < have.size()) {
    const ssize_t n = ::read(fd.get(), have.data() + at, have.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  if (have != bytes) return false;
  if (inode) *inode = Inode{st.st_dev, st.st_ino};
  return true;
}

// Plain system calls: a file stream costs more to set up than a small cover costs to write.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  return cv::files::write_all(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Where a cover goes: its name in the folder, that folder open when a scan holds it (else
// -1), and the whole path.
struct CoverPlace {
  int dir = -1;
  std::string file;
  std::string path;
};

// Gives the open file `fd` the place's name. Where the kernel lets only privileged callers
// name a file by its descriptor, it is named through /proc, which costs a longer lookup.
bool link_open_file(int fd, const CoverPlace& place) {
  static std::atomic<bool> by_descriptor{true};
  if (place.dir >= 0 && by_descriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", place.dir, place.file.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    by_descriptor.store(false, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return place.dir >= 0
             ? ::linkat(AT_FDCWD, self.c_str(), place.dir, place.file.c_str(), AT_SYMLINK_FOLLOW) ==
                   0
             : ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place.path.c_str(), AT_SYMLINK_FOLLOW) ==
                   0;
}

// A new image is written unnamed and then linked in whole: a reader never sees half, and
// the folder changes once, not twice (it is one folder for every cover, and the scan's
// reading threads write into it at once). 0 when it was, else the failure's errno (EEXIST:
// the name is taken). The file written goes to `inode` when given.
int link_new(const CoverPlace& place, const std::vector<std::uint8_t>& bytes,
             std::optional<Inode>* inode) {
  constexpr int kUnnamed = O_TMPFILE | O_WRONLY | O_CLOEXEC;
  detail::Fd fd(place.dir >= 0
                    ? ::openat(place.dir, ".", kUnnamed, 0666)
                    : ::open(fs::path(place.path).parent_path().c_str(), kUnnamed, 0666));
  if (fd.get() < 0 || !write_all(fd.get(), bytes) || !link_open_file(fd.get(), place))
    return errno != 0 ? errno : EIO;
  if (inode) *inode = inode_of(fd.get());
  return 0;
}

// The image under the place's name, unless the name holds these very bytes already. A
// `new_name` (the path had no row) most likely has no cover yet: the image is linked first,
// and the name looked at only when it is taken, so a new name costs no look-up, which in a
// folder that other threads are changing waits for them. Otherwise the name is looked at
// first, and an image already there is not written again. Where it must be replaced (or no
// unnamed file can be made here) the whole image goes under a temporary name and is renamed
// over: a reader never sees half. `inode`, when given, gets the file that holds the image.
Status write_cover(const CoverPlace& place, const std::vector<std::uint8_t>& bytes,
                   std::optional<Inode>* inode, bool new_name) {
  if (!new_name && same_content(place.path, bytes, inode)) return {};
  const int linked = link_new(place, bytes, inode);
  if (linked == 0 || (new_name && linked == EEXIST && same_content(place.path, bytes, inode)))
    return {};
  const std::string tmp = place.path + ".part";
  auto failed = [&](std::string why) {
    ::unlink(tmp.c_str());
    return fail(Error(std::move(why)).with_context("writing " + path_text(place.path)));
  };
  detail::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return failed(std::strerror(errno));
  if (!write_all(fd.get(), bytes)) return failed(std::strerror(errno));
  if (inode) *inode = inode_of(fd.get());
  if (const int err = fd.close(); err != 0) return failed(std::strerror(err));
  if (::rename(tmp.c_str(), place.path.c_str()) != 0) return failed(std::strerror(errno));
  return {};
}

// Gives the place another name for a cover written with the same bytes. Whether the place
// now names that very file: one that took the cover's first name since is not it.
bool link_same(const detail::SharedCovers::Cover& same, const CoverPlace& place) {
  if (place.dir < 0) return false;
  // A name already taken may be this cover's already (a path listed twice).
  if (::linkat(place.dir, same.name.c_str(), place.dir, place.file.c_str(), 0) != 0 &&
      errno != EEXIST)
    return false;
  struct stat st {};
  return ::fstatat(place.dir, place.file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == same.dev && st.st_ino == same.ino;
}

// A claim on a picture, settled as failed unless it is settled as written.
class Claim {
 public:
  explicit Claim(std::shared_ptr<detail::SharedCovers::Cover> c) : cover_(std::move(c)) {}
  ~Claim() {
    if (cover_) detail::SharedCovers::failed(*cover_);
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  explicit operator bool() const { return cover_ != nullptr; }
  const std::vector<std::uint8_t>& bytes() const { return cover_->bytes; }
  void written(const CoverPlace& place, const Inode& inode) {
    detail::SharedCovers::written(*cover_, place.file, inode.dev, inode.ino);
    cover_.reset();
  }

 private:
  std::shared_ptr<detail::SharedCovers::Cover> cover_;
};

// The cached cover's path, or none when the picture is not cacheable. A cached image that
// differs from the file's cover is replaced (the import only gets here when the file changed).
// With `shared`, a picture written lately gets another name, and one written here is offered
// to the tracks after it.
Result<std::optional<std::string>> cache_cover(const fs::path& art_dir, FileTags& tags,
                                               detail::SharedCovers* shared, bool new_path) {
  if (!tags.art || tags.art->empty() || !tags.art_mime) return std::optional<std::string>();
  std::string_view ext;
  if (*tags.art_mime == "image/jpeg" || *tags.art_mime == "image/jpg")
    ext = "jpg";
  else if (*tags.art_mime == "image/png")
    ext = "png";
  else
    return std::optional<std::string>();
  CoverPlace place;
  place.file = cover_file_name(path_text(tags.path), ext);
  // As art_dir / name, put together as text: a path would be split into its parts, which
  // costs a linked cover more than the link.
  place.path = art_dir.native();
  if (!place.path.empty() && place.path.back() != '/') place.path.push_back('/');
  place.path += place.file;
  const std::string shown =
      json::is_valid_utf8(place.path) ? place.path : json::sanitize_utf8(place.path);
  std::optional<Claim> claim;
  if (shared) {
    auto found = shared->find_or_claim(*tags.art);
    // After the look-up: the cover waited for may have made the folder.
    place.dir = shared->folder(art_dir);
    // A name already taken is looked at below, as any other.
    if (found.same && link_same(*found.same, place)) return std::optional<std::string>(shown);
    claim.emplace(std::move(found.claim));
  }
  const std::vector<std::uint8_t>& bytes = claim && *claim ? claim->bytes() : *tags.art;
  std::optional<Inode> inode;
  std::optional<Inode>* wants = claim && *claim ? &inode : nullptr;
  Status st = write_cover(place, bytes, wants, new_path);
  // The folder is made when a write fails, not looked for before every cover; it may have
  // been missing for this write and made by another thread since, so the write is tried again.
  if (std::error_code ec; !st) {
    fs::create_directories(art_dir, ec);
    if (ec) return fail(Error(ec.message()).with_context("creating " + path_text(art_dir)));
    if (shared) place.dir = shared->folder(art_dir);
    st = write_cover(place, bytes, wants, new_path);
  }
  if (!st) return fail(std::move(st.error()));
  if (inode) claim->written(place, *inode);
  return std::optional<std::string>(shown);
}

constexpr std::string_view kArtistByName = "SELECT 1 FROM artists WHERE name = ?1";
constexpr std::string_view kInsertArtist = "INSERT INTO artists(name) VALUES (?1)";
constexpr std::string_view kAlbumByTitle = "SELECT 1 FROM albums WHERE title = ?1 LIMIT 1";
constexpr std::string_view kInsertAlbum = "INSERT INTO albums(title, artist) VALUES (?1, ?2)";

// Runs one of the statements above: held in the scan's memo for the scan's life, else
// compiled for this call. Whether it gave a row.
Result<bool> run_name_statement(ImportContext& ctx, std::string_view sql,
                                std::initializer_list<db::SqlValue> params,
                                std::string_view context) {
  std::optional<db::Statement> own;
  db::Statement* stmt = nullptr;
  if (ctx.memo)
    if (auto it = ctx.memo->name_statements.find(sql); it != ctx.memo->name_statements.end())
      stmt = &it->second;
  if (!stmt) {
    auto prepared = db::prepare_statement(ctx.conn, sql);
    if (!prepared) return fail(std::move(prepared.error()).with_context(std::string(context)));
    stmt = ctx.memo ? &ctx.memo->name_statements.emplace(sql, std::move(*prepared)).first->second
                    : &own.emplace(std::move(*prepared));
  }
  auto row = [&]() -> Result<bool> {
    if (auto b = db::bind_parameters(*stmt, params); !b) return fail(std::move(b.error()));
    return stmt->step();
  }();
  stmt->reset();
  return with_context(std::move(row), context);
}

Status ensure_artist(ImportContext& ctx, const std::string& name) {
  if (ctx.memo && ctx.memo->artists.contains(name)) return {};
  auto found = run_name_statement(ctx, kArtistByName, {db::sql_text(name)}, "querying artist");
  if (!found) return fail(std::move(found.error()));
  if (!*found)
    if (auto ins = run_name_statement(ctx, kInsertArtist, {db::sql_text(name)}, "inserting artist");
        !ins)
      return fail(std::move(ins.error()));
  if (ctx.memo) ctx.memo->artists.insert(name);
  return {};
}

// An album of that title, whoever its artist, is enough; a new one takes the album artist.
Status ensure_album(ImportContext& ctx, const std::string& title,
                    const std::optional<std::string>& album_artist) {
  if (ctx.memo && ctx.memo->album_titles.contains(title)) return {};
  auto found =
      run_name_statement(ctx, kAlbumByTitle, {db::sql_text(title)}, "querying album by title");
  if (!found) return fail(std::move(found.error()));
  if (!*found)
    if (auto ins = run_name_statement(ctx, kInsertAlbum,
                                      {db::sql_text(title), db::sql_opt_text(album_artist)},
                                      "inserting album");
        !ins)
      return fail(std::move(ins.error()));
  if (ctx.memo) ctx.memo->album_titles.insert(title);
  return {};
}

// The stored row's size, time and flags: from the memo, else read.
Result<std::optional<ScanMemo::Known>> known_file(ImportContext& ctx, const std::string& text) {
  if (ctx.memo) {
    const auto it = ctx.memo->files.find(text);
    if (it == ctx.memo->files.end()) return std::optional<ScanMemo::Known>();
    return std::optional<ScanMemo::Known>(it->second);
  }
  auto existing = db::track_by_path(ctx.conn, text);
  if (!existing) return fail(std::move(existing.error()));
  if (!*existing) return std::optional<ScanMemo::Known>();
  const db::Track& t = **existing;
  return std::optional<ScanMemo::Known>(ScanMemo::Known{t.id, t.file_size, t.mtime, t.unavailable});
}

// The tags' texts moved into the row: a read file's tags are not needed after it.
db::NewTrack new_track(const std::string& path, FileTags&& t, std::optional<std::string> art_path,
                       const FileStat& st) {
  db::NewTrack n;
#define CV_MOVE_FILE_TAGS_FIELD(name, type, in_new_track, in_file_tags) \
  CV_TRACK_IF_##in_file_tags(n.name = std::move(t.name);)
  CV_TRACK_FIELDS(CV_MOVE_FILE_TAGS_FIELD)
#undef CV_MOVE_FILE_TAGS_FIELD
  n.path = path;
  n.art_path = std::move(art_path);
  // From the stat the unchanged check above compared with.
  n.mtime = st.mtime;
  n.device_id = std::to_string(st.device);
  return n;
}

}  // namespace

db::NewTrack new_track_from_tags(std::string path, const FileTags& t) {
  db::NewTrack n;
#define CV_COPY_FILE_TAGS_FIELD(name, type, in_new_track, in_file_tags) \
  CV_TRACK_IF_##in_file_tags(n.name = t.name;)
  CV_TRACK_FIELDS(CV_COPY_FILE_TAGS_FIELD)
#undef CV_COPY_FILE_TAGS_FIELD
  n.path = std::move(path);
  return n;
}

Result<ScanMemo> ScanMemo::load(db::LibraryConnection& conn) {
  ScanMemo m;
  auto files = db::query_list<int>(
      conn, "SELECT id, path, file_size, mtime, unavailable FROM tracks", {},
      {"preparing known files", "querying known files", "reading known files"},
      [&](const db::Statement& s) -> Result<int> {
        auto id = db::col::i64(s, 0);
        auto path = db::col::text(s, 1);
        auto size = db::col::i64(s, 2);
        auto mtime = db::col::i64(s, 3);
        auto unavailable = db::col::flag(s, 4);
        if (!id || !path || !size || !mtime || !unavailable) return fail("unreadable track row");
        m.files.emplace(std::move(*path),
                        Known{*id, static_cast<std::uint64_t>(*size), *mtime, *unavailable});
        return 0;
      });
  if (!files) return fail(std::move(files.error()));
  // The known names: one text column each, into its set.
  struct Names {
    std::string_view sql;
    db::ListContexts contexts;
    std::unordered_set<std::string>& into;
  };
  const Names names[] = {
      {"SELECT name FROM artists",
       {"preparing known artists", "querying known artists", "reading known artists"},
       m.artists},
      {"SELECT DISTINCT title FROM albums",
       {"preparing known albums", "querying known albums", "reading known albums"},
       m.album_titles},
  };
  for (const Names& n : names) {
    auto read = db::query_list<int>(conn, n.sql, {}, n.contexts,
                                    [&](const db::Statement& s) -> Result<int> {
                                      auto text = db::col::text(s, 0);
                                      if (!text) return fail(std::move(text.error()));
                                      n.into.insert(std::move(*text));
                                      return 0;
                                    });
    if (!read) return fail(std::move(read.error()));
  }
  return m;
}

Result<ImportOutcome> import_file(ImportContext& ctx, const fs::path& path, ImportRead read) {
  // Its row would hold another path than the file's, one nothing could open again.
  if (!json::is_valid_utf8(path.native()))
    return fail(
        Error("the file's name is not valid UTF-8").with_context("reading " + path_text(path)));
  auto st = stat_file(path);
  if (!st) return fail(std::move(st.error()));
  const std::string text = path_text(path);
  auto existing = known_file(ctx, text);
  if (!existing) return fail(std::move(existing.error()));
  if (read == ImportRead::IfChanged && *existing && (*existing)->size == st->size &&
      (*existing)->mtime == st->mtime) {
    if ((*existing)->unavailable) {
      auto done = db::execute(ctx.conn, "UPDATE tracks SET unavailable = 0 WHERE id = ?1",
                              {db::sql_int((*existing)->id)}, "marking available");
      if (!done) return fail(std::move(done.error()));
      if (ctx.memo) ctx.memo->files[text].unavailable = false;
    }
    return ImportOutcome::Unchanged;
  }
  auto file = detail::read_for_import(ctx.art_dir, path, nullptr, nullptr, !*existing);
  if (!file) return fail(std::move(file.error()));
  // The caller holds the connection's lock, so the first lookup still tells whether the
  // row existed before this write.
  const bool existed = existing->has_value();
  auto id = detail::store_read_file(ctx, text, std::move(*file), *st);
  if (!id) return fail(std::move(id.error()));
  return existed ? ImportOutcome::Updated : ImportOutcome::Added;
}

namespace detail {

namespace {

// A sample of the picture's bytes, its size among them: where two pictures agree on it, their
// bytes are compared whole. The head is taken whole (pictures of one encoder often differ
// there only in a comment or a dimension), the rest at places spread over it.
std::uint64_t picture_key(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kHead = 64, kSamples = 32;
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  auto mix = [&](std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 8));
    h = (h ^ v) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  for (std::size_t at = 0; at < std::min(bytes.size(), kHead); at += 8) mix(at);
  const std::size_t last = bytes.size() - std::min<std::size_t>(bytes.size(), 8);
  for (std::size_t k = 1; k <= kSamples; ++k) mix(last * k / kSamples);
  return h;
}

}  // namespace

SharedCovers::Cover::~Cover() {
  if (kept) kept->fetch_sub(bytes.size(), std::memory_order_relaxed);
}

SharedCovers::~SharedCovers() {
  if (const int fd = dir_.load(); fd >= 0) ::close(fd);
}

int SharedCovers::folder(const fs::path& art_dir) {
  int fd = dir_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  const int mine = ::open(art_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (mine < 0) return -1;
  if (dir_.compare_exchange_strong(fd, mine, std::memory_order_acq_rel)) return mine;
  ::close(mine);
  return fd;
}

std::shared_ptr<SharedCovers::Cover> SharedCovers::claim_in(Set& set, std::uint64_t key,
                                                            std::vector<std::uint8_t>& bytes) {
  auto claim = std::make_shared<Cover>();
  claim->key = key;
  claim->made = clock_.fetch_add(1, std::memory_order_relaxed);
  claim->used.store(claim->made, std::memory_order_relaxed);
  claim->kept = &kept_;
  claim->bytes = std::move(bytes);
  kept_.fetch_add(claim->bytes.size(), std::memory_order_relaxed);
  // An empty slot or one whose cover failed, else the least used cover.
  auto slot = std::find_if(set.ways.begin(), set.ways.end(), [](const auto& c) {
    return !c || c->state.load(std::memory_order_acquire) == kFailed;
  });
  if (slot == set.ways.end())
    slot = std::min_element(set.ways.begin(), set.ways.end(), [](const auto& x, const auto& y) {
      return x->used.load(std::memory_order_relaxed) < y->used.load(std::memory_order_relaxed);
    });
  *slot = claim;
  return claim;
}

SharedCovers::Found SharedCovers::find_or_claim(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > kKeptBytes) return {};
  const std::uint64_t key = picture_key(bytes);
  Set& set = sets_[key % kSets];
  // One that failed leaves the picture to this track.
  auto candidate = [&](const std::shared_ptr<Cover>& c) {
    return c && c->key == key && c->state.load(std::memory_order_acquire) != kFailed;
  };
  while (true) {
    std::array<std::shared_ptr<Cover>, kWays> seen;
    std::shared_ptr<Cover> claim;
    {
      // Held to look and to claim, not to compare: a picture no cover shares the key with is
      // claimed before the lock is let go, so two tracks never both claim it.
      std::lock_guard lock(set.mutex);
      std::copy_if(set.ways.begin(), set.ways.end(), seen.begin(), candidate);
      if (!seen[0]) claim = claim_in(set, key, bytes);
    }
    std::shared_ptr<Cover> same;
    for (const auto& c : seen)
      if (c && c->bytes == bytes) {
        same = c;
        break;
      }
    if (!claim && !same) {
      // Another picture with the same key: looked at again, bytes and all, under the lock.
      std::lock_guard lock(set.mutex);
      for (const auto& c : set.ways)
        if (candidate(c) && c->bytes == bytes) same = c;
      if (!same) claim = claim_in(set, key, bytes);
    }
    if (claim) {
      make_room();
      return Found{nullptr, std::move(claim)};
    }
    same->used.store(clock_.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
    same->state.wait(kWriting, std::memory_order_acquire);
    if (same->state.load(std::memory_order_acquire) == kWritten) return Found{std::move(same), {}};
  }
}

void SharedCovers::make_room() {
  // The oldest go first; one a thread still holds gives its bytes back when it lets go.
  while (kept_.load(std::memory_order_relaxed) > kKeptBytes) {
    Set* in = nullptr;
    std::uint64_t oldest = 0;
    for (Set& set : sets_) {
      std::lock_guard lock(set.mutex);
      for (const auto& c : set.ways)
        if (c && (!in || c->made < oldest)) {
          in = &set;
          oldest = c->made;
        }
    }
    if (!in) return;
    std::lock_guard lock(in->mutex);
    for (auto& c : in->ways)
      if (c && c->made == oldest) c.reset();
  }
}

void SharedCovers::written(Cover& claim, std::string name, dev_t dev, ino_t ino) {
  claim.name = std::move(name);
  claim.dev = dev;
  claim.ino = ino;
  claim.state.store(kWritten, std::memory_order_release);
  claim.state.notify_all();
}

void SharedCovers::failed(Cover& claim) {
  claim.state.store(kFailed, std::memory_order_release);
  claim.state.notify_all();
}

Result<ReadFile> read_for_import(const fs::path& art_dir, const fs::path& path,
                                 SharedCovers* shared, const Opened* pre, bool new_path) {
  FileStat st;
  auto tags = read_file_tags(path, st, pre);
  if (!tags) return fail(std::move(tags.error()));
  auto art = cache_cover(art_dir, *tags, shared, new_path);
  if (!art) return fail(std::move(art.error()));
  if (tags->art) detail::give_back_picture_buffer(std::move(*tags->art));
  tags->art.reset();
  return ReadFile{std::move(*tags), std::move(*art), st};
}

Result<std::vector<std::int64_t>> store_rows(ImportContext& ctx, std::span<const db::NewTrack> rows,
                                             bool new_paths) {
  // A scan keeps its upsert compiled in the memo; a single import compiles one for itself.
  std::optional<db::TrackUpsert> own;
  std::optional<db::TrackUpsert>& upsert = ctx.memo ? ctx.memo->upsert : own;
  if (!upsert) {
    auto prepared = db::TrackUpsert::prepare(ctx.conn);
    if (!prepared) return fail(std::move(prepared.error()));
    upsert.emplace(std::move(*prepared));
  }
  return new_paths ? upsert->run_new(rows) : upsert->run(rows);
}

db::NewTrack row_for_read_file(const std::string& text, ReadFile&& file, const FileStat& st) {
  return new_track(text, std::move(file.tags), std::move(file.art_path), st);
}

Status after_store(ImportContext& ctx, const db::NewTrack& row, std::int64_t id, const FileStat& st,
                   bool remember) {
  if (ctx.memo && remember)
    ctx.memo->files[row.path] = ScanMemo::Known{id, st.size, st.mtime, false};
  if (row.album)
    if (auto ok = ensure_album(ctx, *row.album, row.album_artist); !ok) return ok;
  for (const auto* name : {&row.artist, &row.album_artist})
    if (*name)
      if (auto ok = ensure_artist(ctx, **name); !ok) return ok;
  return {};
}

Result<std::int64_t> store_read_file(ImportContext& ctx, const std::string& text, ReadFile&& file,
                                     const FileStat& st) {
  const db::NewTrack row = row_for_read_file(text, std::move(file), st);
  auto ids = store_rows(ctx, std::span<const db::NewTrack>(&row, 1));
  if (!ids) return fail(std::move(ids.error()));
  if (auto ok = after_store(ctx, row, ids->front(), st); !ok) return fail(std::move(ok.error()));
  return ids->front();
}

}  // namespace detail

}  // namespace cv::core::library
