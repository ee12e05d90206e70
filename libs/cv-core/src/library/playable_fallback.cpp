/*
 * Completes a file's tags and audio properties from what ffmpeg reports, for files the tag reader
 * read partly or not at all. One probe supplies both metadata and stream values, and `have`
 * decides whether they replace existing values or only fill gaps. A separate measurement can later
 * correct the length and bitrate. A failed probe or measurement returns its error before the tags
 * are touched.
 */
#include "playable_fallback.hpp"

#include "cv/core/library/import.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/unicode.hpp"
#include "cv/ffmpeg/media_probe.hpp"

namespace cv::core::library::detail {

namespace {

using Metadata = std::vector<std::pair<std::string, std::string>>;

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The first item under any of the names; the demuxers name items in their own ways (an
// ID3 frame, an MP4 atom, a Vorbis field, a RIFF INFO chunk each come out differently).
std::optional<std::string> item(const Metadata& m, std::initializer_list<std::string_view> names) {
  // The metadata is the outer loop, so the item that comes first in the file wins, not the name
  // that comes first in `names`.
  for (const auto& [key, value] : m)
    for (std::string_view name : names)
      if (same_key(key, name)) return value;
  return std::nullopt;
}

std::string format_of(const ffmpeg::PlayableMedia& m) {
  const std::string_view f = m.format;
  if (f == "mp3") return "MP3";
  if (f == "flac") return "FLAC";
  if (f == "wav") return "WAV";
  if (f == "aiff") return "AIFF";
  if (f == "aac") return "AAC";
  // ffmpeg names this demuxer with a comma-separated list beginning "mov", hence the prefix test.
  if (f.starts_with("mov")) return "M4A";
  // Ogg is only a container, so the codec picks the name; Vorbis and whatever else is not listed
  // become "OGG".
  if (f == "ogg") {
    if (m.codec == "opus") return "OPUS";
    if (m.codec == "flac") return "FLAC";
    if (m.codec == "speex") return "SPX";
    return "OGG";
  }
  std::string upper(f);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

// Zero stands for unknown and becomes an absent value. Larger values stop at the 32-bit maximum
// instead of wrapping round.
std::optional<std::uint32_t> positive(std::uint64_t v) {
  if (v == 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

std::uint64_t duration_ms(const std::optional<double>& secs) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // lengths.
  if (!secs || !(*secs > 0)) return 0;
  const double ms = std::floor(*secs * 1000.0);
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  // As a double the maximum rounds up to 2^64, which no longer fits the integer. The test
  // therefore includes equality, since casting such a value would be undefined.
  return ms >= kMax ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
}

// The fields still absent, from the demuxer's metadata; the title unless the tag gave one.
void fill_tags(FileTags& out, const Metadata& m, bool titled) {
  auto fill = [&](auto& field, std::initializer_list<std::string_view> names, auto parse) {
    // A field already set is left alone, and one whose text does not parse stays absent.
    if (field) return;
    if (auto v = item(m, names)) field = parse(*v);
  };
  const auto text = [](const std::string& v) { return std::optional<std::string>(v); };
  // `titled` decides here rather than the field itself, so a title already in `out` is replaced
  // when it did not come from the tag. A blank title does not replace it.
  if (auto t = item(m, {"title"}); !titled && t && !unicode::trim_white_space(*t).empty())
    out.title = *t;
  fill(out.artist, {"artist"}, text);
  fill(out.album, {"album"}, text);
  fill(out.album_artist, {"album_artist", "albumartist", "album artist"}, text);
  fill(out.genre, {"genre"}, text);
  fill(out.track_no, {"track", "tracknumber"}, parse_position_number);
  fill(out.disc_no, {"disc", "discnumber"}, parse_position_number);
  if (!out.year) {
    const auto date = item(m, {"date"});
    const auto year = item(m, {"year"});
    // A date is preferred to a year item. If the chosen text yields no year, the year item gets a
    // second try below as a plain number.
    if (date || year) out.year = year_of_date_text(date ? *date : *year);
    if (!out.year && year) out.year = parse_tag_number(*year);
  }
  fill(out.rg_track_gain, {"REPLAYGAIN_TRACK_GAIN"}, parse_gain_text);
  fill(out.rg_track_peak, {"REPLAYGAIN_TRACK_PEAK"}, parse_peak_text);
  fill(out.rg_album_gain, {"REPLAYGAIN_ALBUM_GAIN"}, parse_gain_text);
  fill(out.rg_album_peak, {"REPLAYGAIN_ALBUM_PEAK"}, parse_peak_text);
  fill(out.sort_artist, {"artist-sort", "sort_artist", "artistsort"}, text);
  fill(out.sort_album_artist, {"album_artist-sort", "sort_album_artist", "albumartistsort"}, text);
  fill(out.sort_album, {"album-sort", "sort_album", "albumsort"}, text);
}

}  // namespace

// With Have::Nothing even the format comes from the probe. Short of Have::All, absent tags are
// filled and the audio values replaced; with Have::All only missing audio values are set.
Status complete_from_playback(FileTags& out, Have have, bool titled) {
  auto played = ffmpeg::probe_playable(out.path.native());
  if (!played) return fail(std::move(played.error()));
  const ffmpeg::PlayableMedia& m = *played;
  if (have == Have::Nothing) out.format = format_of(m);
  // A container read in part (a zero-size chunk ends TagLib's walk) may hold more tags.
  if (have != Have::All) fill_tags(out, m.metadata, titled);
  // What the tag reader read stands; playback fills the gaps.
  const bool replace = have != Have::All;
  // A duration of 0 counts as missing. When replacing, a value the probe does not know clears the
  // one already there.
  if (replace || out.duration_ms == 0) out.duration_ms = duration_ms(m.duration);
  if (replace || !out.sample_rate) out.sample_rate = positive(m.sample_rate);
  if (replace || !out.channels)
    out.channels = m.channels > 0 ? std::optional<std::uint16_t>(m.channels) : std::nullopt;
  if (replace || !out.bit_depth) out.bit_depth = positive(m.bits_per_sample);
  if (replace || !out.bitrate_kbps)
    out.bitrate_kbps = positive(static_cast<std::uint64_t>((m.bit_rate + 500) / 1000));
  return {};
}

Status measure_length(FileTags& out, std::optional<std::uint64_t> audio_bytes) {
  auto secs = ffmpeg::measure_duration(out.path.native());
  if (!secs) return fail(std::move(secs.error()));
  const std::uint64_t ms = duration_ms(*secs);
  // An unmeasurable length is no error: the old values stay, and the division below is spared a
  // zero.
  if (ms == 0) return {};
  out.duration_ms = ms;
  // Bits per millisecond equal kbit/s: 4,800,000 bytes over 240,000 ms give 160.
  if (audio_bytes) out.bitrate_kbps = positive(*audio_bytes * 8 / ms);
  return {};
}

}  // namespace cv::core::library::detail

namespace cv::core::library {

bool player_takes(const FileTags& tags) {
  static constexpr std::string_view kDecoded[] = {"MP3",  "AAC", "FLAC", "OGG",
                                                  "OPUS", "M4A", "WAV",  "AIFF"};
  // Formats in the list are accepted by name without opening the file. Others, such as the "SPX"
  // that format_of() can give, cost a probe on each call.
  if (std::find(std::begin(kDecoded), std::end(kDecoded), tags.format) != std::end(kDecoded))
    return true;
  return ffmpeg::probe_playable(tags.path.native()).has_value();
}

}  // namespace cv::core::library
