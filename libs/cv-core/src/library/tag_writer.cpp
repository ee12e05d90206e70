// write_tags on TagLib: the primary tag of the file kind (created when missing) gets the
// present fields; every tag is saved back as read, none copied into another.
#include <fcntl.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "file_kind.hpp"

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

// Setting an item replaces every item of its kind, so one value remains.
void set_id3v2(TagLib::ID3v2::Tag& tag, const char* key, const TagLib::String& value) {
  tag.removeFrames(key);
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
  tag.setItem(key, TagLib::MP4::Item(TagLib::StringList(value)));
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

  bool has_tag() const { return id3v2 || vorbis || mp4 || ape; }
};

template <class F>
void ape_primary(Writable& w, std::unique_ptr<F> f) {
  w.scheme = &kApe;
  if (f->isValid()) w.ape = f->APETag(true);
  F* raw = f.get();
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
      if (f->isValid()) w.id3v2 = f->ID3v2Tag(true);
      MPEG::File* raw = f.get();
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
      if (f->isValid()) w.id3v2 = f->ID3v2Tag();
      RIFF::WAV::File* raw = f.get();
      w.save = [raw] { return raw->save(RIFF::WAV::File::AllTags, File::StripNone, ID3v2::v4); };
      w.file = std::move(f);
      break;
    }
    case Kind::Aiff: {
      auto f = std::make_unique<RIFF::AIFF::File>(s, true);
      w.scheme = &kId3v2;
      if (f->isValid()) w.id3v2 = f->tag();
      RIFF::AIFF::File* raw = f.get();
      w.save = [raw] { return raw->save(); };
      w.file = std::move(f);
      break;
    }
    case Kind::Flac: {
      auto f = std::make_unique<FLAC::File>(s, frames, true);
      w.scheme = &kVorbis;
      if (f->isValid()) w.vorbis = f->xiphComment(true);
      FLAC::File* raw = f.get();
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

void set_item(Writable& w, Item item, const TagLib::String& value) {
  const char* key = w.scheme->keys[static_cast<int>(item)];
  if (w.id3v2) {
    set_id3v2(*w.id3v2, key, value);
  } else if (w.vorbis) {
    w.vorbis->addField(key, value, true);
  } else if (w.mp4) {
    set_mp4(*w.mp4, item, key, value);
  } else if (w.ape) {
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

Status write_with_taglib(const std::filesystem::path& path, const TagWriteFields& fields) {
  const std::string shown = path_text(path);
  // Never created or truncated: only an existing file is written.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return fail(Error(std::strerror(errno)).with_context("opening " + shown + " for writing"));
  TagLib::FileStream stream(fd, false);
  if (!stream.isOpen()) {
    ::close(fd);
    return fail(
        Error("the file could not be opened").with_context("opening " + shown + " for writing"));
  }
  const Kind kind = detail::sniff_kind(stream);
  if (kind == Kind::Other)
    return fail(Error("unsupported or unrecognised file type").with_context("reading " + shown));
  Writable w = open_writable(kind, &stream);
  if (!w.file || !w.file->isValid())
    return fail(Error("the file could not be read").with_context("reading " + shown));
  stream.seek(0);
  if (!w.has_tag()) return fail(std::string("could not create tag of type ") + w.scheme->name);
  apply_fields(w, fields);
  stream.seek(0);
  if (!w.save())
    return fail(Error("the tag writer failed").with_context("saving tags to " + shown));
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
