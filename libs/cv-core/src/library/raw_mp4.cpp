#include "raw_mp4.hpp"

#include <algorithm>
#include <cstdint>

#include "byte_fields.hpp"

namespace cv::core::library::detail {

namespace {

// An atom: where it begins (in the bytes it was found in), its whole size with its header.
struct Box {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  unsigned header = 8;  // 16 with a 64-bit size
  std::string type;
  bool to_end = false;  // a size of 0: it runs to the end of what holds it
  std::uint64_t content() const { return offset + header; }
  std::uint64_t end() const { return offset + size; }
};

constexpr std::uint64_t kMaxMovieHeader = 64ull << 20;
constexpr std::uint64_t kPadding = 1024;  // room left for the next edit when the list grows
// An atom of size 0 runs to the end of what holds it: one added after it would be its own.
constexpr std::string_view kSizeless = "the MP4 tag ends in an atom without a size";

// The atom whose header is in `h` (at least 8 bytes, 16 when it has them), at `offset` in
// a region ending at `end`.
std::optional<Box> box_at(std::string_view h, std::uint64_t offset, std::uint64_t end) {
  if (h.size() < 8) return std::nullopt;
  Box b;
  b.offset = offset;
  b.type = h.substr(4, 4);
  const std::uint32_t size = static_cast<std::uint32_t>(get_be(h, 0, 4));
  if (size == 1) {
    if (h.size() < 16) return std::nullopt;
    b.size = get_be(h, 8, 8);
    b.header = 16;
  } else if (size == 0) {
    b.size = end - offset;
    b.to_end = true;
  } else {
    b.size = size;
  }
  if (b.size < b.header || b.size > end - offset) return std::nullopt;
  return b;
}

// The atoms in [begin, end) of `buf`; bytes too few for an atom at the end are left alone
// (QuickTime ends some lists with four zero bytes).
std::optional<std::vector<Box>> children(std::string_view buf, std::uint64_t begin,
                                         std::uint64_t end) {
  std::vector<Box> out;
  std::uint64_t pos = begin;
  while (pos + 8 <= end) {
    auto b = box_at(buf.substr(pos, 16), pos, end);
    if (!b) return std::nullopt;
    out.push_back(*b);
    pos = b->end();
  }
  return out;
}

const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

// Where the children of a meta atom begin: in iTunes files a version and flags come before
// them, in QuickTime files they do not.
std::uint64_t meta_begin(std::string_view buf, const Box& meta) {
  const std::uint64_t begin = meta.content();
  const std::string_view next =
      begin + 8 <= meta.end() ? buf.substr(begin + 4, 4) : std::string_view();
  const bool plain =
      next == "hdlr" || next == "ilst" || next == "mhdr" || next == "ctry" || next == "lang";
  return plain ? begin : begin + 4;
}

std::string atom(std::string_view type, std::string_view content) {
  std::string out;
  put_be(out, 8 + content.size(), 4);
  out += type;
  out += content;
  return out;
}

std::string free_atom(std::uint64_t size) {
  std::string out;
  put_be(out, size, 4);
  out += "free";
  out.resize(static_cast<std::size_t>(size), '\0');
  return out;
}

// The movie atom of the file, read whole, and the atoms around it.
struct Movie {
  Box moov;           // offsets in the file
  std::string bytes;  // the whole atom; the boxes below have offsets in it
  std::vector<Box> top;
  std::vector<Box> path;  // moov, then udta, meta and ilst as far as they are there
  std::vector<Box> meta_items;
  std::uint64_t meta_items_end = 0;  // where the last of them ends; bytes too few may follow
};

Result<Movie> read_movie(const FileBytes& file) {
  const char* broken = "the MP4 atoms could not be read whole";
  Movie m;
  std::uint64_t pos = 0;
  while (pos + 8 <= file.length()) {
    auto b = box_at(file.read(pos, 16), pos, file.length());
    if (!b) break;  // what TagLib cannot walk either; the items are found before it or not
    m.top.push_back(*b);
    pos = b->end();
  }
  const Box* moov = find(m.top, "moov");
  if (!moov) return fail(std::string(broken) + ": the file has no movie atom");
  if (moov->size > kMaxMovieHeader)
    return fail(std::string(broken) + ": the movie atom is too large");
  m.moov = *moov;
  m.bytes = file.read(moov->offset, moov->size);
  if (m.bytes.size() != moov->size) return fail(std::string(broken));
  Box root = m.moov;
  root.offset = 0;
  m.path.push_back(root);
  auto kids = children(m.bytes, root.content(), root.size);
  if (!kids) return fail(std::string(broken));
  for (const char* type : {"udta", "meta", "ilst"}) {
    const Box* b = find(*kids, type);
    if (!b) break;
    m.path.push_back(*b);
    if (std::string_view(type) == "ilst") break;
    const bool meta = std::string_view(type) == "meta";
    const std::uint64_t begin = meta ? meta_begin(m.bytes, *b) : b->content();
    kids = begin <= b->end() ? children(m.bytes, begin, b->end()) : std::nullopt;
    if (!kids) return fail(std::string(broken));
    if (meta) {
      m.meta_items = *kids;
      m.meta_items_end = kids->empty() ? begin : kids->back().end();
    }
  }
  return m;
}

std::string text_atom(std::string_view type, std::string_view utf8) {
  return atom(type, atom("data", std::string("\0\0\0\x01\0\0\0\0", 8) + std::string(utf8)));
}

// The track number in place of the old one in a copy of the old atom (which keeps its
// total and its own bytes), or a new atom.
Result<std::string> track_atom(const std::string* old, std::string_view number) {
  const unsigned long n = std::stoul(std::string(number));
  if (n > 0xFFFF)
    return fail("the track number " + std::string(number) + " is larger than an MP4 tag holds");
  if (old) {
    const auto head = box_at(*old, 0, old->size());
    auto kids = head ? children(*old, head->header, old->size()) : std::nullopt;
    if (const Box* data = kids ? find(*kids, "data") : nullptr;
        data && data->size >= data->header + 8 + 4) {
      std::string out = *old;
      set_be(out, data->content() + 8 + 2, n, 2);
      return out;
    }
  }
  std::string payload("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  set_be(payload, 8 + 2, n, 2);
  return atom("trkn", atom("data", payload));
}

const char* mp4_key(Field f) {
  switch (f) {
    case Field::Title:
      return "\xA9nam";
    case Field::Artist:
      return "\xA9"
             "ART";
    case Field::Album:
      return "\xA9"
             "alb";
    case Field::AlbumArtist:
      return "aART";
    case Field::Track:
      return "trkn";
    case Field::Date:
      return "\xA9"
             "day";
    case Field::Genre:
      return "\xA9"
             "gen";
  }
  return "";
}

Status edit_items(std::vector<std::string>& items, const std::vector<FieldEdit>& edits) {
  for (const auto& edit : edits) {
    auto held = [&](const std::string& a) {
      return holds_field(kMp4, std::string_view(a).substr(4, 4), edit.field);
    };
    const auto first = std::find_if(items.begin(), items.end(), held);
    std::string made;
    if (edit.field == Field::Track) {
      // Only an old "trkn" gives its total; a number in another atom is no pair.
      auto t = track_atom(first != items.end() ? &*first : nullptr, edit.text);
      if (!t) return fail(std::move(t.error()));
      made = std::move(*t);
    } else {
      made = text_atom(mp4_key(edit.field), edit.text);
    }
    put_field(items, first, held, std::move(made));
  }
  return {};
}

// Adds `delta` to every chunk offset in the movie at or past `from` (an offset in the file).
Status shift_chunk_offsets(std::string& moov, std::uint64_t from, std::int64_t delta) {
  const char* broken = "the MP4 chunk offsets could not be read whole";
  auto walk = [&](auto& self, std::uint64_t begin, std::uint64_t end) -> Status {
    auto kids = children(moov, begin, end);
    if (!kids) return fail(broken);
    for (const auto& b : *kids) {
      if (b.type == "trak" || b.type == "mdia" || b.type == "minf" || b.type == "stbl") {
        if (auto st = self(self, b.content(), b.end()); !st) return st;
        continue;
      }
      if (b.type != "stco" && b.type != "co64") continue;
      const unsigned width = b.type == "stco" ? 4 : 8;
      if (b.size < b.header + 8) return fail(broken);
      const std::uint64_t count = get_be(moov, b.content() + 4, 4);
      if (count > (b.size - b.header - 8) / width) return fail(broken);
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = b.content() + 8 + i * width;
        const std::uint64_t v = get_be(moov, at, width);
        if (v < from) continue;
        const std::uint64_t moved = v + static_cast<std::uint64_t>(delta);
        if (width == 4 && moved > 0xFFFFFFFFull)
          return fail("the MP4 chunk offsets would not fit their fields");
        set_be(moov, at, moved, width);
      }
    }
    return {};
  };
  return walk(walk, 8, moov.size());
}

// Fragments keep where their data begins in the file, too.
Result<std::vector<Splice>> shift_fragments(const FileBytes& file, const Movie& m,
                                            std::uint64_t from, std::int64_t delta) {
  std::vector<Splice> out;
  for (const auto& top : m.top) {
    if (top.type != "moof" || top.size > kMaxMovieHeader) continue;
    const std::string moof = file.read(top.offset, top.size);
    auto trafs = children(moof, top.header, moof.size());
    if (!trafs) return fail("the MP4 fragments could not be read whole");
    for (const auto& traf : *trafs) {
      if (traf.type != "traf") continue;
      auto kids = children(moof, traf.content(), traf.end());
      if (!kids) return fail("the MP4 fragments could not be read whole");
      const Box* tfhd = find(*kids, "tfhd");
      if (!tfhd || tfhd->size < tfhd->header + 16 || !(get_be(moof, tfhd->content(), 4) & 1))
        continue;
      const std::uint64_t at = tfhd->content() + 8;
      const std::uint64_t v = get_be(moof, at, 8);
      if (v < from) continue;
      std::string moved;
      put_be(moved, v + static_cast<std::uint64_t>(delta), 8);
      out.push_back({top.offset + at, 8, std::move(moved)});
    }
  }
  return out;
}

}  // namespace

Result<std::vector<std::string>> mp4_items(const FileBytes& file) {
  auto m = read_movie(file);
  if (!m) return fail(std::move(m.error()));
  std::vector<std::string> out;
  if (m->path.size() < 4) return out;
  const Box& ilst = m->path.back();
  auto kids = children(m->bytes, ilst.content(), ilst.end());
  if (!kids) return fail("the MP4 atoms could not be read whole");
  for (const auto& b : *kids) out.push_back(m->bytes.substr(b.offset, b.size));
  return out;
}

Result<std::vector<Splice>> edit_mp4(const FileBytes& file, const std::vector<FieldEdit>& edits) {
  auto read = read_movie(file);
  if (!read) return fail(std::move(read.error()));
  Movie& m = *read;
  std::vector<std::string> items;
  std::uint64_t region_begin = 0, region_end = 0;
  const bool had_list = m.path.size() == 4;
  if (had_list) {
    const Box& ilst = m.path.back();
    auto kids = children(m.bytes, ilst.content(), ilst.end());
    if (!kids) return fail("the MP4 atoms could not be read whole");
    if (!kids->empty() && kids->back().to_end) return fail(std::string(kSizeless));
    for (const auto& b : *kids) items.push_back(m.bytes.substr(b.offset, b.size));
    // Free atoms beside the list are room it may take.
    region_begin = ilst.offset;
    region_end = ilst.end();
    const auto& siblings = m.meta_items;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [&](const Box& b) { return b.offset == ilst.offset; });
    if (it != siblings.begin() && it != siblings.end() && (it - 1)->type == "free")
      region_begin = (it - 1)->offset;
    if (it != siblings.end() && it + 1 != siblings.end() && (it + 1)->type == "free")
      region_end = (it + 1)->end();
    m.path.pop_back();
  } else {
    // A new list goes after the last atom of a meta atom there is, ahead of bytes too few
    // for one; a new meta atom goes first in what holds it, as TagLib puts it, ahead of the
    // four zero bytes QuickTime may end a user data atom with.
    const Box& parent = m.path.back();
    if (parent.type == "meta" && !m.meta_items.empty() && m.meta_items.back().to_end)
      return fail(std::string(kSizeless));
    region_begin = region_end = parent.type == "meta" ? m.meta_items_end : parent.content();
  }
  if (auto st = edit_items(items, edits); !st) return fail(std::move(st.error()));

  std::string list;
  for (const auto& a : items) list += a;
  std::string made = atom("ilst", list);
  const std::uint64_t room = region_end - region_begin;
  if (had_list) {
    if (made.size() + 8 <= room)
      made += free_atom(room - made.size());
    else if (made.size() != room)
      made += free_atom(kPadding);
  } else {
    made += free_atom(kPadding);
    // What the file lacks around the list: a meta atom (version, flags and the handler
    // that names iTunes metadata), and a user data atom around that.
    if (m.path.back().type != "meta")
      made =
          atom("meta", std::string(4, '\0') +
                           atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0')) +
                           made);
    if (m.path.back().type == "moov") made = atom("udta", made);
  }
  const std::int64_t delta =
      static_cast<std::int64_t>(made.size()) - static_cast<std::int64_t>(room);

  std::vector<Splice> out;
  if (delta != 0) {
    const std::uint64_t from = m.moov.offset + region_end;
    if (auto st = shift_chunk_offsets(m.bytes, from, delta); !st)
      return fail(std::move(st.error()));
    auto fragments = shift_fragments(file, m, from, delta);
    if (!fragments) return fail(std::move(fragments.error()));
    out = std::move(*fragments);
    for (const auto& parent : m.path) {
      if (parent.to_end) continue;
      const std::uint64_t size = parent.size + static_cast<std::uint64_t>(delta);
      if (parent.header == 16)
        set_be(m.bytes, parent.offset + 8, size, 8);
      else if (size > 0xFFFFFFFFull)
        return fail("the MP4 atoms would grow past what their sizes hold");
      else
        set_be(m.bytes, parent.offset, size, 4);
    }
  }
  m.bytes.replace(region_begin, region_end - region_begin, made);
  out.push_back({m.moov.offset, m.moov.size, std::move(m.bytes)});
  return out;
}

}  // namespace cv::core::library::detail
