/*
 * Turns a write request into a list of field edits and ties each field to the keys that may hold
 * it in each kind of tag. The key table is the shared ground: holds_field searches it for one
 * exact match of tag, key and field. The two text helpers at the end shape a value for its place,
 * one as Latin-1 bytes, the other as a track number that keeps its total. Nothing here opens a
 * file or changes a tag.
 */
#include "tag_edits.hpp"

#include <taglib/tstring.h>

#include <algorithm>
#include <iterator>

namespace cv::core::library::detail {

namespace {

using namespace std::string_view_literals;

// One permitted pairing. A field may have several rows, and a key that has none counts as holding
// no field. The key is a view with a length, so "TT2\0"sv keeps its fourth byte, where a plain
// literal would end at the zero.
struct KeyOf {
  std::string_view tag;
  Field field;
  std::string_view key;
};

// ID3v2 ids of every version: 2.4, 2.3 (whose date is split in four), 2.2, and the 2.2 ids
// ending in a zero byte that iTunes wrote into 2.3 tags; album artists also stand in user
// text frames. TagLib takes MP4 atom names as Latin-1 bytes: "\xA9" is the copyright sign.
// RIFF INFO has no album artist; TagLib keeps its track in IPRT, others in ITRK.
constexpr KeyOf kKeys[] = {
    {kId3v2, Field::Title, "TIT2"},
    {kId3v2, Field::Title, "TT2"},
    {kId3v2, Field::Title, "TT2\0"sv},
    {kId3v2, Field::Artist, "TPE1"},
    {kId3v2, Field::Artist, "TP1"},
    {kId3v2, Field::Artist, "TP1\0"sv},
    {kId3v2, Field::Album, "TALB"},
    {kId3v2, Field::Album, "TAL"},
    {kId3v2, Field::Album, "TAL\0"sv},
    {kId3v2, Field::AlbumArtist, "TPE2"},
    {kId3v2, Field::AlbumArtist, "TP2"},
    {kId3v2, Field::AlbumArtist, "TP2\0"sv},
    {kId3v2, Field::AlbumArtist, "TXXX:ALBUMARTIST"},
    {kId3v2, Field::AlbumArtist, "TXXX:ALBUM ARTIST"},
    {kId3v2, Field::AlbumArtist, "TXX:ALBUMARTIST"},
    {kId3v2, Field::AlbumArtist, "TXX:ALBUM ARTIST"},
    {kId3v2, Field::Track, "TRCK"},
    {kId3v2, Field::Track, "TRK"},
    {kId3v2, Field::Track, "TRK\0"sv},
    {kId3v2, Field::Date, "TDRC"},
    {kId3v2, Field::Date, "TYER"},
    {kId3v2, Field::Date, "TDAT"},
    {kId3v2, Field::Date, "TIME"},
    {kId3v2, Field::Date, "TRDA"},
    {kId3v2, Field::Date, "TYE"},
    {kId3v2, Field::Date, "TDA"},
    {kId3v2, Field::Date, "TIM"},
    {kId3v2, Field::Date, "TRD"},
    {kId3v2, Field::Date, "TYE\0"sv},
    {kId3v2, Field::Date, "TDA\0"sv},
    {kId3v2, Field::Date, "TIM\0"sv},
    {kId3v2, Field::Date, "TRD\0"sv},
    {kId3v2, Field::Genre, "TCON"},
    {kId3v2, Field::Genre, "TCO"},
    {kId3v2, Field::Genre, "TCO\0"sv},
    {kVorbis, Field::Title, "TITLE"},
    {kVorbis, Field::Artist, "ARTIST"},
    {kVorbis, Field::Album, "ALBUM"},
    {kVorbis, Field::AlbumArtist, "ALBUMARTIST"},
    {kVorbis, Field::AlbumArtist, "ALBUM ARTIST"},
    {kVorbis, Field::Track, "TRACKNUMBER"},
    {kVorbis, Field::Date, "DATE"},
    {kVorbis, Field::Date, "YEAR"},
    {kVorbis, Field::Genre, "GENRE"},
    {kApe, Field::Title, "TITLE"},
    {kApe, Field::Artist, "ARTIST"},
    {kApe, Field::Album, "ALBUM"},
    {kApe, Field::AlbumArtist, "ALBUM ARTIST"},
    {kApe, Field::AlbumArtist, "ALBUMARTIST"},
    {kApe, Field::Track, "TRACK"},
    {kApe, Field::Date, "YEAR"},
    {kApe, Field::Date, "DATE"},
    {kApe, Field::Genre, "GENRE"},
    {kMp4, Field::Title, "\xA9nam"},
    {kMp4, Field::Artist,
     "\xA9"
     "ART"},
    {kMp4, Field::Album,
     "\xA9"
     "alb"},
    {kMp4, Field::AlbumArtist, "aART"},
    {kMp4, Field::Track, "trkn"},
    {kMp4, Field::Date,
     "\xA9"
     "day"},
    {kMp4, Field::Genre,
     "\xA9"
     "gen"},
    {kMp4, Field::Genre, "gnre"},
    {kInfo, Field::Title, "INAM"},
    {kInfo, Field::Artist, "IART"},
    {kInfo, Field::Album, "IPRD"},
    {kInfo, Field::Track, "IPRT"},
    {kInfo, Field::Track, "ITRK"},
    {kInfo, Field::Date, "ICRD"},
    {kInfo, Field::Genre, "IGNR"},
    {kId3v1, Field::Title, "title"},
    {kId3v1, Field::Artist, "artist"},
    {kId3v1, Field::Album, "album"},
    {kId3v1, Field::Track, "track"},
    {kId3v1, Field::Date, "year"},
    {kId3v1, Field::Genre, "genre"},
};

}  // namespace

// An absent value gives no edit, so that field is left alone, while a present but empty text still
// gives one. A year of 1999 becomes the text "1999" under Date.
std::vector<FieldEdit> field_edits(const TagWriteFields& f) {
  std::vector<FieldEdit> out;
  auto text = [&](Field field, const std::optional<std::string>& v) {
    if (v) out.push_back({field, *v});
  };
  auto number = [&](Field field, const std::optional<std::uint32_t>& v) {
    if (v) out.push_back({field, std::to_string(*v)});
  };
  text(Field::Title, f.title);
  text(Field::Artist, f.artist);
  text(Field::Album, f.album);
  text(Field::AlbumArtist, f.album_artist);
  number(Field::Track, f.track_no);
  number(Field::Date, f.year);
  text(Field::Genre, f.genre);
  return out;
}

// The comparison is exact, case included: "TITLE" is a title in a Vorbis comment but "title" is
// not, and in ID3v1 it is the other way round.
bool holds_field(std::string_view tag, std::string_view key, Field field) {
  return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const KeyOf& k) {
    return k.field == field && k.tag == tag && k.key == key;
  });
}

std::optional<std::string> latin1_text(std::string_view utf8) {
  const TagLib::String s(std::string(utf8), TagLib::String::UTF8);
  // This must come before the conversion, which cuts a character down to one byte. "é" is E9 and
  // fits; "€" is 20AC, above FF, so the whole text is refused rather than altered.
  for (const wchar_t c : s)
    if (static_cast<std::uint32_t>(c) > 0xFF) return std::nullopt;
  const TagLib::ByteVector bytes = s.data(TagLib::String::Latin1);
  return std::string(bytes.data(), bytes.size());
}

std::string with_total(std::string_view old_value, std::string_view number) {
  const auto slash = old_value.find('/');
  // The search result is tested before one is added to it, because npos + 1 wraps to zero. "3" has
  // no slash and "3/" nothing after it, so for both the new number stands alone; in "3/12" the
  // part from the slash on is kept.
  if (slash == std::string_view::npos || slash + 1 >= old_value.size()) return std::string(number);
  return std::string(number) + std::string(old_value.substr(slash));
}

}  // namespace cv::core::library::detail
