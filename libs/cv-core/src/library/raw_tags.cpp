/*
 * Lists the tag items of an audio file as raw bytes, and plans field edits as splices of the file
 * or, for the Ogg kinds, as one new packet; nothing is written here. raw_items and plan_tag_edit
 * branch on the kind and share the code that finds the tags, so what is listed and what is edited
 * lie in the same places. Bytes come from FileBytes, except Ogg packets, which TagLib hands out.
 * Splice offsets count in the file as it is before the edit. Read errors are looked at once, after
 * the work for the kind is done.
 */
#include "raw_tags.hpp"

#include <taglib/oggfile.h>

#include <algorithm>
#include <cstring>

#include "byte_fields.hpp"
#include "raw_ape.hpp"
#include "raw_id3v1.hpp"
#include "raw_id3v2.hpp"
#include "raw_mp4.hpp"
#include "raw_riff.hpp"
#include "raw_vorbis.hpp"

namespace cv::core::library::detail {

namespace {

constexpr std::size_t kPadding = 1024;  // room left for the next edit when a tag grows

// ---- where the tags lie ----

struct RiffTags {
  RiffChunks chunks;
  // Both point into the vector in chunks. A move of the struct keeps them good, since the vector
  // keeps its storage; in a copy they would still point into the original.
  const Chunk* id3 = nullptr;
  const Chunk* info = nullptr;
};

RiffTags riff_tags(const FileBytes& file, bool big_endian) {
  RiffTags t{riff_chunks(file, big_endian)};
  // The first chunk of each sort counts. INFO is looked for in little-endian files only, so
  // edit_riff can render it without asking for the byte order.
  for (const auto& c : t.chunks.chunks) {
    if (!t.id3 && (c.id == "ID3 " || c.id == "id3 ")) t.id3 = &c;
    if (!big_endian && !t.info && c.id == "LIST" && file.starts_with(c.offset + 8, "INFO"))
      t.info = &c;
  }
  return t;
}

// The Ogg packet that holds the comment, and how many bytes come before the comment in it.
struct OggComment {
  unsigned packet = 1;
  std::size_t prefix = 0;
  std::string bytes;
};

std::optional<OggComment> ogg_comment(Kind kind, TagLib::File& file) {
  // The cast is not checked: file must be a TagLib Ogg file whenever kind is one of the Ogg kinds.
  auto& ogg = static_cast<TagLib::Ogg::File&>(file);
  auto packet = [&](unsigned i) {
    const TagLib::ByteVector p = ogg.packet(i);
    return std::string(p.data(), p.size());
  };
  switch (kind) {
    case Kind::OggVorbis:
      if (std::string p = packet(1); p.compare(0, 7, "\x03vorbis") == 0) return OggComment{1, 7, p};
      return std::nullopt;
    case Kind::Opus:
      if (std::string p = packet(1); p.compare(0, 8, "OpusTags") == 0) return OggComment{1, 8, p};
      return std::nullopt;
    case Kind::Speex:
      // The comment starts at the first byte here and has no signature to compare, so it is left
      // to parse_vorbis to refuse a packet that holds something else.
      return OggComment{1, 0, packet(1)};
    case Kind::OggFlac:
      // Each header packet after the first is one metadata block, the comment among them.
      for (unsigned i = 1; i < 64; ++i) {
        std::string p = packet(i);
        if (p.size() < 4) return std::nullopt;
        // The type is tested before the last-block flag, so a comment that is itself the last
        // block (first byte 0x84) is still found.
        if ((byte_at(p, 0) & 0x7F) == 4) return OggComment{i, 4, std::move(p)};
        if (byte_at(p, 0) & 0x80) return std::nullopt;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// ---- items ----

// The frames of a whole ID3v2 tag, from its bytes.
Status add_id3v2(std::vector<RawItem>& out, std::string_view bytes) {
  const Id3Tag tag = parse_id3v2(bytes);
  if (tag.problem) return fail("the ID3v2 tag could not be read whole: " + *tag.problem);
  // The flags go in front of the body, so two frames that differ only in their flags are different
  // items.
  for (const auto& f : tag.frames)
    out.push_back({std::string(kId3v2), id3_item_key(tag.version, f), f.flags + f.body});
  return {};
}

void add_ape(std::vector<RawItem>& out, const std::optional<ApeTag>& tag) {
  if (!tag) return;
  for (const auto& item : tag->items) {
    std::string bytes;
    // As with ID3v2 frames, the flags are part of the item's bytes; the key is put in upper case,
    // so its stored case makes no difference to the item.
    put_le32(bytes, item.flags);
    out.push_back({std::string(kApe), upper_ascii(item.key), bytes + item.value});
  }
}

void add_id3v1(std::vector<RawItem>& out, const FileBytes& file) {
  if (auto at = id3v1_offset(file))
    for (auto& [name, bytes] : id3v1_fields(file.read(*at, 128)))
      out.push_back({std::string(kId3v1), name, bytes});
}

void add_vorbis(std::vector<RawItem>& out, const VorbisComment& c) {
  out.push_back({std::string(kVorbis), "vendor", c.vendor});
  for (const auto& f : c.fields) out.push_back({std::string(kVorbis), vorbis_field_name(f), f});
}

Status add_front_id3v2(std::vector<RawItem>& out, const FileBytes& file) {
  const std::uint64_t size = front_id3v2_size(file);
  // A file without a tag at its front adds no items and is no failure.
  return size ? add_id3v2(out, file.read(0, size)) : Status{};
}

// ---- edits ----

// The tag edited, and rendered in the room it had when it still fits.
Result<std::string> edited_id3v2(Id3Tag tag, const std::vector<FieldEdit>& edits,
                                 std::size_t room) {
  // Rendering starts from the parsed frames alone, so a tag that was not read whole is refused
  // rather than written back without the rest.
  if (tag.problem) return fail("the ID3v2 tag could not be read whole: " + *tag.problem);
  edit_id3v2(tag, edits);
  auto out = render_id3v2(tag.version, tag.frames, room, kPadding);
  if (!out) return fail(std::string("the ID3v2 tag would be larger than it can be"));
  return std::move(*out);
}

Result<Id3Tag> new_id3v2(const NewPrimary& new_primary) {
  Id3Tag tag;
  if (auto seeded = new_primary()) {
    // A seed that does not parse is a failure here, while new_ape and edit_flac then start from an
    // empty tag. Without a seed the tag is a default Id3Tag with no edits yet.
    tag = parse_id3v2(*seeded);
    if (tag.problem) return fail("the new ID3v2 tag could not be made: " + *tag.problem);
  }
  return tag;
}

ApeTag new_ape(const NewPrimary& new_primary) {
  if (auto seeded = new_primary())
    if (auto tag = parse_ape(*seeded)) return *tag;
  ApeTag tag;
  tag.has_header = true;
  return tag;
}

void sync_id3v1(TagEdit& out, const FileBytes& file, const std::vector<FieldEdit>& edits) {
  const auto at = id3v1_offset(file);
  // An ID3v1 tag is only kept in step with the main tag: where the file has none, none is made.
  if (!at) return;
  std::string tag = file.read(*at, 128);
  edit_id3v1(tag, edits);
  out.splices.push_back({*at, 128, std::move(tag)});
  out.tags.push_back(kId3v1);
}

void splice_ape(TagEdit& out, const ApeTag& tag) {
  // The tag's offset and size must still be those of the stored tag, as they say which bytes go; a
  // size of 0 makes this a pure insertion.
  out.splices.push_back({tag.offset, tag.size, render_ape(tag)});
  out.tags.push_back(kApe);
}

// The APE tag at the end, made when there is none, and the ID3v1 tag behind it.
Result<TagEdit> edit_ape_file(const FileBytes& file, const std::vector<FieldEdit>& edits,
                              const NewPrimary& new_primary) {
  TagEdit out;
  ApeTag tag;
  if (auto found = find_ape(file, false)) {
    tag = std::move(*found);
  } else {
    tag = new_ape(new_primary);
    // new_ape knows nothing of the file, so the place is set here, with no old bytes to replace.
    tag.offset = ape_tag_end(file);
    tag.size = 0;
  }
  edit_ape(tag, edits, true);
  splice_ape(out, tag);
  sync_id3v1(out, file, edits);
  return out;
}

Result<TagEdit> edit_mpeg(Kind kind, const FileBytes& file, const std::vector<FieldEdit>& edits,
                          const NewPrimary& new_primary) {
  // For an AAC file without an ID3v2 tag in front, the APE tag is the one edited, and no ID3v2 tag
  // is made.
  if (ape_is_primary(kind, file)) return edit_ape_file(file, edits, new_primary);
  const std::uint64_t front = front_id3v2_size(file);
  // With front at 0 there is no tag to parse: a new one is made, and the splice below, at 0 with
  // length 0, inserts it before everything else.
  Result<Id3Tag> tag = front ? parse_id3v2(file.read(0, front)) : new_id3v2(new_primary);
  if (!tag) return fail(std::move(tag.error()));
  // The old size is passed as the room, so that a tag that still fits keeps its size and the audio
  // need not move.
  auto made = edited_id3v2(std::move(*tag), edits, front);
  if (!made) return fail(std::move(made.error()));
  TagEdit out;
  out.splices.push_back({0, front, std::move(*made)});
  out.tags.push_back(kId3v2);
  // An APE tag beside the ID3v2 tag is edited only if it is there already. The last argument of
  // edit_ape is false here and true in edit_ape_file, where the APE tag is the main one.
  if (auto ape = find_ape(file, true)) {
    edit_ape(*ape, edits, false);
    splice_ape(out, *ape);
  }
  sync_id3v1(out, file, edits);
  return out;
}

Result<TagEdit> edit_flac(const FileBytes& file, const std::vector<FieldEdit>& edits,
                          const NewPrimary& new_primary) {
  auto layout = flac_blocks(file);
  if (!layout) return fail(std::move(layout.error()));
  const auto& [blocks, audio] = *layout;
  auto comment =
      std::find_if(blocks.begin(), blocks.end(), [](const auto& b) { return b.type == 4; });
  VorbisComment c;
  if (comment != blocks.end()) {
    // The block's offset is that of its data, behind the four-byte header.
    auto parsed = parse_vorbis(file.read(comment->offset, comment->size));
    if (!parsed) return fail(std::string("the Vorbis comment block could not be read whole"));
    c = std::move(*parsed);
  } else if (auto seeded = new_primary()) {
    if (auto parsed = parse_vorbis(*seeded)) c = std::move(*parsed);
  }
  edit_vorbis(c, edits);
  const std::string data = render_vorbis(c);
  // A FLAC block header has three bytes for the length, so 0xFFFFFF is the most a block can hold.
  if (data.size() > 0xFFFFFF)
    return fail(std::string("the Vorbis comment block would be larger than FLAC allows"));

  // Blocks as they were, the comment in its place (a new one after the stream info), and
  // the padding giving or taking what the comment's size changed.
  struct Made {
    unsigned type;
    std::string data;
  };
  std::vector<Made> made;
  for (const auto& b : blocks) {
    made.push_back({b.type, b.type == 4 ? data : file.read(b.offset, b.size)});
    if (&b == &blocks.front() && comment == blocks.end()) made.push_back({4, data});
  }
  const std::int64_t old_size = comment != blocks.end() ? 4 + std::int64_t{comment->size} : 0;
  // Counts the four-byte header as well. A comment going from 100 to 130 bytes gives 4 + 130 - 104
  // = 30; a new one of 130 bytes gives 134, as its header is new too.
  const std::int64_t grown = 4 + static_cast<std::int64_t>(data.size()) - old_size;
  // The first padding block that can give up the bytes is taken. When the comment shrank, grown is
  // negative and any padding block will do.
  auto padding = std::find_if(made.begin(), made.end(), [&](const Made& m) {
    return m.type == 1 && static_cast<std::int64_t>(m.data.size()) >= grown;
  });
  if (padding != made.end() && grown != 0) {
    const std::int64_t size = static_cast<std::int64_t>(padding->data.size()) - grown;
    // With grown at 30, padding of 1000 bytes becomes 970 and the audio stays where it is. Padding
    // that would pass the length limit is left alone, and the metadata then changes size, as it
    // does when no padding fits.
    if (size <= 0xFFFFFF) padding->data.assign(static_cast<std::size_t>(size), '\0');
  }
  std::string meta;
  for (std::size_t i = 0; i < made.size(); ++i) {
    // The last-block flag is set anew by position: flac_blocks masked it out of the types, and a
    // new comment may now follow the block that was last.
    meta.push_back(static_cast<char>(made[i].type | (i + 1 == made.size() ? 0x80 : 0)));
    put_be(meta, made[i].data.size(), 3);
    meta += made[i].data;
  }
  TagEdit out;
  // flac_blocks succeeds only with at least one block, so front() exists. The splice runs from
  // that block's header to the audio, leaving the "fLaC" marker and an ID3v2 tag before it
  // untouched.
  const std::uint64_t start = blocks.front().offset - 4;
  out.splices.push_back({start, audio - start, std::move(meta)});
  out.tags.push_back(kVorbis);
  sync_id3v1(out, file, edits);
  return out;
}

Result<TagEdit> edit_ogg(Kind kind, TagLib::File& file, const std::vector<FieldEdit>& edits) {
  auto comment = ogg_comment(kind, file);
  if (!comment) return fail(std::string("the Vorbis comment packet could not be found"));
  auto c = parse_vorbis(std::string_view(comment->bytes).substr(comment->prefix));
  if (!c) return fail(std::string("the Vorbis comment packet could not be read whole"));
  edit_vorbis(*c, edits);
  // The bytes before the comment are carried over as stored, be they a signature or a FLAC block
  // header.
  std::string packet = comment->bytes.substr(0, comment->prefix) + render_vorbis(*c);
  if (kind == Kind::OggFlac) {
    // The block header keeps its type and last-block flag and takes the new length.
    if (packet.size() - 4 > 0xFFFFFF)
      return fail(std::string("the Vorbis comment block would be larger than FLAC allows"));
    set_be(packet, 1, packet.size() - 4, 3);
  }
  TagEdit out;
  // Ogg edits are handed on as a packet number and its new bytes; splices stays empty.
  out.packet = {comment->packet, std::move(packet)};
  out.tags.push_back(kVorbis);
  return out;
}

Result<TagEdit> edit_riff(const FileBytes& file, bool big_endian,
                          const std::vector<FieldEdit>& edits, const NewPrimary& new_primary) {
  const RiffTags riff = riff_tags(file, big_endian);
  TagEdit out;
  std::int64_t grown = 0;
  auto replace = [&](const Chunk* c, std::uint64_t at, std::string chunk) {
    // Old and new are both counted with header and pad byte, so grown is the change in file
    // length: 5 bytes of data (14 in all) replaced by 8 (16 in all) add 2.
    const std::uint64_t old = c ? c->end() - c->offset : 0;
    grown += static_cast<std::int64_t>(chunk.size()) - static_cast<std::int64_t>(old);
    out.splices.push_back({at, old, std::move(chunk)});
  };
  if (riff.id3) {
    // The tag gets the chunk's data size as its room, so an edit that fits leaves the chunks
    // behind it in place.
    auto made = edited_id3v2(parse_id3v2(file.read(riff.id3->offset + 8, riff.id3->size)), edits,
                             riff.id3->size);
    if (!made) return fail(std::move(made.error()));
    replace(riff.id3, riff.id3->offset, render_chunk(riff.id3->id, *made, big_endian));
  } else {
    // A new chunk goes after the last, which must end where the file does.
    if (!riff.chunks.whole || riff.chunks.chunks.empty())
      return fail(std::string("the file's chunks do not end where the file does"));
    auto tag = new_id3v2(new_primary);
    if (!tag) return fail(std::move(tag.error()));
    auto made = edited_id3v2(std::move(*tag), edits, 0);
    if (!made) return fail(std::move(made.error()));
    replace(nullptr, riff.chunks.chunks.back().end(), render_chunk("ID3 ", *made, big_endian));
  }
  out.tags.push_back(kId3v2);
  if (riff.info) {
    auto items = info_items(file.read(riff.info->offset + 8, riff.info->size));
    if (!items) return fail(std::string("the RIFF INFO list could not be read whole"));
    edit_info(*items, edits);
    replace(riff.info, riff.info->offset, render_chunk("LIST", render_info(*items), false));
    out.tags.push_back(kInfo);
  }
  // At least one chunk was found by now, so the file is long enough to have this field. The change
  // is added to the stored size instead of working the size out from the file's length.
  const std::string head = file.read(4, 4);
  const std::uint64_t size = big_endian ? get_be(head, 0, 4) : get_le32(head, 0);
  const std::int64_t resized = static_cast<std::int64_t>(size) + grown;
  if (resized < 0 || resized > 0xFFFFFFFFll)
    return fail(std::string("the file would grow past what its size field holds"));
  std::string field;
  if (big_endian)
    put_be(field, static_cast<std::uint64_t>(resized), 4);
  else
    put_le32(field, static_cast<std::uint32_t>(resized));
  // This splice comes last though its offset is the lowest, so the list is not in file order.
  out.splices.push_back({4, 4, std::move(field)});
  return out;
}

}  // namespace

std::uint64_t front_id3v2_size(const FileBytes& file) {
  // Only the ten bytes of the tag header are needed to know the size; callers take 0 to mean that
  // there is no tag.
  const std::string head = file.read(0, 10);
  return id3v2_size(TagLib::ByteVector(head.data(), static_cast<unsigned>(head.size())));
}

Result<FlacLayout> flac_blocks(const FileBytes& file) {
  std::uint64_t pos = front_id3v2_size(file);
  if (!file.starts_with(pos, "fLaC")) return fail("the FLAC stream does not start where it should");
  pos += 4;
  FlacLayout out;
  for (bool last = false; !last;) {
    const std::string h = file.read(pos, 4);
    if (h.size() < 4) return fail("a FLAC metadata block has a wrong length");
    last = byte_at(h, 0) & 0x80;
    const auto n = static_cast<std::uint32_t>(get_be(h, 1, 3));
    // Each block must lie wholly within the file, so a damaged length ends the walk with a failure
    // instead of leading past the end. The walk ends well only at a block with the last-block
    // flag.
    if (pos + 4 + n > file.length()) return fail("a FLAC metadata block has a wrong length");
    out.blocks.push_back({byte_at(h, 0) & 0x7Fu, pos + 4, n});
    pos += 4 + n;
  }
  out.audio = pos;
  return out;
}

std::optional<std::string> id3v2_tag_bytes(Kind kind, const FileBytes& file) {
  if (kind == Kind::Wav || kind == Kind::Aiff) {
    // In these kinds the tag is the data of a chunk, so the front of the file is not looked at.
    const RiffTags riff = riff_tags(file, kind == Kind::Aiff);
    if (!riff.id3) return std::nullopt;
    return file.read(riff.id3->offset + 8, riff.id3->size);
  }
  if (const std::uint64_t size = front_id3v2_size(file)) return file.read(0, size);
  return std::nullopt;
}

bool ape_is_primary(Kind kind, const FileBytes& bytes) {
  return kind == Kind::Aac && front_id3v2_size(bytes) == 0;
}

Result<std::vector<RawItem>> raw_items(Kind kind, const FileBytes& file, TagLib::File& tagged) {
  std::vector<RawItem> out;
  Status st;
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac:
      // A failure kept in st does not stop the case; it is reported after the switch, unless
      // another failure returns first.
      st = add_front_id3v2(out, file);
      add_ape(out, find_ape(file, true));
      add_id3v1(out, file);
      break;
    case Kind::Flac: {
      st = add_front_id3v2(out, file);
      auto layout = flac_blocks(file);
      if (!layout) return fail(std::move(layout.error()));
      for (const auto& b : layout->blocks) {
        const std::string data = file.read(b.offset, b.size);
        if (b.type == 4) {
          auto c = parse_vorbis(data);
          if (!c) return fail(std::string("the Vorbis comment block could not be read whole"));
          add_vorbis(out, *c);
        } else if (b.type != 1) {  // padding holds nothing
          // Blocks other than the comment and padding are listed whole by type number, so a change
          // to any of them shows in the items. Several blocks of one type share a key.
          out.push_back({"FLAC", "block " + std::to_string(b.type), data});
        }
      }
      add_id3v1(out, file);
      break;
    }
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac:
      // A missing comment packet just gives no items here, whereas edit_ogg fails on it.
      if (auto comment = ogg_comment(kind, tagged)) {
        auto c = parse_vorbis(std::string_view(comment->bytes).substr(comment->prefix));
        if (!c) return fail(std::string("the Vorbis comment packet could not be read whole"));
        add_vorbis(out, *c);
      }
      break;
    case Kind::Mp4: {
      auto items = mp4_items(file);
      if (!items) return fail(std::move(items.error()));
      // The atom's name follows its four-byte size. Braced initialisers run from left to right, so
      // the name is copied before the atom is moved from.
      for (auto& a : *items) out.push_back({std::string(kMp4), a.substr(4, 4), std::move(a)});
      break;
    }
    case Kind::Wav:
    case Kind::Aiff: {
      const RiffTags riff = riff_tags(file, kind == Kind::Aiff);
      if (riff.id3) st = add_id3v2(out, file.read(riff.id3->offset + 8, riff.id3->size));
      if (riff.info) {
        auto items = info_items(file.read(riff.info->offset + 8, riff.info->size));
        if (!items) return fail(std::string("the RIFF INFO list could not be read whole"));
        for (auto& [id, data] : *items) out.push_back({std::string(kInfo), id, data});
      }
      break;
    }
    case Kind::Ape:
    case Kind::Mpc:
    case Kind::WavPack:
      add_ape(out, find_ape(file, false));
      add_id3v1(out, file);
      break;
    case Kind::Other:
      break;
  }
  if (!st) return fail(std::move(st.error()));
  // Reads do not report failure one by one, so items gathered over a read error are dropped here.
  if (file.error() != 0) return fail(Error::system(std::strerror(file.error())));
  // Sorting makes the result independent of the order in which the file stores its items, so two
  // lists can be compared directly.
  std::sort(out.begin(), out.end());
  return out;
}

Result<TagEdit> plan_tag_edit(Kind kind, const FileBytes& file, TagLib::File& tagged,
                              const std::vector<FieldEdit>& edits, const NewPrimary& new_primary) {
  // Kind::Other leaves this failure in place; the other kinds replace it or return before the end.
  Result<TagEdit> out = fail(std::string("the file kind takes no tags"));
  switch (kind) {
    case Kind::Mp3:
    case Kind::Aac:
      out = edit_mpeg(kind, file, edits, new_primary);
      break;
    case Kind::Flac:
      out = edit_flac(file, edits, new_primary);
      break;
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac:
      out = edit_ogg(kind, tagged, edits);
      break;
    case Kind::Mp4: {
      auto splices = edit_mp4(file, edits);
      if (!splices) return fail(std::move(splices.error()));
      out = TagEdit{std::move(*splices), std::nullopt, {kMp4}};
      break;
    }
    case Kind::Wav:
    case Kind::Aiff:
      out = edit_riff(file, kind == Kind::Aiff, edits, new_primary);
      break;
    case Kind::Ape:
    case Kind::Mpc:
    case Kind::WavPack:
      out = edit_ape_file(file, edits, new_primary);
      break;
    case Kind::Other:
      break;
  }
  // A plan drawn from bytes that could not all be read must not be used. A failure already in out
  // is kept as it is, even if there was a read error too.
  if (out && file.error() != 0) return fail(Error::system(std::strerror(file.error())));
  return out;
}

}  // namespace cv::core::library::detail
