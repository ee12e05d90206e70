/*
 * Splits an ID3v2 tag into frames, replaces the edited ones and builds a tag from the result.
 * Frames pass from parsing through editing to rendering with their bytes untouched; text is
 * decoded only to compare user text frames, to read an old track value or when a caller asks for
 * it. The version must stay the same along the way, since ids, flags and size fields depend on it,
 * and it must be 2, 3 or 4 for an edit. If `problem` is set after parsing, rendering would drop
 * the frames that were not reached.
 */
#include "raw_id3v2.hpp"

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <algorithm>
#include <cstdint>

#include "byte_fields.hpp"
#include "taglib_text.hpp"

namespace cv::core::library::detail {

namespace {

// One zero is dropped after each FF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00. Running
// it twice would remove real zeros.
std::string undo_unsynchronisation(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (byte_at(in, i) == 0xFF && i + 1 < in.size() && in[i + 1] == 0) ++i;
  }
  return out;
}

bool frame_id_char(unsigned c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The position is 64-bit because it comes from a frame size not yet checked; one past the end
// simply gives false.
bool frame_id_at(std::string_view body, std::uint64_t at) {
  if (at + 4 > body.size()) return false;
  for (unsigned i = 0; i < 4; ++i)
    if (!frame_id_char(byte_at(body, at + i))) return false;
  return true;
}

// The frame's content without what its own flags add in front, unsynchronisation undone.
std::optional<std::string> frame_content(unsigned version, const Id3Frame& f) {
  if (version < 3 || f.flags.size() < 2) return f.body;
  const unsigned flags = byte_at(f.flags, 1);
  std::size_t skip = 0;
  if (version == 3) {
    if (flags & 0xC0) return std::nullopt;  // compressed or encrypted
    if (flags & 0x20) skip = 1;             // the group byte
  } else {
    // Version 2.4 keeps the compression and encryption flags in other bits than 2.3.
    if (flags & 0x0C) return std::nullopt;
    if (flags & 0x40) skip += 1;
    if (flags & 0x01) skip += 4;  // the data length indicator
  }
  if (skip > f.body.size()) return std::nullopt;
  std::string_view rest = std::string_view(f.body).substr(skip);
  // In 2.4 each frame says for itself whether it is unsynchronised. For 2.2 and 2.3 it was undone
  // over the whole body in parsing.
  if (version == 4 && (flags & 0x02)) return undo_unsynchronisation(rest);
  return std::string(rest);
}

// The byte order carries over between the values of one frame: a mark on the first value also
// settles later ones without a mark, while a new mark overrides it.
std::string utf16_text(std::string_view piece, bool& little_endian, bool& guessed) {
  if (piece.size() >= 2 && byte_at(piece, 0) == 0xFF && byte_at(piece, 1) == 0xFE) {
    little_endian = guessed = true;
    piece.remove_prefix(2);
  } else if (piece.size() >= 2 && byte_at(piece, 0) == 0xFE && byte_at(piece, 1) == 0xFF) {
    little_endian = false;
    guessed = true;
    piece.remove_prefix(2);
  } else if (!guessed) {
    // No byte-order mark: most text is Latin, whose high bytes are zero.
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < piece.size(); ++i)
      if (piece[i] == 0) ++(i % 2 == 0 ? even : odd);
    // "A" stored as 41 00 has its zero at an odd position, which means little-endian; a tie is
    // taken as little-endian too.
    little_endian = even <= odd;
    guessed = true;
  }
  // An odd last byte is half a character and is dropped.
  const std::size_t n = piece.size() & ~std::size_t{1};
  const TagLib::ByteVector bytes(piece.data(), static_cast<unsigned>(n));
  return to_utf8(
      TagLib::String(bytes, little_endian ? TagLib::String::UTF16LE : TagLib::String::UTF16BE));
}

// The rows are versions 2, 3 and 4. The columns follow the numeric order of Field, so a change to
// that enum must be matched here.
const char* written_id(unsigned version, Field f) {
  static constexpr const char* kIds[3][7] = {
      {"TT2", "TP1", "TAL", "TP2", "TRK", "TYE", "TCO"},
      {"TIT2", "TPE1", "TALB", "TPE2", "TRCK", "TYER", "TCON"},
      {"TIT2", "TPE1", "TALB", "TPE2", "TRCK", "TDRC", "TCON"},
  };
  return kIds[version - 2][static_cast<int>(f)];
}

}  // namespace

Id3Tag parse_id3v2(std::string_view tag) {
  Id3Tag t;
  if (tag.size() < 10 || tag.substr(0, 3) != "ID3") {
    t.problem = "its header cannot be read";
    return t;
  }
  t.version = byte_at(tag, 3);
  const unsigned flags = byte_at(tag, 5);
  if (t.version < 2 || t.version > 4) {
    t.problem = "it is of an unknown version";
    return t;
  }
  const std::uint32_t size = get_synchsafe(tag, 6);
  // The stored size leaves out the header and the footer, ten bytes each. Size bytes 00 00 02 01
  // mean 2 * 128 + 1 = 257, so the tag takes 267 bytes, or 277 with a footer.
  t.size = 10ull + size + (flags & 0x10 ? 10 : 0);
  if (10ull + size > tag.size()) {
    t.problem = "it runs past the end of the file";
    return t;
  }
  std::string body(tag.substr(10, size));
  // This comes before the walk, so every position below is one in the restored body.
  if ((flags & 0x80) && t.version <= 3) body = undo_unsynchronisation(body);
  std::size_t pos = 0;
  if ((flags & 0x40) && t.version >= 3) {
    if (body.size() < 4) {
      t.problem = "its extended header cannot be read";
      return t;
    }
    // A header too long for the tag is a flag set in error: TagLib then reads the frames
    // from the start, and so does this walk.
    const std::uint64_t ext = t.version == 3 ? 4ull + get_be(body, 0, 4) : get_synchsafe(body, 0);
    if (ext <= body.size()) pos = static_cast<std::size_t>(ext);
  }
  const std::size_t header = t.version == 2 ? 6 : 10;
  const std::size_t id_size = t.version == 2 ? 3 : 4;
  while (pos + header <= body.size()) {
    if (body[pos] == 0) break;  // padding
    bool id_ok = true;
    for (std::size_t i = 0; i < id_size; ++i) {
      const unsigned c = byte_at(body, pos + i);
      if (!frame_id_char(c) && !(t.version == 3 && i == 3 && c == 0)) id_ok = false;
    }
    if (!id_ok) break;  // what follows is not a frame (junk in the padding)
    std::uint64_t frame_size = t.version == 2   ? get_be(body, pos + 3, 3)
                               : t.version == 3 ? get_be(body, pos + 4, 4)
                                                : get_synchsafe(body, pos + 4);
    // iTunes wrote 2.4 frames with plain sizes; TagLib takes the one a frame id follows.
    if (t.version == 4 && frame_size > 127 && !frame_id_at(body, pos + 10 + frame_size) &&
        frame_id_at(body, pos + 10 + get_be(body, pos + 4, 4)))
      frame_size = get_be(body, pos + 4, 4);
    const bool length_indicator = t.version == 4 && (byte_at(body, pos + 9) & 0x01);
    // A 2.4 frame whose body is no more than its four-byte length indicator counts as empty.
    const bool holds_data = frame_size > (length_indicator ? 4u : 0u);
    // Empty frames are left out of `frames`, and this offset, counted from the start of the tag,
    // is the only trace of them.
    if (!holds_data && !t.first_empty) t.first_empty = 10 + pos;
    if (pos + header + frame_size > body.size()) {
      t.problem = "a frame runs past the end of the tag";
      return t;
    }
    if (holds_data)
      t.frames.push_back({body.substr(pos, id_size), t.version == 2 ? "" : body.substr(pos + 8, 2),
                          body.substr(pos + header, static_cast<std::size_t>(frame_size))});
    pos += header + static_cast<std::size_t>(frame_size);
  }
  return t;
}

std::optional<std::string> render_id3v2(unsigned version, const std::vector<Id3Frame>& frames,
                                        std::size_t at_least, std::size_t grow_padding) {
  // Four bytes of seven bits each, 28 bits in all; 2.4 frames and the tag itself share this limit.
  constexpr std::uint64_t kSynchsafeMax = 0x0FFFFFFF;
  std::string out("ID3", 3);
  out.push_back(static_cast<char>(version));
  out.push_back(0);  // revision
  out.push_back(0);  // flags
  out.append(4, '\0');
  for (const auto& f : frames) {
    const std::uint64_t n = f.body.size();
    if ((version == 2 && n > 0xFFFFFF) || (version == 4 && n > kSynchsafeMax) || n > 0xFFFFFFFF)
      return std::nullopt;
    out += f.id;
    if (version == 2) {
      put_be(out, n, 3);
    } else {
      if (version == 3)
        put_be(out, n, 4);
      else
        put_synchsafe(out, static_cast<std::uint32_t>(n));
      // Frames without two flag bytes, such as those of 2.2, get zeros so that the header keeps
      // its ten bytes.
      out += f.flags.size() == 2 ? f.flags : std::string(2, '\0');
    }
    out += f.body;
  }
  // Both amounts include the tag's header. With `at_least` 2048, 1500 bytes are padded to 2048 and
  // the tag keeps its place; 2100 bytes with a `grow_padding` of 1024 become 3124.
  const std::size_t total = out.size() <= at_least ? at_least : out.size() + grow_padding;
  if (total - 10 > kSynchsafeMax) return std::nullopt;
  out.resize(total, '\0');
  std::string size;
  put_synchsafe(size, static_cast<std::uint32_t>(total - 10));
  // The size is known only now, so it replaces the four zeros put there at the start. A total of
  // 2048 stores 2038, as the bytes 00 00 0F 76.
  out.replace(6, 4, size);
  return out;
}

std::optional<std::vector<std::string>> id3_texts(unsigned version, const Id3Frame& frame) {
  if (frame.id.empty() || frame.id[0] != 'T') return std::nullopt;
  const auto content = frame_content(version, frame);
  if (!content || content->empty()) return std::nullopt;
  const unsigned encoding = byte_at(*content, 0);
  if (encoding > 3) return std::nullopt;
  const std::string_view text = std::string_view(*content).substr(1);
  const bool wide = encoding == 1 || encoding == 2;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // UTF-16 is searched in steps of two, so only a whole zero character ends a value. In 41 00 00
  // 01 the two middle zeros belong to different characters.
  for (std::size_t i = 0; i < text.size(); i += wide ? 2 : 1) {
    const bool end = wide ? i + 1 < text.size() && text[i] == 0 && text[i + 1] == 0 : text[i] == 0;
    if (!end) continue;
    pieces.push_back(text.substr(start, i - start));
    start = i + (wide ? 2 : 1);
  }
  // A closing terminator adds no empty value, but a frame with no text at all still gives one
  // empty string.
  if (start < text.size() || pieces.empty()) pieces.push_back(text.substr(start));
  std::vector<std::string> out;
  // Encoding 2 is big-endian by definition, so nothing is guessed from its zeros; encoding 1
  // relies on a mark or the guess.
  bool little_endian = true, guessed = encoding == 2;
  if (encoding == 2) little_endian = false;
  for (std::string_view piece : pieces) {
    if (wide)
      out.push_back(utf16_text(piece, little_endian, guessed));
    else if (encoding == 0)
      out.push_back(to_utf8(
          TagLib::String(TagLib::ByteVector(piece.data(), static_cast<unsigned>(piece.size())),
                         TagLib::String::Latin1)));
    else
      out.emplace_back(piece);
  }
  return out;
}

Id3Frame id3_text_frame(unsigned version, std::string_view id, std::string_view utf8) {
  Id3Frame f{std::string(id), version == 2 ? "" : std::string(2, '\0'), {}};
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  // ASCII bytes are the same in Latin-1, so every version can use encoding 0 for them. No
  // terminator is written in any of the encodings.
  if (ascii) {
    f.body.push_back(0);
    f.body += utf8;
  } else if (version == 4) {
    f.body.push_back(3);
    f.body += utf8;
  } else {
    f.body.push_back(1);
    // TagLib puts the byte-order mark in front itself when asked for UTF16.
    const TagLib::ByteVector wide =
        TagLib::String(std::string(utf8), TagLib::String::UTF8).data(TagLib::String::UTF16);
    f.body.append(wide.data(), wide.size());
  }
  return f;
}

std::string id3_item_key(unsigned version, const Id3Frame& frame) {
  if (frame.id != "TXXX" && frame.id != "TXX") return frame.id;
  const auto texts = id3_texts(version, frame);
  // A description that cannot be read gives the bare "TXXX:", the same key as an empty one.
  return frame.id + ":" + upper_ascii(texts && !texts->empty() ? texts->front() : "");
}

void edit_id3v2(Id3Tag& tag, const std::vector<FieldEdit>& edits) {
  auto& frames = tag.frames;
  for (const auto& edit : edits) {
    auto held = [&](const Id3Frame& f) {
      return holds_field(kId3v2, id3_item_key(tag.version, f), edit.field);
    };
    const auto first = std::find_if(frames.begin(), frames.end(), held);
    std::string text = edit.text;
    // The old value is read before put_field replaces the frame, since the new text may take its
    // total from it.
    if (edit.field == Field::Track && first != frames.end())
      if (auto old = id3_texts(tag.version, *first); old && !old->empty())
        text = with_total(old->front(), edit.text);
    // The new frame gets the version's usual id even when the one it replaces had another: a date
    // in a 2.3 tag is written as TYER.
    put_field(frames, first, held,
              id3_text_frame(tag.version, written_id(tag.version, edit.field), text));
  }
}

}  // namespace cv::core::library::detail
