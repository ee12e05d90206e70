/*
 * Finds, reads and edits ID3v1 tags by fixed byte positions, so an edit never changes the tag's
 * length or moves another field. Reading and editing take the tag's own bytes, not the file's;
 * fewer than 128 give no fields and are left unedited.
 */
#include "raw_id3v1.hpp"

#include <taglib/id3v1genres.h>
#include <taglib/tstring.h>

#include "byte_fields.hpp"

namespace cv::core::library::detail {

namespace {

struct Span {
  std::size_t at, width;
};

// Positions count from the "T" of "TAG"; the comment begins at 97, right after the year.
constexpr Span kTitle{3, 30}, kArtist{33, 30}, kAlbum{63, 30}, kYear{93, 4};
constexpr std::size_t kZeroBeforeTrack = 125, kTrack = 126, kGenre = 127;

// The track number borrows the comment's last two bytes. Without the zero in front, byte 126 is
// simply comment text.
bool has_track(std::string_view tag) {
  return tag[kZeroBeforeTrack] == 0 && tag[kTrack] != 0;
}

bool blank(std::string_view tag, Span s) {
  for (std::size_t i = s.at; i < s.at + s.width; ++i)
    if (tag[i] != 0 && tag[i] != ' ') return false;
  return true;
}

// Text that is too long is not cut: 31 bytes for a title leave 30 zeros. Shorter text is padded
// with zeros, so nothing of the old value remains.
void set_text(std::string& tag, Span s, const std::optional<std::string>& text) {
  const bool fits = text && text->size() <= s.width;
  for (std::size_t i = 0; i < s.width; ++i)
    tag[s.at + i] = fits && i < text->size() ? (*text)[i] : '\0';
}

}  // namespace

std::optional<std::uint64_t> id3v1_offset(const FileBytes& file) {
  const std::uint64_t length = file.length();
  if (length >= 128 && file.starts_with(length - 128, "TAG")) return length - 128;
  return std::nullopt;
}

// Values keep their padding, and track and genre are single raw bytes, not digits or names.
std::vector<std::pair<std::string, std::string>> id3v1_fields(std::string_view tag) {
  if (tag.size() < 128) return {};
  auto field = [&](Span s) { return std::string(tag.substr(s.at, s.width)); };
  std::vector<std::pair<std::string, std::string>> out = {
      {"title", field(kTitle)},
      {"artist", field(kArtist)},
      {"album", field(kAlbum)},
      {"year", field(kYear)},
  };
  if (has_track(tag)) {
    out.push_back({"comment", field({97, 28})});
    out.push_back({"track", std::string(1, tag[kTrack])});
  } else {
    out.push_back({"comment", field({97, 30})});
  }
  out.push_back({"genre", std::string(1, tag[kGenre])});
  return out;
}

void edit_id3v1(std::string& tag, const std::vector<FieldEdit>& edits) {
  if (tag.size() < 128) return;
  for (const auto& edit : edits) {
    switch (edit.field) {
      case Field::Title:
      case Field::Artist:
      case Field::Album: {
        const Span s = edit.field == Field::Title    ? kTitle
                       : edit.field == Field::Artist ? kArtist
                                                     : kAlbum;
        // The width is checked after conversion, so an accented Latin-1 letter takes one byte
        // rather than the two of UTF-8.
        if (!blank(tag, s)) set_text(tag, s, latin1_text(edit.text));
        break;
      }
      case Field::Date:
        if (!blank(tag, kYear)) set_text(tag, kYear, edit.text);
        break;
      case Field::Track:
        if (has_track(tag)) {
          // The text must begin with a number, as stoul throws otherwise. A track of 300 is stored
          // as 0, after which has_track no longer sees one.
          const unsigned long n = std::stoul(edit.text);
          tag[kTrack] = static_cast<char>(n <= 255 ? n : 0);
        }
        break;
      case Field::Genre:
        // 255 stands for no genre, and genreIndex returns it for a name outside the list, so an
        // unknown genre clears the field.
        if (byte_at(tag, kGenre) != 255)
          tag[kGenre] = static_cast<char>(
              TagLib::ID3v1::genreIndex(TagLib::String(edit.text, TagLib::String::UTF8)));
        break;
      case Field::AlbumArtist:
        break;  // ID3v1 has none
    }
  }
}

}  // namespace cv::core::library::detail
