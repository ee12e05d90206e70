// write_tags: the fields go into the primary tag of the file kind (made when missing) and
// into the secondary tags the file holds, each edited as bytes so that every item the edit
// does not name keeps its bytes; the file is written as a copy beside it, which replaces it
// only once two readings of it (TagLib's and the items' bytes) show nothing else changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "checked_stream.hpp"
#include "cv/base/utf8.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "file_bytes.hpp"
#include "file_kind.hpp"
#include "raw_tags.hpp"
#include "tag_checks.hpp"
#include "tag_completeness.hpp"
#include "tag_copies.hpp"
#include "tag_edits.hpp"
#include "tag_read_stat.hpp"
#include "taglib_text.hpp"

namespace cv::core::library {

namespace {

using detail::Field;
using detail::FieldEdit;
using detail::Kind;

std::unique_ptr<TagLib::File> open_taglib(Kind kind, TagLib::IOStream* s) {
  using namespace TagLib;
  auto* frames = ID3v2::FrameFactory::instance();
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac:
      return std::make_unique<MPEG::File>(s, frames, true);
    case Kind::Wav:
      return std::make_unique<RIFF::WAV::File>(s, true);
    case Kind::Aiff:
      return std::make_unique<RIFF::AIFF::File>(s, true);
    case Kind::Flac:
      return std::make_unique<FLAC::File>(s, frames, true);
    case Kind::OggVorbis:
      return std::make_unique<Ogg::Vorbis::File>(s, true);
    case Kind::Opus:
      return std::make_unique<Ogg::Opus::File>(s, true);
    case Kind::Speex:
      return std::make_unique<Ogg::Speex::File>(s, true);
    case Kind::OggFlac:
      return std::make_unique<Ogg::FLAC::File>(s, true);
    case Kind::Mp4:
      return std::make_unique<MP4::File>(s, true);
    case Kind::Ape:
      return std::make_unique<APE::File>(s, true);
    case Kind::Mpc:
      return std::make_unique<MPC::File>(s, true);
    case Kind::WavPack:
      return std::make_unique<WavPack::File>(s, true);
    case Kind::Other:
      break;
  }
  return nullptr;
}

// The kind by content, or, for what the content check does not tell (MPEG frames after
// junk), the kind TagLib opens the file as by its name: the reader takes such a file as
// MPEG audio when TagLib or playback finds its frames.
Kind writable_kind(detail::CheckedStream& stream, bool& by_name) {
  Kind kind = detail::sniff_kind(stream);
  by_name = false;
  if (kind == Kind::Other) {
    TagLib::FileRef ref(&stream, false);
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file()); mpeg && mpeg->isValid()) {
      kind = Kind::Mp3;
      by_name = true;
    }
    stream.seek(0);
  }
  return kind;
}

// APE covers hold a file name, a zero byte, then the image; the ID3v2 frame wants its type.
void copy_ape_pictures(const TagLib::APE::Tag& from, TagLib::ID3v2::Tag& to) {
  using Frame = TagLib::ID3v2::AttachedPictureFrame;
  for (const auto& [key, item] : from.itemListMap()) {
    const std::string k = detail::to_utf8(key.upper());
    if (k.rfind("COVER ART (", 0) != 0 || item.type() != TagLib::APE::Item::Binary) continue;
    const TagLib::ByteVector raw = item.binaryData();
    const int nul = raw.find('\0');
    const TagLib::ByteVector data = nul >= 0 ? raw.mid(static_cast<unsigned>(nul) + 1) : raw;
    auto* frame = new Frame;
    frame->setPicture(data);
    frame->setType(k == "COVER ART (FRONT)"  ? Frame::FrontCover
                   : k == "COVER ART (BACK)" ? Frame::BackCover
                                             : Frame::Other);
    if (data.startsWith("\x89PNG"))
      frame->setMimeType("image/png");
    else if (data.startsWith("\xFF\xD8\xFF"))
      frame->setMimeType("image/jpeg");
    to.addFrame(frame);
  }
}

std::string bytes_of(const TagLib::ByteVector& v) {
  return std::string(v.data(), v.size());
}

std::optional<std::string> id3v2_from(const TagLib::PropertyMap& found,
                                      const TagLib::APE::Tag* pictures = nullptr) {
  TagLib::ID3v2::Tag tag;
  tag.setProperties(found);
  if (pictures) copy_ape_pictures(*pictures, tag);
  return bytes_of(tag.render(TagLib::ID3v2::v4));
}

std::optional<std::string> ape_from(const TagLib::PropertyMap& found) {
  TagLib::APE::Tag tag;
  tag.setProperties(found);
  return bytes_of(tag.render());
}

// A missing primary tag starts from the items of the tag a reader takes instead (ID3v1,
// RIFF INFO, APE), so a first edit does not hide what the file held.
std::optional<std::string> new_primary(Kind kind, TagLib::File& file, bool ape_primary) {
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac: {
      auto& f = static_cast<TagLib::MPEG::File&>(file);
      if (ape_primary) return f.hasID3v1Tag() ? ape_from(f.ID3v1Tag()->properties()) : std::nullopt;
      if (f.hasAPETag()) return id3v2_from(f.APETag()->properties(), f.APETag());
      if (f.hasID3v1Tag()) return id3v2_from(f.ID3v1Tag()->properties());
      return std::nullopt;
    }
    case Kind::Wav: {
      auto& f = static_cast<TagLib::RIFF::WAV::File&>(file);
      if (f.hasInfoTag()) return id3v2_from(f.InfoTag()->properties());
      return std::nullopt;
    }
    case Kind::Flac: {
      auto& f = static_cast<TagLib::FLAC::File&>(file);
      TagLib::PropertyMap found;
      if (f.hasID3v2Tag())
        found = f.ID3v2Tag()->properties();
      else if (f.hasID3v1Tag())
        found = f.ID3v1Tag()->properties();
      else
        return std::nullopt;
      TagLib::Ogg::XiphComment comment;
      comment.setProperties(found);
      return bytes_of(comment.render(false));
    }
    case Kind::Ape:
    case Kind::Mpc:
    case Kind::WavPack: {
      TagLib::ID3v1::Tag* v1 = kind == Kind::Ape ? static_cast<TagLib::APE::File&>(file).ID3v1Tag()
                               : kind == Kind::Mpc
                                   ? static_cast<TagLib::MPC::File&>(file).ID3v1Tag()
                                   : static_cast<TagLib::WavPack::File&>(file).ID3v1Tag();
      return v1 ? ape_from(v1->properties()) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The keys TagLib's reading gives an item of the field under, in any tag.
bool taglib_key_of(std::string_view key, Field f) {
  using namespace std::string_view_literals;
  static constexpr std::pair<Field, std::string_view> kKeys[] = {
      {Field::Title, "TITLE"},
      {Field::Title, "frame:TIT2"},
      {Field::Title, "atom:\u00A9nam"},
      {Field::Title, "INAM"},
      {Field::Artist, "ARTIST"},
      {Field::Artist, "frame:TPE1"},
      {Field::Artist, "atom:\u00A9ART"},
      {Field::Artist, "IART"},
      {Field::Album, "ALBUM"},
      {Field::Album, "frame:TALB"},
      {Field::Album, "atom:\u00A9alb"},
      {Field::Album, "IPRD"},
      {Field::AlbumArtist, "ALBUMARTIST"},
      {Field::AlbumArtist, "ALBUM ARTIST"},
      {Field::AlbumArtist, "frame:TPE2"},
      {Field::AlbumArtist, "frame:TXXX"},  // the user text frame an album artist stood in
      {Field::AlbumArtist, "atom:aART"},
      {Field::Track, "TRACKNUMBER"},
      {Field::Track, "TRACK"},
      {Field::Track, "frame:TRCK"},
      {Field::Track, "atom:trkn"},
      {Field::Track, "IPRT"},
      {Field::Track, "ITRK"},
      {Field::Date, "DATE"},
      {Field::Date, "YEAR"},
      {Field::Date, "frame:TDRC"},
      {Field::Date, "frame:TYER"},
      {Field::Date, "frame:TDAT"},
      {Field::Date, "frame:TIME"},
      {Field::Date, "frame:TRDA"},
      {Field::Date, "frame:TDA"},
      {Field::Date, "frame:TIM"},
      {Field::Date, "frame:TRD"},
      // TagLib reads the 2.2 and 2.3 date frames beside the year as frames it does not know.
      {Field::Date, "unsupported:UNKNOWN/TDAT"},
      {Field::Date, "unsupported:UNKNOWN/TIME"},
      {Field::Date, "unsupported:UNKNOWN/TRDA"},
      {Field::Date, "unsupported:UNKNOWN/TDA"},
      {Field::Date, "unsupported:UNKNOWN/TIM"},
      {Field::Date, "unsupported:UNKNOWN/TRD"},
      {Field::Date, "ICRD"},
      {Field::Genre, "GENRE"},
      {Field::Genre, "frame:TCON"},
      {Field::Genre, "atom:\u00A9gen"},
      {Field::Genre, "atom:gnre"},
      {Field::Genre, "IGNR"},
  };
  return std::any_of(std::begin(kKeys), std::end(kKeys),
                     [&](const auto& k) { return k.first == f && k.second == key; });
}

bool in_edited_tag(const detail::TagEdit& edit, std::string_view tag) {
  return std::find(edit.tags.begin(), edit.tags.end(), tag) != edit.tags.end();
}

// The first item of `before` that `after` no longer holds as it was, other than those the
// edit sets.
template <class Item, class Edited>
const Item* first_lost(const std::vector<Item>& before, const std::vector<Item>& after,
                       Edited edited) {
  std::vector<Item> lost;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(lost));
  for (const auto& item : lost) {
    const auto it = std::find(before.begin(), before.end(), item);
    if (!edited(*it)) return &*it;
  }
  return nullptr;
}

// A key as a message shows it: ASCII as it is, other bytes as Latin-1 (the MP4 atom names),
// control bytes by their value.
std::string shown_key(std::string_view key) {
  std::string out;
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else if (b < 0x80) {
      out.push_back(c);
    } else {
      cv::utf8::append(out, b);  // a Latin-1 byte
    }
  }
  return out;
}

// What the saved copy lost that the edit did not set, by TagLib's reading and by the items'
// bytes.
std::optional<std::string> lost_item(Kind kind, int fd, const std::string& name,
                                     std::uint64_t length, const std::vector<detail::TagItem>& held,
                                     const std::vector<detail::RawItem>& held_raw,
                                     const detail::TagEdit& edit,
                                     const std::vector<FieldEdit>& edits) {
  detail::CheckedStream again(fd, name, true);
  auto back = open_taglib(kind, &again);
  if (!back || !back->isValid()) return std::string("the whole file");
  auto sets = [&](auto holds) {
    return std::any_of(edits.begin(), edits.end(),
                       [&](const FieldEdit& e) { return holds(e.field); });
  };
  const auto now = detail::tag_items(kind, *back);
  if (const auto* lost = first_lost(held, now, [&](const detail::TagItem& i) {
        return in_edited_tag(edit, i.tag) && sets([&](Field f) { return taglib_key_of(i.key, f); });
      }))
    return "the " + lost->tag + " item " + lost->key;
  const auto now_raw = detail::raw_items(kind, detail::FileBytes(fd, length), *back);
  if (!now_raw) return "the tags' bytes (" + now_raw.error().chain() + ")";
  if (const auto* lost = first_lost(held_raw, *now_raw, [&](const detail::RawItem& i) {
        return in_edited_tag(edit, i.tag) &&
               sets([&](Field f) { return detail::holds_field(i.tag, i.key, f); });
      }))
    return "the bytes of the " + lost->tag + " item " + shown_key(lost->key);
  return std::nullopt;
}

// The copy the tags go into; removed unless it has replaced the original.
struct TempCopy {
  std::string path;
  detail::Fd fd{-1};
  ~TempCopy() {
    fd.close();
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::string system_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// What a tag write may never change: the audio the file holds.
bool same_audio(const FileTags& a, const FileTags& b) {
  return a.format == b.format && a.duration_ms == b.duration_ms && a.sample_rate == b.sample_rate &&
         a.channels == b.channels && a.bit_depth == b.bit_depth;
}

// Sets the Ogg comment packet in the copy; TagLib pages it and renumbers the pages after.
bool set_ogg_packet(Kind kind, TagLib::IOStream* stream, unsigned index,
                    const std::string& packet) {
  auto file = open_taglib(kind, stream);
  if (!file || !file->isValid()) return false;
  auto& ogg = static_cast<TagLib::Ogg::File&>(*file);
  ogg.setPacket(index, TagLib::ByteVector(packet.data(), static_cast<unsigned>(packet.size())));
  // The base class's save writes the packets as set; the kinds' own would render the
  // comment again from what TagLib read of it.
  return ogg.TagLib::Ogg::File::save();
}

Error saving_failure(const std::string& shown, std::string cause) {
  return Error(std::move(cause)).with_context("saving tags to " + shown);
}

Error not_read_failure(const std::string& shown, const std::string& why) {
  return Error(why + "; the tags were not saved, so nothing in the file is lost")
      .with_context("reading " + shown);
}

// What a write keeps and what it changes: the items the file holds, as TagLib reads them and
// as its bytes hold them, and the edit planned on them.
struct PlannedWrite {
  std::vector<detail::TagItem> held;
  std::vector<detail::RawItem> held_raw;
  detail::TagEdit edit;
};

Result<PlannedWrite> plan_write(Kind kind, detail::CheckedStream& source,
                                const detail::FileBytes& bytes, const std::vector<FieldEdit>& edits,
                                const std::string& shown) {
  auto file = open_taglib(kind, &source);
  if (!file || !file->isValid())
    return fail(Error("the file could not be read").with_context("reading " + shown));
  // A tag TagLib read only in part would be saved as what it read, or told of wrongly.
  if (auto why = detail::unread_tag_data(kind, *file, bytes))
    return fail(not_read_failure(shown, *why));
  if (kind == Kind::OggFlac && !static_cast<TagLib::Ogg::FLAC::File&>(*file).hasXiphComment())
    return fail(std::string("could not create tag of type Vorbis comments"));
  PlannedWrite plan;
  plan.held = detail::tag_items(kind, *file);
  auto raw = detail::raw_items(kind, bytes, *file);
  if (!raw) return fail(not_read_failure(shown, raw.error().chain()));
  plan.held_raw = std::move(*raw);
  const bool ape_primary = detail::ape_is_primary(kind, bytes);
  auto planned = detail::plan_tag_edit(kind, bytes, *file, edits,
                                       [&] { return new_primary(kind, *file, ape_primary); });
  if (!planned)
    return fail(saving_failure(shown, planned.error().chain() + "; the file was left as it is"));
  plan.edit = std::move(*planned);
  return plan;
}

Status write_with_taglib(const std::filesystem::path& path, const TagWriteFields& fields) {
  const std::string shown = path_text(path);
  // Never created or truncated: only an existing file is written. Without blocking, so a
  // FIFO cannot hold the caller; it is refused below.
  detail::Fd original(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (original.get() < 0)
    return fail(Error(std::strerror(errno)).with_context("opening " + shown + " for writing"));
  struct stat st {};
  if (::fstat(original.get(), &st) != 0)
    return fail(Error(std::strerror(errno)).with_context("opening " + shown + " for writing"));
  if (!S_ISREG(st.st_mode)) return fail(shown + " is not a regular file");

  auto saving = [&](std::string cause) { return fail(saving_failure(shown, std::move(cause))); };

  detail::CheckedStream source(original.get(), path.native(), true);
  bool by_name = false;
  const Kind kind = writable_kind(source, by_name);
  auto unrecognised = [&] {
    return fail(Error("unsupported or unrecognised file type").with_context("reading " + shown));
  };
  if (kind == Kind::Other) return unrecognised();
  auto before = read_file_tags(path);
  if (!before && by_name) return unrecognised();
  if (!before) return fail(std::move(before.error()));

  const std::vector<FieldEdit> edits = detail::field_edits(fields);
  auto plan = plan_write(kind, source,
                         detail::FileBytes(original.get(), static_cast<std::uint64_t>(st.st_size)),
                         edits, shown);
  if (!plan) return fail(std::move(plan.error()));
  auto& [held, held_raw, edit] = *plan;

  // Beside the file, so the rename stays on its file system; through a link, beside its target.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) target = path;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // A name the scan does not take for audio, should it walk the folder meanwhile.
  TempCopy copy;
  copy.path = detail::tag_copy_template(folder, target);
  copy.fd.reset(::mkostemp(copy.path.data(), O_CLOEXEC));
  if (copy.fd.get() < 0) {
    const int err = errno;
    copy.path.clear();
    return saving("creating a copy: " + system_text(err));
  }
  // Until the rename, so that a scan meanwhile does not take the copy for one a crash left.
  const detail::Fd writing = detail::hold_tag_copy(copy.fd.get());
  if (::fchmod(copy.fd.get(), st.st_mode & 07777) != 0)
    return saving("creating a copy: " + system_text(errno));
  (void)!::fchown(copy.fd.get(), st.st_uid, st.st_gid);  // only root may give it away
  if (int err = detail::copy_with_splices(original.get(), copy.fd.get(), std::move(edit.splices));
      err != 0)
    return saving("copying the file: " + system_text(err));
  original.close();

  if (edit.packet) {
    detail::CheckedStream stream(copy.fd.get(), copy.path, false);
    const bool saved = set_ogg_packet(kind, &stream, edit.packet->first, edit.packet->second);
    if (stream.error() != 0) return saving(system_text(stream.error()));
    if (!saved) return saving("the tag writer failed");
  }
  struct stat written {};
  if (::fstat(copy.fd.get(), &written) != 0)
    return saving("reading the copy: " + system_text(errno));
  if (auto lost =
          lost_item(kind, copy.fd.get(), copy.path, static_cast<std::uint64_t>(written.st_size),
                    held, held_raw, edit, edits))
    return saving("the tag writer would drop " + *lost + "; the file was left as it is");
  if (::fsync(copy.fd.get()) != 0) return saving("flushing the copy: " + system_text(errno));

  // A file TagLib takes for MPEG by its name alone is read under that name: the copy's name
  // is one the scan does not take for audio, nor TagLib.
  auto after = [&] {
    if (!by_name) return read_file_tags(copy.path);
    detail::Opened pre;
    pre.fd = copy.fd.get();
    FileStat stat;
    return detail::read_file_tags(path, stat, &pre);
  }();
  if (int err = copy.fd.close(); err != 0) return saving("closing the copy: " + system_text(err));
  if (!after) return saving("the written copy cannot be read: " + after.error().chain());
  if (!same_audio(*before, *after))
    return saving("the written copy's audio differs from the original's");
  if (::rename(copy.path.c_str(), target.c_str()) != 0)
    return saving("replacing the file: " + system_text(errno));
  copy.path.clear();
  // The rename itself survives a crash only once the folder is flushed too.
  if (detail::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0)
    ::fsync(dir.get());
  return {};
}

}  // namespace

Status write_tags(const std::filesystem::path& path, const TagWriteFields& fields) {
  detail::silence_taglib();
  try {
    return write_with_taglib(path, fields);
  } catch (const std::exception& e) {
    return fail(Error(e.what()).with_context("saving tags to " + path_text(path)));
  } catch (...) {
    return fail(Error("the tag writer failed").with_context("saving tags to " + path_text(path)));
  }
}

namespace detail {

Result<std::vector<RawItem>> raw_tag_items(const std::filesystem::path& path) {
  silence_taglib();
  const std::string shown = path_text(path);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
    return fail(Error(std::strerror(errno)).with_context("opening " + shown));
  if (!S_ISREG(st.st_mode)) return fail(shown + " is not a regular file");
  CheckedStream stream(fd.get(), path.native(), true);
  bool by_name = false;
  const Kind kind = writable_kind(stream, by_name);
  auto file = open_taglib(kind, &stream);
  if (!file || !file->isValid())
    return fail(Error("the file could not be read").with_context("reading " + shown));
  return with_context(
      raw_items(kind, FileBytes(fd.get(), static_cast<std::uint64_t>(st.st_size)), *file),
      "reading " + shown);
}

}  // namespace detail

}  // namespace cv::core::library
