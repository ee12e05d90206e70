#pragma once
// The fields a tag write sets, and the keys each tag kind keeps them under: the writer sets
// them by these keys, and the save's loss check allows only items under them to change.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/library/tag_writer.hpp"

namespace cv::core::library::detail {

enum class Field { Title, Artist, Album, AlbumArtist, Track, Date, Genre };

// One field to set: its text in UTF-8, a number as its plain decimal digits.
struct FieldEdit {
  Field field;
  std::string text;
};

// The present fields in their order: title, artist, album, album artist, track, date, genre.
std::vector<FieldEdit> field_edits(const TagWriteFields& fields);

// The kinds of tag whose items the loss check tells apart, by the name of the tag.
inline constexpr std::string_view kId3v2 = "ID3v2";
inline constexpr std::string_view kId3v1 = "ID3v1";
inline constexpr std::string_view kApe = "APE";
inline constexpr std::string_view kVorbis = "Vorbis";
inline constexpr std::string_view kMp4 = "MP4";
inline constexpr std::string_view kInfo = "INFO";

// Whether an item of the tag, under its key as the raw item lists name it (upper case where
// the kind ignores case; a user text frame as "TXXX:DESCRIPTION"), holds the field.
bool holds_field(std::string_view tag, std::string_view key, Field field);

// The text in Latin-1, when every character has a byte there.
std::optional<std::string> latin1_text(std::string_view utf8);

// A track number that keeps the total of the value it replaces: "3/12" set to 7 is "7/12".
std::string with_total(std::string_view old_value, std::string_view number);

// Sets a field in a tag's items: `made` takes the place of `first`, the first item `held`
// takes, and the other items it takes go; with no such item, `made` comes last.
template <class Items, class Held>
void put_field(Items& items, typename Items::iterator first, const Held& held,
               typename Items::value_type made) {
  if (first == items.end()) {
    items.push_back(std::move(made));
    return;
  }
  const auto at = first - items.begin();
  *first = std::move(made);
  items.erase(std::remove_if(items.begin() + at + 1, items.end(), held), items.end());
}

}  // namespace cv::core::library::detail
