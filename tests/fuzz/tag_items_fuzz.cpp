// Tags as a save reads them as bytes (ID3v2, APE, Vorbis comments, RIFF INFO, ID3v1, MP4
// item lists), and the scan too where TagLib read UTF-16 text as empty. Whatever the bytes,
// a tag that reads whole writes back to the same items, and an edit of it writes a tag that
// reads whole again.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.hpp"
#include "fuzz_check.hpp"
#include "raw_ape.hpp"
#include "raw_id3v1.hpp"
#include "raw_id3v2.hpp"
#include "raw_mp4.hpp"
#include "raw_riff.hpp"
#include "raw_vorbis.hpp"
#include "tag_edits.hpp"

namespace {

namespace lib = cv::core::library::detail;
using lib::Field;

const std::vector<lib::FieldEdit> kEdits = {
    {Field::Title, "Ünïcode 題名"},  {Field::Artist, "Artist"},
    {Field::AlbumArtist, "Various"}, {Field::Track, "7"},
    {Field::Date, "1999"},           {Field::Genre, "Rock"},
};

// The bytes as a file, for the readers that read files where their parts lie.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("tag", MFD_CLOEXEC)) {
    if (fd_ >= 0 && !bytes.empty()) (void)!::write(fd_, bytes.data(), bytes.size());
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }
  std::uint64_t size() const {
    return fd_ < 0 ? 0 : static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END));
  }

 private:
  int fd_;
};

void id3v2(std::string_view bytes) {
  const lib::Id3Tag tag = lib::parse_id3v2(bytes);
  for (const auto& f : tag.frames) {
    (void)lib::id3_texts(tag.version, f);
    (void)lib::id3_item_key(tag.version, f);
  }
  if (tag.problem || tag.version < 2 || tag.version > 4) return;
  if (auto again = lib::render_id3v2(tag.version, tag.frames, 0, 0)) {
    const lib::Id3Tag read = lib::parse_id3v2(*again);
    CV_FUZZ_CHECK(!read.problem);
    CV_FUZZ_CHECK(read.frames == tag.frames);
  }
  lib::Id3Tag edited = tag;
  lib::edit_id3v2(edited, kEdits);
  if (auto out = lib::render_id3v2(edited.version, edited.frames, 0, 16)) {
    const lib::Id3Tag read = lib::parse_id3v2(*out);
    CV_FUZZ_CHECK(!read.problem);
    CV_FUZZ_CHECK(read.frames == edited.frames);
  }
}

void ape(std::string_view bytes) {
  auto tag = lib::parse_ape(bytes);
  if (!tag || tag->problem) return;
  lib::edit_ape(*tag, kEdits, true);
  const auto read = lib::parse_ape(lib::render_ape(*tag));
  CV_FUZZ_CHECK(read && !read->problem);
  CV_FUZZ_CHECK(read->items.size() == tag->items.size());
  for (std::size_t i = 0; i < read->items.size(); ++i) {
    CV_FUZZ_CHECK(read->items[i].key == tag->items[i].key);
    CV_FUZZ_CHECK(read->items[i].value == tag->items[i].value);
  }
}

void vorbis(std::string_view bytes) {
  auto comment = lib::parse_vorbis(bytes);
  if (!comment) return;
  for (const auto& f : comment->fields) (void)lib::vorbis_field_name(f);
  lib::edit_vorbis(*comment, kEdits);
  const auto read = lib::parse_vorbis(lib::render_vorbis(*comment));
  CV_FUZZ_CHECK(read && read->vendor == comment->vendor && read->fields == comment->fields);
}

void info(std::string_view bytes) {
  auto items = lib::info_items(bytes);
  if (!items) return;
  lib::edit_info(*items, kEdits);
  const auto read = lib::info_items(lib::render_info(*items));
  CV_FUZZ_CHECK(read && *read == *items);
}

void id3v1(std::string_view bytes) {
  if (bytes.size() < 128) return;
  std::string tag(bytes.substr(0, 128));
  (void)lib::id3v1_fields(tag);
  lib::edit_id3v1(tag, kEdits);
  CV_FUZZ_CHECK(tag.size() == 128);
  CV_FUZZ_CHECK(lib::id3v1_fields(tag).size() >= 6);
}

// The readers of whole files: the MP4 item list, edited in a copy that must read again;
// the APE tag at the end; the RIFF and AIFF chunks.
void files(std::string_view bytes) {
  MemoryFile in(bytes);
  if (in.fd() < 0) return;
  const lib::FileBytes file(in.fd(), in.size());
  (void)lib::find_ape(file, true);
  (void)lib::riff_chunks(file, false);
  (void)lib::riff_chunks(file, true);
  if (!lib::mp4_items(file)) return;
  auto splices = lib::edit_mp4(file, kEdits);
  if (!splices) return;
  MemoryFile out("");
  if (out.fd() < 0) return;
  CV_FUZZ_CHECK(lib::copy_with_splices(in.fd(), out.fd(), std::move(*splices)) == 0);
  // The edited list is the one readers find.
  const auto items = lib::mp4_items(lib::FileBytes(out.fd(), out.size()));
  CV_FUZZ_CHECK(items);
  CV_FUZZ_CHECK(std::any_of(items->begin(), items->end(),
                            [](const std::string& a) { return a.substr(4, 4) == "\xA9nam"; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  id3v2(bytes);
  ape(bytes);
  vorbis(bytes);
  info(bytes);
  id3v1(bytes);
  files(bytes);
  return 0;
}
