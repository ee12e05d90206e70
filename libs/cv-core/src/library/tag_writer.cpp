// write_tags on TagLib: the primary tag of the file kind (created when missing) gets the
// present fields; every tag is saved back as read, none copied into another. The tags are
// written into a copy beside the file, which replaces it only once it is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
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
#include <taglib/textidentificationframe.h>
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
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "checked_stream.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "file_kind.hpp"
#include "tag_completeness.hpp"
#include "tag_copies.hpp"

namespace cv::core::library {

namespace {

using detail::Kind;

enum class Item { Title, Artist, Album, AlbumArtist, Track, Date, Genre };

// One primary tag kind: its name and the keys of the seven items.
struct TagScheme {
  const char* name;
  const char* keys[7];
};

constexpr TagScheme kId3v2{"ID3v2", {"TIT2", "TPE1", "TALB", "TPE2", "TRCK", "TDRC", "TCON"}};
constexpr TagScheme kVorbis{
    "Vorbis comments", {"TITLE", "ARTIST", "ALBUM", "ALBUMARTIST", "TRACKNUMBER", "DATE", "GENRE"}};
// TagLib takes MP4 atom names as Latin-1: "\xA9" is the copyright sign.
constexpr TagScheme kMp4{"MP4",
                         {"\xA9nam",
                          "\xA9"
                          "ART",
                          "\xA9"
                          "alb",
                          "aART", "trkn",
                          "\xA9"
                          "day",
                          "\xA9"
                          "gen"}};
constexpr TagScheme kApe{"APE",
                         {"Title", "Artist", "Album", "Album Artist", "Track", "Year", "Genre"}};

TagLib::String utf8(std::string_view text) {
  return TagLib::String(std::string(text), TagLib::String::UTF8);
}

// A track number written as "3/12" holds the total too: the new number keeps it ("7/12"),
// as a separate total item or the MP4 pair keeps it.
TagLib::String keep_total(const TagLib::String& old, const TagLib::String& number) {
  const int slash = old.find("/");
  if (slash < 0 || static_cast<unsigned>(slash) + 1 >= old.size()) return number;
  return number + old.substr(static_cast<unsigned>(slash));
}

// Setting an item replaces every item of its kind, so one value remains: a date also
// replaces the year, date and time frames of ID3v2.3 that a reader might take instead.
void set_id3v2(TagLib::ID3v2::Tag& tag, Item item, const char* key, const TagLib::String& value) {
  tag.removeFrames(key);
  if (item == Item::Date)
    for (const char* old : {"TYER", "TDAT", "TIME", "TRDA"}) tag.removeFrames(old);
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(key, TagLib::String::UTF8);
  frame->setText(value);
  tag.addFrame(frame);
}

void set_mp4(TagLib::MP4::Tag& tag, Item item, const char* key, const TagLib::String& value) {
  if (item == Item::Track) {
    // The pair keeps the total the tag already holds.
    int total = 0;
    if (tag.contains("trkn")) total = tag.item("trkn").toIntPair().second;
    tag.setItem("trkn", TagLib::MP4::Item(value.toInt(), total));
    return;
  }
  if (item == Item::Genre) tag.removeItem("gnre");  // the numbered genre of old iTunes files
  tag.setItem(key, TagLib::MP4::Item(TagLib::StringList(value)));
}

// APE covers hold a file name, a zero byte, then the image; the ID3v2 frame wants its type.
void copy_ape_pictures(const TagLib::APE::Tag& from, TagLib::ID3v2::Tag& to) {
  using Frame = TagLib::ID3v2::AttachedPictureFrame;
  for (const auto& [key, item] : from.itemListMap()) {
    const std::string k = key.upper().to8Bit(true);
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

// The primary tag of the opened file and how the file saves all its tags.
struct Writable {
  std::unique_ptr<TagLib::File> file;
  const TagScheme* scheme = nullptr;
  TagLib::ID3v2::Tag* id3v2 = nullptr;
  TagLib::Ogg::XiphComment* vorbis = nullptr;
  TagLib::MP4::Tag* mp4 = nullptr;
  TagLib::APE::Tag* ape = nullptr;
  std::function<bool()> save;
  // The primary tag was not in the file, and the tag a reader takes instead: the new tag
  // starts from its items, so a first edit does not hide what the file held.
  bool created = false;
  std::function<TagLib::PropertyMap()> found;
  std::function<void()> found_pictures;  // copies them into the new tag

  bool has_tag() const { return id3v2 || vorbis || mp4 || ape; }
};

template <class F>
void ape_primary(Writable& w, std::unique_ptr<F> f) {
  w.scheme = &kApe;
  F* raw = f.get();
  if (f->isValid()) {
    w.created = !f->hasAPETag();
    w.ape = f->APETag(true);
    if (f->hasID3v1Tag()) w.found = [raw] { return raw->ID3v1Tag()->properties(); };
  }
  w.save = [raw] { return raw->save(); };
  w.file = std::move(f);
}

Writable open_writable(Kind kind, TagLib::IOStream* s) {
  using namespace TagLib;
  Writable w;
  auto* frames = ID3v2::FrameFactory::instance();
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac: {
      auto f = std::make_unique<MPEG::File>(s, frames, true);
      w.scheme = &kId3v2;
      MPEG::File* raw = f.get();
      if (f->isValid()) {
        w.created = !f->hasID3v2Tag();
        w.id3v2 = f->ID3v2Tag(true);
        if (f->hasAPETag()) {
          w.found = [raw] { return raw->APETag()->properties(); };
          w.found_pictures = [raw] { copy_ape_pictures(*raw->APETag(), *raw->ID3v2Tag()); };
        } else if (f->hasID3v1Tag())
          w.found = [raw] { return raw->ID3v1Tag()->properties(); };
      }
      // No stripping and no duplicating: an ID3v1 tag stays exactly as it was read.
      w.save = [raw] {
        return raw->save(MPEG::File::AllTags, File::StripNone, ID3v2::v4, File::DoNotDuplicate);
      };
      w.file = std::move(f);
      break;
    }
    case Kind::Wav: {
      auto f = std::make_unique<RIFF::WAV::File>(s, true);
      w.scheme = &kId3v2;
      RIFF::WAV::File* raw = f.get();
      if (f->isValid()) {
        w.created = !f->hasID3v2Tag();
        w.id3v2 = f->ID3v2Tag();
        if (f->hasInfoTag()) w.found = [raw] { return raw->InfoTag()->properties(); };
      }
      w.save = [raw] { return raw->save(RIFF::WAV::File::AllTags, File::StripNone, ID3v2::v4); };
      w.file = std::move(f);
      break;
    }
    case Kind::Aiff: {
      auto f = std::make_unique<RIFF::AIFF::File>(s, true);
      w.scheme = &kId3v2;
      if (f->isValid()) {
        w.created = !f->hasID3v2Tag();
        w.id3v2 = f->tag();
      }
      RIFF::AIFF::File* raw = f.get();
      w.save = [raw] { return raw->save(); };
      w.file = std::move(f);
      break;
    }
    case Kind::Flac: {
      auto f = std::make_unique<FLAC::File>(s, frames, true);
      w.scheme = &kVorbis;
      FLAC::File* raw = f.get();
      if (f->isValid()) {
        w.created = !f->hasXiphComment();
        w.vorbis = f->xiphComment(true);
        if (f->hasID3v2Tag())
          w.found = [raw] { return raw->ID3v2Tag()->properties(); };
        else if (f->hasID3v1Tag())
          w.found = [raw] { return raw->ID3v1Tag()->properties(); };
      }
      w.save = [raw] { return raw->save(); };
      w.file = std::move(f);
      break;
    }
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac: {
      std::unique_ptr<Ogg::File> f;
      Ogg::XiphComment* tag = nullptr;
      if (kind == Kind::OggVorbis) {
        auto v = std::make_unique<Ogg::Vorbis::File>(s, true);
        tag = v->tag();
        f = std::move(v);
      } else if (kind == Kind::Opus) {
        auto v = std::make_unique<Ogg::Opus::File>(s, true);
        tag = v->tag();
        f = std::move(v);
      } else if (kind == Kind::Speex) {
        auto v = std::make_unique<Ogg::Speex::File>(s, true);
        tag = v->tag();
        f = std::move(v);
      } else {
        auto v = std::make_unique<Ogg::FLAC::File>(s, true);
        tag = v->tag();
        f = std::move(v);
      }
      w.scheme = &kVorbis;
      if (f->isValid()) w.vorbis = tag;
      Ogg::File* raw = f.get();
      w.save = [raw] { return raw->save(); };
      w.file = std::move(f);
      break;
    }
    case Kind::Mp4: {
      auto f = std::make_unique<MP4::File>(s, true);
      w.scheme = &kMp4;
      if (f->isValid()) w.mp4 = f->tag();
      MP4::File* raw = f.get();
      w.save = [raw] { return raw->save(); };
      w.file = std::move(f);
      break;
    }
    case Kind::Ape:
      ape_primary(w, std::make_unique<APE::File>(s, true));
      break;
    case Kind::Mpc:
      ape_primary(w, std::make_unique<MPC::File>(s, true));
      break;
    case Kind::WavPack:
      ape_primary(w, std::make_unique<WavPack::File>(s, true));
      break;
    case Kind::Other:
      break;
  }
  return w;
}

// The text the item holds now, for the kinds that keep it as text.
TagLib::String current_text(const Writable& w, const char* key) {
  if (w.id3v2) {
    const auto& frames = w.id3v2->frameListMap()[key];
    if (!frames.isEmpty()) return frames.front()->toString();
  } else if (w.vorbis) {
    const auto& fields = w.vorbis->fieldListMap()[key];
    if (!fields.isEmpty()) return fields.front();
  } else if (w.ape) {
    // APE keys are held upper-cased.
    const auto& items = w.ape->itemListMap();
    if (auto it = items.find(TagLib::String(key).upper()); it != items.end())
      return it->second.toString();
  }
  return {};
}

void set_item(Writable& w, Item item, TagLib::String value) {
  const char* key = w.scheme->keys[static_cast<int>(item)];
  if (item == Item::Track && !w.mp4) value = keep_total(current_text(w, key), value);
  if (w.id3v2) {
    set_id3v2(*w.id3v2, item, key, value);
  } else if (w.vorbis) {
    if (item == Item::Date) w.vorbis->removeFields("YEAR");
    if (item == Item::AlbumArtist) w.vorbis->removeFields("ALBUM ARTIST");
    w.vorbis->addField(key, value, true);
  } else if (w.mp4) {
    set_mp4(*w.mp4, item, key, value);
  } else if (w.ape) {
    if (item == Item::Date) w.ape->removeItem("Date");
    if (item == Item::AlbumArtist) w.ape->removeItem("AlbumArtist");
    w.ape->addValue(key, value, true);
  }
}

void apply_fields(Writable& w, const TagWriteFields& f) {
  auto text = [&](Item item, const std::optional<std::string>& v) {
    if (v) set_item(w, item, utf8(*v));
  };
  auto number = [&](Item item, const std::optional<std::uint32_t>& v) {
    if (v) set_item(w, item, utf8(std::to_string(*v)));
  };
  text(Item::Title, f.title);
  text(Item::Artist, f.artist);
  text(Item::Album, f.album);
  text(Item::AlbumArtist, f.album_artist);
  number(Item::Track, f.track_no);
  number(Item::Date, f.year);
  text(Item::Genre, f.genre);
}

void seed_primary(Writable& w, const TagLib::PropertyMap& found) {
  if (found.isEmpty()) return;
  if (w.id3v2)
    w.id3v2->setProperties(found);
  else if (w.vorbis)
    w.vorbis->setProperties(found);
  else if (w.ape)
    w.ape->setProperties(found);
}

// The keys an item may be written under in the primary tag, and those it replaces.
std::vector<std::string> replaced_keys(Item item) {
  switch (item) {
    case Item::Title:
      return {"TITLE", "frame:TIT2", "atom:\u00A9nam"};
    case Item::Artist:
      return {"ARTIST", "frame:TPE1", "atom:\u00A9ART"};
    case Item::Album:
      return {"ALBUM", "frame:TALB", "atom:\u00A9alb"};
    case Item::AlbumArtist:
      return {"ALBUMARTIST", "ALBUM ARTIST", "frame:TPE2", "atom:aART"};
    case Item::Track:
      return {"TRACKNUMBER", "TRACK", "frame:TRCK", "atom:trkn"};
    case Item::Date:
      return {"DATE",       "YEAR",       "frame:TDRC", "frame:TYER",
              "frame:TDAT", "frame:TIME", "frame:TRDA", "atom:\u00A9day"};
    case Item::Genre:
      return {"GENRE", "frame:TCON", "atom:\u00A9gen", "atom:gnre"};
  }
  return {};
}

// Frames of ID3v2.2 and 2.3 that TagLib folds into the 2.4 date or drops as obsolete.
bool folded_id3v2_frame(const std::string& key) {
  for (const char* id : {"TDAT", "TIME", "TRDA", "TSIZ", "TDA", "TIM", "TSI"})
    if (key == std::string("frame:") + id || key == std::string("unsupported:") + id) return true;
  return false;
}

// The first item the saved copy lost that the write was not asked to replace, read back
// from the copy itself.
std::optional<std::string> dropped_item(Kind kind, int fd, const std::string& name,
                                        const std::vector<detail::TagItem>& held,
                                        const TagScheme& scheme, const TagWriteFields& f) {
  detail::CheckedStream again(fd, name, true);
  Writable back = open_writable(kind, &again);
  if (!back.file || !back.file->isValid()) return std::string("the whole file");
  const std::vector<detail::TagItem> now = detail::tag_items(kind, *back.file);
  std::vector<detail::TagItem> lost;
  std::set_difference(held.begin(), held.end(), now.begin(), now.end(), std::back_inserter(lost));
  std::vector<std::string> replaced;
  auto mark = [&](Item item, bool present) {
    if (!present) return;
    for (auto& k : replaced_keys(item)) replaced.push_back(std::move(k));
  };
  mark(Item::Title, f.title.has_value());
  mark(Item::Artist, f.artist.has_value());
  mark(Item::Album, f.album.has_value());
  mark(Item::AlbumArtist, f.album_artist.has_value());
  mark(Item::Track, f.track_no.has_value());
  mark(Item::Date, f.year.has_value());
  mark(Item::Genre, f.genre.has_value());
  const std::string primary = scheme.name == kVorbis.name ? "Vorbis" : scheme.name;
  for (const auto& item : lost) {
    if (item.tag == "ID3v2" && folded_id3v2_frame(item.key)) continue;
    if (item.tag == primary &&
        std::find(replaced.begin(), replaced.end(), item.key) != replaced.end())
      continue;
    return "the " + item.tag + " item " + item.key;
  }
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

// 0 or the errno of the failed read or write.
int copy_content(int from, int to) {
  std::vector<char> buf(1 << 20);
  off_t offset = 0;
  while (true) {
    const ssize_t n = ::pread(from, buf.data(), buf.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(to, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
    offset += n;
  }
}

// What a tag write may never change: the audio the file holds.
bool same_audio(const FileTags& a, const FileTags& b) {
  return a.format == b.format && a.duration_ms == b.duration_ms && a.sample_rate == b.sample_rate &&
         a.channels == b.channels && a.bit_depth == b.bit_depth;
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

  detail::CheckedStream source(original.get(), path.native(), true);
  const Kind kind = detail::sniff_kind(source);
  if (kind == Kind::Other)
    return fail(Error("unsupported or unrecognised file type").with_context("reading " + shown));
  auto before = read_file_tags(path);
  if (!before) return fail(std::move(before.error()));

  auto saving = [&](std::string cause) {
    return fail(Error(std::move(cause)).with_context("saving tags to " + shown));
  };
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
  if (int err = copy_content(original.get(), copy.fd.get()); err != 0)
    return saving("copying the file: " + system_text(err));
  original.close();

  detail::CheckedStream stream(copy.fd.get(), copy.path, false);
  Writable w = open_writable(kind, &stream);
  if (!w.file || !w.file->isValid())
    return fail(Error("the file could not be read").with_context("reading " + shown));
  stream.seek(0);
  // A save writes back only what was read: over a tag read in part it would lose the rest.
  if (auto why = detail::unread_tag_data(kind, *w.file, stream))
    return fail(Error(*why + "; the tags were not saved, so nothing in the file is lost")
                    .with_context("reading " + shown));
  if (!w.has_tag()) return fail(std::string("could not create tag of type ") + w.scheme->name);
  const std::vector<detail::TagItem> held = detail::tag_items(kind, *w.file);
  if (w.created && w.found) seed_primary(w, w.found());
  if (w.created && w.found_pictures) w.found_pictures();
  apply_fields(w, fields);
  stream.seek(0);
  const bool saved = w.save();
  w.file.reset();
  if (stream.error() != 0) return saving(system_text(stream.error()));
  if (!saved) return saving("the tag writer failed");
  if (auto lost = dropped_item(kind, copy.fd.get(), copy.path, held, *w.scheme, fields))
    return saving("the tag writer would drop " + *lost + "; the file was left as it is");
  if (::fsync(copy.fd.get()) != 0) return saving("flushing the copy: " + system_text(errno));
  if (int err = copy.fd.close(); err != 0) return saving("closing the copy: " + system_text(err));

  auto after = read_file_tags(copy.path);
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

}  // namespace cv::core::library
