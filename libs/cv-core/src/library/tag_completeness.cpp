/*
 * Compares what TagLib parsed from a file's tags with the raw tag structures in the file, and says
 * in words what fell short. unread_tag_data picks a check by kind; the check walks the raw frames,
 * fields or items, sets them against TagLib's, and gives back the first reason it meets. tag_items
 * flattens the parsed tags into one sorted list, so that lists from before and after a save can be
 * compared. Both functions cast the TagLib file by kind, so the kind must match the class the file
 * was opened as. No state is kept between calls.
 */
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

#include "byte_fields.hpp"
#include "raw_ape.hpp"
#include "raw_id3v2.hpp"
#include "raw_riff.hpp"
#include "raw_tags.hpp"
#include "raw_vorbis.hpp"
#include "taglib_text.hpp"

namespace cv::core::library::detail {

namespace {

using TagLib::ByteVector;

std::string text(const TagLib::String& s) {
  return to_utf8(s);
}

// ---- ID3v2 ----

std::optional<std::string> check_id3v2(std::string_view raw, const TagLib::ID3v2::Tag* tag) {
  // The walk's own failure is answered first, because its frame count is no measure then.
  // Otherwise the two counts are compared: 9 frames parsed against 12 walked gives "9 of 12
  // frames".
  const Id3Tag t = parse_id3v2(raw);
  if (t.problem) return "the ID3v2 tag could not be read whole: " + *t.problem;
  // A missing tag counts as zero frames, so a raw tag without frames still passes and one with
  // frames is reported.
  const unsigned parsed = tag ? tag->frameList().size() : 0;
  if (parsed >= t.frames.size()) return std::nullopt;
  std::string why = "the ID3v2 tag was read only in part (" + std::to_string(parsed) + " of " +
                    std::to_string(t.frames.size()) + " frames";
  if (t.first_empty) why += "; a frame of size zero at byte " + std::to_string(*t.first_empty);
  return why + ")";
}

std::optional<std::string> check_front_id3v2(const FileBytes& file, const TagLib::ID3v2::Tag* tag) {
  // Size zero stands for no ID3v2 tag at the front, which leaves nothing to lose. Otherwise the
  // size is counted from byte 0, so the header is part of what is parsed.
  const std::uint64_t size = front_id3v2_size(file);
  if (size == 0) return std::nullopt;
  return check_id3v2(file.read(0, size), tag);
}

// ---- Vorbis comments ----

std::optional<std::string> check_vorbis(std::string_view data, TagLib::Ogg::XiphComment* tag) {
  const std::string cut = "the Vorbis comment block could not be read whole";
  std::string problem;
  const auto c = parse_vorbis(data, &problem);
  if (!c) return cut + problem;
  // TagLib takes a field without a value for none; it holds nothing to lose.
  const auto held = std::count_if(c->fields.begin(), c->fields.end(),
                                  [](const std::string& f) { return f.back() != '='; });
  // TagLib moves the pictures it decodes out of the fields into a list of their own, while the raw
  // block holds them as plain fields. Without adding them back, a whole block of four texts and
  // one cover would count as 4 of 5.
  const unsigned parsed = tag ? tag->fieldCount() + tag->pictureList().size() : 0;
  if (parsed < static_cast<std::size_t>(held))
    return cut + " (" + std::to_string(parsed) + " of " + std::to_string(held) + " fields)";
  return std::nullopt;
}

// ---- FLAC ----

std::optional<std::string> check_flac(TagLib::FLAC::File& f, const FileBytes& file) {
  // An ID3v2 tag can stand ahead of the FLAC stream itself, so it is checked apart from the
  // metadata blocks.
  if (auto why = check_front_id3v2(file, f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr)) return why;
  const auto layout = flac_blocks(file);
  if (!layout) return layout.error().chain();
  unsigned comments = 0, pictures = 0;
  for (const auto& b : layout->blocks) {
    // In FLAC's numbering of metadata blocks, 4 is the Vorbis comment and 6 a picture. The comment
    // is checked at once; pictures are counted here and compared after the walk.
    if (b.type == 4) {
      // The file object offers a single Xiph comment, so a second block would have nothing to be
      // compared with.
      if (++comments > 1) return std::string("the file holds more than one Vorbis comment block");
      if (auto why = check_vorbis(file.read(b.offset, b.size), f.xiphComment())) return why;
    } else if (b.type == 6) {
      ++pictures;
    }
  }
  // The audio frames begin right after the last block, with a frame sync.
  const std::string sync = file.read(layout->audio, 2);
  // The mask drops the lowest bit, FLAC's blocking strategy flag: FF F8 and FF F9 pass, FF FA does
  // not. The size is tested first so that no byte past a short read is looked at.
  if (sync.size() < 2 || byte_at(sync, 0) != 0xFF || (byte_at(sync, 1) & 0xFE) != 0xF8)
    return std::string("a FLAC metadata block has a wrong length");
  if (f.pictureList().size() < pictures)
    return std::string("a FLAC picture block could not be read");
  return std::nullopt;
}

// ---- Ogg ----

std::optional<std::string> check_ogg(Kind kind, TagLib::Ogg::File& f,
                                     TagLib::Ogg::XiphComment* tag) {
  if (kind == Kind::OggFlac) return std::nullopt;  // its comment is one of several packets
  // Packet 0 is the identification header and packet 1 the comment header in Vorbis, Opus and
  // Speex. The view made below points into this variable, so it has to live until the check
  // returns.
  ByteVector packet = f.packet(1);
  // The bytes ahead of the comment data: a type byte and "vorbis" make 7, "OpusTags" makes 8, and
  // Speex has no prefix.
  const unsigned skip = kind == Kind::OggVorbis ? 7 : kind == Kind::Opus ? 8 : 0;
  // substr throws when its start lies past the end, so a packet shorter than its prefix is
  // reported here.
  if (packet.size() < skip) return std::string("the Vorbis comment packet could not be read");
  return check_vorbis(std::string_view(packet.data(), packet.size()).substr(skip), tag);
}

// ---- APE ----

// The APE tag where TagLib looks for it: at the end, or before an ID3v1 tag.
std::optional<std::string> check_ape(const FileBytes& file, const TagLib::APE::Tag* tag) {
  if (!tag) return std::nullopt;
  const auto found = find_ape(file, false);
  if (!found) return std::nullopt;
  const std::string cut = "the APE tag could not be read whole";
  if (found->problem) return cut + *found->problem;
  // Three raw items against two in TagLib's map are reported as "2 of 3 items".
  const std::size_t count = found->items.size();
  if (tag->itemListMap().size() < count)
    return cut + " (" + std::to_string(tag->itemListMap().size()) + " of " + std::to_string(count) +
           " items)";
  return std::nullopt;
}

// ---- RIFF (WAV, AIFF) ----

std::optional<std::string> check_riff_id3(const FileBytes& file, const RiffChunks& riff,
                                          const TagLib::ID3v2::Tag* tag) {
  // Counts chunks under either spelling of the id, so one "ID3 " and one "id3 " make two, and the
  // file is reported.
  unsigned found = 0;
  for (const auto& c : riff.chunks) {
    if (c.id != "ID3 " && c.id != "id3 ") continue;
    if (++found > 1) return std::string("the file holds more than one ID3v2 chunk");
    // The offset is that of the chunk's header; its four-byte id and four-byte size are skipped to
    // reach the tag.
    if (auto why = check_id3v2(file.read(c.offset + 8, c.size), tag)) return why;
  }
  return std::nullopt;
}

// ID3v2 chunks are compared with TagLib's frames, but an INFO list is judged by its raw structure
// alone: it must be the single one, with items that fit, valid names and no name used twice.
std::optional<std::string> check_wav(TagLib::RIFF::WAV::File& f, const FileBytes& file) {
  const RiffChunks riff = riff_chunks(file, false);
  if (auto why = check_riff_id3(file, riff, f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr)) return why;
  unsigned lists = 0;
  for (const auto& c : riff.chunks) {
    if (c.id != "LIST") continue;
    const std::string data = file.read(c.offset + 8, c.size);
    // A LIST chunk names its type in its first four bytes. Other types are passed over before the
    // counter rises, so they do not count as a second INFO list.
    if (data.compare(0, 4, "INFO") != 0) continue;
    if (++lists > 1) return std::string("the file holds more than one RIFF INFO list");
    const std::string cut = "the RIFF INFO list could not be read whole";
    const auto items = info_items(data);
    if (!items) return cut + ": an item runs past its end";
    std::set<std::string> ids;
    for (const auto& [id, value] : *items) {
      for (std::size_t i = 0; i < 4; ++i)
        if (byte_at(id, i) < 32 || byte_at(id, i) > 127) return cut + ": an item has no valid name";
      ids.insert(id);
    }
    // TagLib keeps INFO values in a map by id, so a repeated id has no place of its own. INAM,
    // IART, INAM leave two ids in the set against three items, which is reported.
    if (ids.size() < items->size()) return cut + ": two items share a name";
  }
  return std::nullopt;
}

// ---- MP4 ----

std::optional<std::string> check_mp4(TagLib::MP4::File& f) {
  if (!f.hasMP4Tag()) return std::nullopt;
  // Reads the atom tree anew through the open file, since the item map shows just what was
  // understood, not which atoms were there.
  TagLib::MP4::Atoms atoms(&f);
  TagLib::MP4::Atom* ilst = atoms.find("moov", "udta", "meta", "ilst");
  if (!ilst) return std::nullopt;
  const auto& items = f.tag()->itemMap();
  // Freeform atoms all bear the raw name "----", while TagLib's keys go on with more text after
  // it. They cannot be matched by name here, so the two sides are counted instead.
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
    if (!names.insert(to_utf8(name)).second)
      return "the MP4 item \"" + to_utf8(name) + "\" is there twice";
    // A numbered genre is read into the text genre.
    const bool read = items.contains(name) || (name == "gnre" && items.contains("\251gen"));
    // The key "\251gen" is the byte A9 in octal followed by "gen". A "gnre" atom passes when
    // either its own name or that key is in the map.
    if (!read) return "the MP4 item \"" + to_utf8(name) + "\" could not be read";
  }
  // Three freeform atoms against two such keys in the map means that one was not kept, whether
  // unreadable or under a key already taken.
  if (freeform_items < freeform) return std::string("an MP4 freeform item could not be read");
  return std::nullopt;
}

// ---- items ----

void add_properties(std::vector<TagItem>& out, const std::string& tag,
                    const TagLib::PropertyMap& props) {
  for (const auto& [key, values] : props)
    for (const auto& v : values) out.push_back({tag, text(key), text(v)});
  // What the property map cannot express is listed by name alone, so its disappearance shows but a
  // change inside it does not.
  for (const auto& key : props.unsupportedData())
    out.push_back({tag, "unsupported:" + text(key), ""});
}

// Frames are listed by id besides the properties, so one that no property describes is still
// noticed. Two APIC frames give two equal "frame:APIC" items, which keeps their number visible.
void add_id3v2(std::vector<TagItem>& out, const std::string& tag, TagLib::ID3v2::Tag* t) {
  if (!t) return;
  add_properties(out, tag, t->properties());
  for (const auto* frame : t->frameList())
    out.push_back(
        {tag, "frame:" + std::string(frame->frameID().data(), frame->frameID().size()), ""});
}

// Stands in for the whole data: the size, a colon and up to 32 leading bytes in hex. The three
// bytes FF D8 FF become "3:ffd8ff". Shorter data is taken as it is.
std::string picture_key(const ByteVector& data) {
  return std::to_string(data.size()) + ":" +
         std::string(data.mid(0, 32).toHex().data(), data.mid(0, 32).toHex().size());
}

void add_xiph(std::vector<TagItem>& out, const std::string& tag, TagLib::Ogg::XiphComment* t) {
  if (!t) return;
  for (const auto& [key, values] : t->fieldListMap())
    for (const auto& v : values) out.push_back({tag, text(key), text(v)});
  // Decoded pictures are not among the fields above, so they need their own pass.
  for (const auto* p : t->pictureList()) out.push_back({tag, "picture", picture_key(p->data())});
}

void add_ape(std::vector<TagItem>& out, const std::string& tag, TagLib::APE::Tag* t) {
  if (!t) return;
  for (const auto& [key, item] : t->itemListMap()) {
    // Binary items have no text to compare, so they are reduced to size and leading bytes; other
    // items give one entry for each value.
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

// The whole tag is walked and rendered again from the frames the walk collected. The result owns a
// copy of its bytes.
std::optional<TagLib::ByteVector> id3v2_without_empty_frames(const TagLib::ByteVector& tag) {
  const Id3Tag t = parse_id3v2(std::string_view(tag.data(), tag.size()));
  // A walk that met a problem may have missed frames, and rebuilding from it would drop them. With
  // no empty frame there is nothing to mend, and with no frames nothing to rebuild.
  if (t.problem || !t.first_empty || t.frames.empty()) return std::nullopt;
  // Frames as they were, without the header's unsynchronisation (2.2 and 2.3 bodies have it
  // undone already; in 2.4 it stays a matter of each frame), extended header or footer.
  const auto out = render_id3v2(t.version, t.frames, 0, 0);
  if (!out) return std::nullopt;
  return TagLib::ByteVector(out->data(), static_cast<unsigned>(out->size()));
}

// `file` and `bytes` must describe the same contents, or the counts compared have nothing to do
// with each other.
std::optional<std::string> unread_tag_data(Kind kind, TagLib::File& file, const FileBytes& bytes) {
  std::optional<std::string> why;
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac: {
      auto& f = static_cast<TagLib::MPEG::File&>(file);
      why = check_front_id3v2(bytes, f.hasID3v2Tag() ? f.ID3v2Tag() : nullptr);
      // Looked at when the ID3v2 tag gave no reason, so that the first reason found is kept.
      if (!why && f.hasAPETag()) why = check_ape(bytes, f.APETag());
      break;
    }
    case Kind::Flac:
      why = check_flac(static_cast<TagLib::FLAC::File&>(file), bytes);
      break;
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac: {
      auto& f = static_cast<TagLib::Ogg::File&>(file);
      // A tag of another class becomes null here, and check_vorbis then counts it as zero fields.
      why = check_ogg(kind, f, dynamic_cast<TagLib::Ogg::XiphComment*>(f.tag()));
      break;
    }
    case Kind::Wav:
      why = check_wav(static_cast<TagLib::RIFF::WAV::File&>(file), bytes);
      break;
    case Kind::Aiff: {
      auto& f = static_cast<TagLib::RIFF::AIFF::File&>(file);
      why = check_riff_id3(bytes, riff_chunks(bytes, true), f.hasID3v2Tag() ? f.tag() : nullptr);
      break;
    }
    case Kind::Mp4:
      why = check_mp4(static_cast<TagLib::MP4::File&>(file));
      break;
    case Kind::Ape: {
      auto& f = static_cast<TagLib::APE::File&>(file);
      why = check_ape(bytes, f.hasAPETag() ? f.APETag() : nullptr);
      break;
    }
    case Kind::Mpc: {
      auto& f = static_cast<TagLib::MPC::File&>(file);
      why = check_ape(bytes, f.hasAPETag() ? f.APETag() : nullptr);
      break;
    }
    case Kind::WavPack: {
      auto& f = static_cast<TagLib::WavPack::File&>(file);
      why = check_ape(bytes, f.hasAPETag() ? f.APETag() : nullptr);
      break;
    }
    // There is no check for this kind, so the answer is empty without anything having been
    // compared.
    case Kind::Other:
      break;
  }
  return why;
}

// The names given to the tags here are the ones holds_field is asked with, so they must stay equal
// to the constants in tag_edits.hpp. "FLAC" has no constant there, as no field is kept under it.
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
      // Pictures in FLAC blocks get the tag name "FLAC", apart from those inside the Vorbis
      // comment, so a picture that moves between the two shows as a change.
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
        // Each atom is listed by key as well, so one without a property, such as a cover, is still
        // noticed when it goes.
        for (const auto& [key, item] : f.tag()->itemMap())
          out.push_back({"MP4", "atom:" + text(key), ""});
      }
      break;
    }
    case Kind::Ape:
    case Kind::Mpc:
    case Kind::WavPack: {
      // Generic because the three file classes have these methods in common but no shared base
      // that declares them.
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
  // Order is by tag, then key, then value, so the order TagLib hands items out in does not matter.
  // Equal items stay in the list, side by side.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace cv::core::library::detail
