#include "tag_completeness.hpp"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4atom.h>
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
#include <cstdint>
#include <set>
#include <utility>

namespace cv::core::library::detail {

namespace {

using TagLib::ByteVector;

unsigned byte_at(const ByteVector& v, unsigned i) {
  return static_cast<unsigned char>(v[i]);
}

std::uint32_t be(const ByteVector& v, unsigned at, unsigned n) {
  std::uint32_t x = 0;
  for (unsigned i = 0; i < n; ++i) x = (x << 8) | byte_at(v, at + i);
  return x;
}

std::uint32_t le32(const ByteVector& v, unsigned at) {
  return byte_at(v, at) | byte_at(v, at + 1) << 8 | byte_at(v, at + 2) << 16 |
         static_cast<std::uint32_t>(byte_at(v, at + 3)) << 24;
}

// As TagLib reads a 2.4 size: synch-safe, or a plain integer where a writer got it wrong.
std::uint32_t synchsafe(const ByteVector& v, unsigned at) {
  std::uint32_t x = 0;
  for (unsigned i = 0; i < 4; ++i) {
    if (byte_at(v, at + i) & 0x80) return be(v, at, 4);
    x = (x << 7) | byte_at(v, at + i);
  }
  return x;
}

ByteVector read_at(TagLib::IOStream& s, long offset, unsigned long n) {
  s.seek(offset);
  return s.readBlock(n);
}

std::string text(const TagLib::String& s) {
  return s.to8Bit(true);
}

// ---- ID3v2 ----

ByteVector undo_unsynchronisation(const ByteVector& in) {
  ByteVector out;
  out.resize(in.size());
  unsigned n = 0;
  for (unsigned i = 0; i < in.size(); ++i) {
    out[n++] = in[i];
    if (byte_at(in, i) == 0xFF && i + 1 < in.size() && byte_at(in, i + 1) == 0) ++i;
  }
  out.resize(n);
  return out;
}

bool frame_id_char(unsigned c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool frame_id_at(const ByteVector& body, std::uint64_t at) {
  if (at + 4 > body.size()) return false;
  for (unsigned i = 0; i < 4; ++i)
    if (!frame_id_char(byte_at(body, static_cast<unsigned>(at) + i))) return false;
  return true;
}

// The frames of a whole ID3v2 tag (header first) that hold data, as a careful reader finds
// them; or why the tag cannot be walked.
struct Id3Walk {
  unsigned frames = 0;
  std::optional<std::string> problem;
  std::optional<unsigned> first_empty;              // offset of the first frame of size zero
  ByteVector body;                                  // the frames, unsynchronisation undone
  std::vector<std::pair<unsigned, unsigned>> kept;  // offset and size of each frame with data
};

Id3Walk walk_id3v2(const ByteVector& tag) {
  Id3Walk w;
  if (tag.size() < 10 || !tag.startsWith("ID3")) {
    w.problem = "its header cannot be read";
    return w;
  }
  const unsigned version = byte_at(tag, 3);
  const unsigned flags = byte_at(tag, 5);
  if (version < 2 || version > 4) {
    w.problem = "it is of an unknown version";
    return w;
  }
  const std::uint32_t size = synchsafe(tag, 6);
  if (10ull + size > tag.size()) {
    w.problem = "it runs past the end of the file";
    return w;
  }
  ByteVector& body = w.body;
  body = tag.mid(10, size);
  if ((flags & 0x80) && version <= 3) body = undo_unsynchronisation(body);
  unsigned pos = 0;
  if ((flags & 0x40) && version >= 3) {
    if (body.size() < 4) {
      w.problem = "its extended header cannot be read";
      return w;
    }
    // A header too long for the tag is a flag set in error: TagLib then reads the frames
    // from the start, and so does this walk.
    const std::uint64_t ext = version == 3 ? 4ull + be(body, 0, 4) : synchsafe(body, 0);
    if (ext <= body.size()) pos = static_cast<unsigned>(ext);
  }
  const unsigned header = version == 2 ? 6 : 10;
  const unsigned id_size = version == 2 ? 3 : 4;
  while (pos + header <= body.size()) {
    if (byte_at(body, pos) == 0) break;  // padding
    bool id_ok = true;
    for (unsigned i = 0; i < id_size; ++i) {
      const unsigned c = byte_at(body, pos + i);
      // iTunes wrote 2.2 ids into 2.3 tags, ending in a zero byte.
      if (!frame_id_char(c) && !(version == 3 && i == 3 && c == 0)) id_ok = false;
    }
    if (!id_ok) break;  // what follows is not a frame (junk in the padding)
    std::uint32_t frame_size = version == 2   ? be(body, pos + 3, 3)
                               : version == 3 ? be(body, pos + 4, 4)
                                              : synchsafe(body, pos + 4);
    // iTunes wrote 2.4 frames with plain sizes; TagLib takes the one a frame id follows.
    if (version == 4 && frame_size > 127 && !frame_id_at(body, pos + 10 + frame_size) &&
        frame_id_at(body, pos + 10 + static_cast<std::uint64_t>(be(body, pos + 4, 4))))
      frame_size = be(body, pos + 4, 4);
    const bool length_indicator = version == 4 && (byte_at(body, pos + 9) & 0x01);
    if (frame_size <= (length_indicator ? 4u : 0u)) {
      if (!w.first_empty) w.first_empty = 10 + pos;
    } else {
      ++w.frames;
    }
    if (static_cast<std::uint64_t>(pos) + header + frame_size > body.size()) {
      w.problem = "a frame runs past the end of the tag";
      return w;
    }
    if (frame_size > (length_indicator ? 4u : 0u)) w.kept.push_back({pos, header + frame_size});
    pos += header + frame_size;
  }
  return w;
}

std::optional<std::string> check_id3v2_walk(const Id3Walk& w, unsigned parsed) {
  if (w.problem) return "the ID3v2 tag could not be read whole: " + *w.problem;
  if (parsed >= w.frames) return std::nullopt;
  std::string why = "the ID3v2 tag was read only in part (" + std::to_string(parsed) + " of " +
                    std::to_string(w.frames) + " frames";
  if (w.first_empty) why += "; a frame of size zero at byte " + std::to_string(*w.first_empty);
  return why + ")";
}

std::optional<std::string> check_id3v2(const ByteVector& raw, const TagLib::ID3v2::Tag* tag) {
  return check_id3v2_walk(walk_id3v2(raw), tag ? tag->frameList().size() : 0);
}

std::optional<std::string> check_front_id3v2(TagLib::IOStream& s, const TagLib::ID3v2::Tag* tag) {
  const ByteVector head = read_at(s, 0, 10);
  const std::size_t size = id3v2_size(head);
  if (size == 0) return std::nullopt;
  return check_id3v2(read_at(s, 0, size), tag);
}

// ---- Vorbis comments ----

bool vorbis_key_ok(const ByteVector& key) {
  if (key.isEmpty()) return false;
  for (unsigned i = 0; i < key.size(); ++i) {
    const unsigned c = byte_at(key, i);
    if (c < 0x20 || c > 0x7D || c == '=') return false;
  }
  return true;
}

std::optional<std::string> check_vorbis(const ByteVector& data, TagLib::Ogg::XiphComment* tag) {
  const char* cut = "the Vorbis comment block could not be read whole";
  if (data.size() < 8) return std::string(cut);
  const std::uint64_t vendor = le32(data, 0);
  if (vendor + 8 > data.size()) return std::string(cut);
  std::uint64_t pos = 4 + vendor;
  const std::uint32_t count = le32(data, static_cast<unsigned>(pos));
  pos += 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pos + 4 > data.size()) return std::string(cut) + ": it holds fewer fields than it counts";
    const std::uint32_t n = le32(data, static_cast<unsigned>(pos));
    pos += 4;
    if (pos + n > data.size()) return std::string(cut) + ": a field runs past its end";
    const ByteVector entry = data.mid(static_cast<unsigned>(pos), n);
    const int eq = entry.find('=');
    if (eq < 1 || !vorbis_key_ok(entry.mid(0, static_cast<unsigned>(eq))))
      return std::string(cut) + ": a field has no valid name";
    pos += n;
  }
  const unsigned parsed = tag ? tag->fieldCount() + tag->pictureList().size() : 0;
  if (parsed < count)
    return std::string(cut) + " (" + std::to_string(parsed) + " of " + std::to_string(count) +
           " fields)";
  return std::nullopt;
}

// ---- FLAC ----

std::optional<std::string> check_flac(TagLib::FLAC::File& f, TagLib::IOStream& s) {
  if (auto why = check_front_id3v2(s, f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr)) return why;
  const long length = s.length();
  long pos = static_cast<long>(id3v2_size(read_at(s, 0, 10)));
  if (read_at(s, pos, 4) != ByteVector("fLaC", 4))
    return std::string("the FLAC stream does not start where it should");
  pos += 4;
  const std::string wrong = "a FLAC metadata block has a wrong length";
  unsigned comments = 0, pictures = 0;
  bool last = false;
  while (!last) {
    const ByteVector h = read_at(s, pos, 4);
    if (h.size() < 4) return wrong;
    last = byte_at(h, 0) & 0x80;
    const unsigned type = byte_at(h, 0) & 0x7F;
    const std::uint32_t n = be(h, 1, 3);
    if (pos + 4 + static_cast<long>(n) > length) return wrong;
    if (type == 4) {
      if (++comments > 1) return std::string("the file holds more than one Vorbis comment block");
      if (auto why = check_vorbis(read_at(s, pos + 4, n), f.xiphComment())) return why;
    } else if (type == 6) {
      ++pictures;
    }
    pos += 4 + static_cast<long>(n);
  }
  // The audio frames begin right after the last block, with a frame sync.
  const ByteVector sync = read_at(s, pos, 2);
  if (sync.size() < 2 || byte_at(sync, 0) != 0xFF || (byte_at(sync, 1) & 0xFE) != 0xF8)
    return wrong;
  if (f.pictureList().size() < pictures)
    return std::string("a FLAC picture block could not be read");
  return std::nullopt;
}

// ---- Ogg ----

std::optional<std::string> check_ogg(Kind kind, TagLib::Ogg::File& f,
                                     TagLib::Ogg::XiphComment* tag) {
  if (kind == Kind::OggFlac) return std::nullopt;  // its comment is one of several packets
  ByteVector packet = f.packet(1);
  const unsigned skip = kind == Kind::OggVorbis ? 7 : kind == Kind::Opus ? 8 : 0;
  if (packet.size() < skip) return std::string("the Vorbis comment packet could not be read");
  return check_vorbis(packet.mid(skip), tag);
}

// ---- APE ----

bool ape_key_ok(const ByteVector& key) {
  if (key.size() < 2 || key.size() > 255) return false;
  for (unsigned i = 0; i < key.size(); ++i) {
    const unsigned c = byte_at(key, i);
    if (c < 0x20 || c > 0x7E) return false;
  }
  const std::string upper = TagLib::String(key, TagLib::String::Latin1).upper().to8Bit();
  return upper != "ID3" && upper != "TAG" && upper != "OGGS" && upper != "MP+";
}

// The APE tag where TagLib looks for it: at the end, or before an ID3v1 tag.
std::optional<std::string> check_ape(TagLib::IOStream& s, const TagLib::APE::Tag* tag) {
  if (!tag) return std::nullopt;
  long end = s.length();
  if (end >= 128 && read_at(s, end - 128, 3) == ByteVector("TAG", 3)) end -= 128;
  if (end < 32) return std::nullopt;
  const ByteVector footer = read_at(s, end - 32, 32);
  if (!footer.startsWith("APETAGEX")) return std::nullopt;
  const std::string cut = "the APE tag could not be read whole";
  const std::uint32_t size = le32(footer, 12);
  if (size < 32 || size > static_cast<std::uint64_t>(end)) return cut;
  const ByteVector items = read_at(s, end - static_cast<long>(size), size - 32);
  std::set<std::string> keys;
  unsigned count = 0;
  unsigned pos = 0;
  while (pos + 8 < items.size()) {
    const std::uint32_t n = le32(items, pos);
    const int nul = items.find('\0', pos + 8);
    if (nul < 0) return cut;
    const ByteVector key = items.mid(pos + 8, static_cast<unsigned>(nul) - pos - 8);
    if (!ape_key_ok(key)) return cut + ": an item has no valid name";
    if (static_cast<std::uint64_t>(nul) + 1 + n > items.size())
      return cut + ": an item runs past its end";
    keys.insert(TagLib::String(key, TagLib::String::Latin1).upper().to8Bit());
    ++count;
    pos = static_cast<unsigned>(nul) + 1 + n;
  }
  if (keys.size() < count) return cut + ": two items share a name";
  if (tag->itemListMap().size() < count)
    return cut + " (" + std::to_string(tag->itemListMap().size()) + " of " + std::to_string(count) +
           " items)";
  return std::nullopt;
}

// ---- RIFF (WAV, AIFF) ----

struct Chunk {
  ByteVector id;
  long offset;  // of its data
  std::uint32_t size;
};

std::vector<Chunk> riff_chunks(TagLib::IOStream& s, bool big_endian) {
  std::vector<Chunk> out;
  const long length = s.length();
  long pos = 12;
  while (pos + 8 <= length) {
    const ByteVector h = read_at(s, pos, 8);
    if (h.size() < 8) break;
    const std::uint32_t n = big_endian ? be(h, 4, 4) : le32(h, 4);
    if (pos + 8 + static_cast<long>(n) > length) break;
    out.push_back({h.mid(0, 4), pos + 8, n});
    pos += 8 + static_cast<long>(n) + (n & 1);
  }
  return out;
}

std::optional<std::string> check_riff_id3(TagLib::IOStream& s, const std::vector<Chunk>& chunks,
                                          const TagLib::ID3v2::Tag* tag) {
  unsigned found = 0;
  for (const auto& c : chunks) {
    if (c.id != ByteVector("ID3 ", 4) && c.id != ByteVector("id3 ", 4)) continue;
    if (++found > 1) return std::string("the file holds more than one ID3v2 chunk");
    if (auto why = check_id3v2(read_at(s, c.offset, c.size), tag)) return why;
  }
  return std::nullopt;
}

std::optional<std::string> check_wav(TagLib::RIFF::WAV::File& f, TagLib::IOStream& s) {
  const auto chunks = riff_chunks(s, false);
  if (auto why = check_riff_id3(s, chunks, f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr)) return why;
  unsigned lists = 0;
  for (const auto& c : chunks) {
    if (c.id != ByteVector("LIST", 4)) continue;
    const ByteVector data = read_at(s, c.offset, c.size);
    if (!data.startsWith("INFO")) continue;
    if (++lists > 1) return std::string("the file holds more than one RIFF INFO list");
    const std::string cut = "the RIFF INFO list could not be read whole";
    std::set<std::string> ids;
    unsigned count = 0;
    unsigned pos = 4;
    while (pos + 8 <= data.size()) {
      const ByteVector id = data.mid(pos, 4);
      const std::uint32_t n = le32(data, pos + 4);
      if (n > data.size() - pos - 8) return cut + ": an item runs past its end";
      for (unsigned i = 0; i < 4; ++i)
        if (byte_at(id, i) < 32 || byte_at(id, i) > 127) return cut + ": an item has no valid name";
      ids.insert(std::string(id.data(), 4));
      ++count;
      pos += ((n + 1) & ~1u) + 8;
    }
    if (ids.size() < count) return cut + ": two items share a name";
  }
  return std::nullopt;
}

// ---- MP4 ----

std::optional<std::string> check_mp4(TagLib::MP4::File& f) {
  if (!f.hasMP4Tag()) return std::nullopt;
  TagLib::MP4::Atoms atoms(&f);
  TagLib::MP4::Atom* ilst = atoms.find("moov", "udta", "meta", "ilst");
  if (!ilst) return std::nullopt;
  const auto& items = f.tag()->itemMap();
  unsigned freeform = 0, freeform_items = 0;
  for (const auto& [key, item] : items)
    if (key.startsWith("----")) ++freeform_items;
  std::set<std::string> names;
  for (const auto* atom : ilst->children) {
    const TagLib::String name(atom->name, TagLib::String::Latin1);
    if (atom->name == ByteVector("----", 4)) {
      ++freeform;
      continue;
    }
    // TagLib keeps the first of two items of one name and saves only that one.
    if (!names.insert(name.to8Bit(true)).second)
      return "the MP4 item \"" + name.to8Bit(true) + "\" is there twice";
    // A numbered genre is read into the text genre.
    const bool read = items.contains(name) || (name == "gnre" && items.contains("\251gen"));
    if (!read) return "the MP4 item \"" + name.to8Bit(true) + "\" could not be read";
  }
  if (freeform_items < freeform) return std::string("an MP4 freeform item could not be read");
  return std::nullopt;
}

// ---- items ----

void add_properties(std::vector<TagItem>& out, const std::string& tag,
                    const TagLib::PropertyMap& props) {
  for (const auto& [key, values] : props)
    for (const auto& v : values) out.push_back({tag, text(key), text(v)});
  for (const auto& key : props.unsupportedData())
    out.push_back({tag, "unsupported:" + text(key), ""});
}

void add_id3v2(std::vector<TagItem>& out, const std::string& tag, TagLib::ID3v2::Tag* t) {
  if (!t) return;
  add_properties(out, tag, t->properties());
  for (const auto* frame : t->frameList())
    out.push_back(
        {tag, "frame:" + std::string(frame->frameID().data(), frame->frameID().size()), ""});
}

std::string picture_key(const ByteVector& data) {
  return std::to_string(data.size()) + ":" +
         std::string(data.mid(0, 32).toHex().data(), data.mid(0, 32).toHex().size());
}

void add_xiph(std::vector<TagItem>& out, const std::string& tag, TagLib::Ogg::XiphComment* t) {
  if (!t) return;
  for (const auto& [key, values] : t->fieldListMap())
    for (const auto& v : values) out.push_back({tag, text(key), text(v)});
  for (const auto* p : t->pictureList()) out.push_back({tag, "picture", picture_key(p->data())});
}

void add_ape(std::vector<TagItem>& out, const std::string& tag, TagLib::APE::Tag* t) {
  if (!t) return;
  for (const auto& [key, item] : t->itemListMap()) {
    if (item.type() == TagLib::APE::Item::Binary)
      out.push_back({tag, text(key), picture_key(item.binaryData())});
    else
      for (const auto& v : item.values()) out.push_back({tag, text(key), text(v)});
  }
}

void add_basic(std::vector<TagItem>& out, const std::string& tag, TagLib::Tag* t) {
  if (t) add_properties(out, tag, t->properties());
}

}  // namespace

std::optional<TagLib::ByteVector> id3v2_without_empty_frames(const TagLib::ByteVector& tag) {
  const Id3Walk w = walk_id3v2(tag);
  if (w.problem || !w.first_empty || w.kept.empty()) return std::nullopt;
  ByteVector body;
  for (const auto& [offset, size] : w.kept) body.append(w.body.mid(offset, size));
  const unsigned version = byte_at(tag, 3);
  // No extended header or footer any more, and 2.3 unsynchronisation is undone already;
  // in 2.4 it stays a matter of each frame.
  unsigned flags = byte_at(tag, 5) & ~0x50u;
  if (version <= 3) flags &= ~0x80u;
  ByteVector out = tag.mid(0, 5);
  out.append(static_cast<char>(flags));
  for (int shift = 21; shift >= 0; shift -= 7)
    out.append(static_cast<char>((body.size() >> shift) & 0x7F));
  out.append(body);
  return out;
}

std::optional<std::string> unread_tag_data(Kind kind, TagLib::File& file,
                                           TagLib::IOStream& stream) {
  std::optional<std::string> why;
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac: {
      auto& f = static_cast<TagLib::MPEG::File&>(file);
      why = check_front_id3v2(stream, f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr);
      if (!why && f.hasAPETag()) why = check_ape(stream, f.APETag());
      break;
    }
    case Kind::Flac:
      why = check_flac(static_cast<TagLib::FLAC::File&>(file), stream);
      break;
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac: {
      auto& f = static_cast<TagLib::Ogg::File&>(file);
      why = check_ogg(kind, f, dynamic_cast<TagLib::Ogg::XiphComment*>(f.tag()));
      break;
    }
    case Kind::Wav:
      why = check_wav(static_cast<TagLib::RIFF::WAV::File&>(file), stream);
      break;
    case Kind::Aiff: {
      auto& f = static_cast<TagLib::RIFF::AIFF::File&>(file);
      why = check_riff_id3(stream, riff_chunks(stream, true), f.hasID3v2Tag() ? f.tag() : nullptr);
      break;
    }
    case Kind::Mp4:
      why = check_mp4(static_cast<TagLib::MP4::File&>(file));
      break;
    case Kind::Ape: {
      auto& f = static_cast<TagLib::APE::File&>(file);
      why = check_ape(stream, f.hasAPETag() ? f.APETag() : nullptr);
      break;
    }
    case Kind::Mpc: {
      auto& f = static_cast<TagLib::MPC::File&>(file);
      why = check_ape(stream, f.hasAPETag() ? f.APETag() : nullptr);
      break;
    }
    case Kind::WavPack: {
      auto& f = static_cast<TagLib::WavPack::File&>(file);
      why = check_ape(stream, f.hasAPETag() ? f.APETag() : nullptr);
      break;
    }
    case Kind::Other:
      break;
  }
  stream.seek(0);
  return why;
}

std::vector<TagItem> tag_items(Kind kind, TagLib::File& file) {
  std::vector<TagItem> out;
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac: {
      auto& f = static_cast<TagLib::MPEG::File&>(file);
      if (f.hasID3v2Tag()) add_id3v2(out, "ID3v2", f.ID3v2Tag());
      if (f.hasAPETag()) add_ape(out, "APE", f.APETag());
      if (f.hasID3v1Tag()) add_basic(out, "ID3v1", f.ID3v1Tag());
      break;
    }
    case Kind::Flac: {
      auto& f = static_cast<TagLib::FLAC::File&>(file);
      if (f.hasXiphComment()) add_xiph(out, "Vorbis", f.xiphComment());
      for (const auto* p : f.pictureList())
        out.push_back({"FLAC", "picture", picture_key(p->data())});
      if (f.hasID3v2Tag()) add_id3v2(out, "ID3v2", f.ID3v2Tag());
      if (f.hasID3v1Tag()) add_basic(out, "ID3v1", f.ID3v1Tag());
      break;
    }
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac:
      add_xiph(out, "Vorbis", dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag()));
      break;
    case Kind::Wav: {
      auto& f = static_cast<TagLib::RIFF::WAV::File&>(file);
      if (f.hasID3v2Tag()) add_id3v2(out, "ID3v2", f.ID3v2Tag());
      if (f.hasInfoTag())
        for (const auto& [id, value] : f.InfoTag()->fieldListMap())
          if (!value.isEmpty())
            out.push_back({"INFO", std::string(id.data(), id.size()), text(value)});
      break;
    }
    case Kind::Aiff: {
      auto& f = static_cast<TagLib::RIFF::AIFF::File&>(file);
      if (f.hasID3v2Tag()) add_id3v2(out, "ID3v2", f.tag());
      break;
    }
    case Kind::Mp4: {
      auto& f = static_cast<TagLib::MP4::File&>(file);
      if (f.hasMP4Tag()) {
        add_properties(out, "MP4", f.tag()->properties());
        for (const auto& [key, item] : f.tag()->itemMap())
          out.push_back({"MP4", "atom:" + text(key), ""});
      }
      break;
    }
    case Kind::Ape:
    case Kind::Mpc:
    case Kind::WavPack: {
      auto add = [&](auto& f) {
        if (f.hasAPETag()) add_ape(out, "APE", f.APETag());
        if (f.hasID3v1Tag()) add_basic(out, "ID3v1", f.ID3v1Tag());
      };
      if (kind == Kind::Ape)
        add(static_cast<TagLib::APE::File&>(file));
      else if (kind == Kind::Mpc)
        add(static_cast<TagLib::MPC::File&>(file));
      else
        add(static_cast<TagLib::WavPack::File&>(file));
      break;
    }
    case Kind::Other:
      break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace cv::core::library::detail
