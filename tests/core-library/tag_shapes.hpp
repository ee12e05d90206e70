#pragma once
// Tags in the shapes other taggers write them, made from bytes on audio ffmpeg made, and
// mutagen's reading of files as a second opinion beside TagLib's.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/process.hpp"
#include "library_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::test::shapes {

inline std::string be(std::uint64_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

inline std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

inline std::string synchsafe(std::uint32_t v) {
  std::string out;
  for (int shift = 21; shift >= 0; shift -= 7)
    out.push_back(static_cast<char>((v >> shift) & 0x7F));
  return out;
}

// ---- ID3v2 ----

// A frame of the version: ids of three bytes in 2.2, sizes plain in 2.3, synch-safe in 2.4.
inline std::string frame(int version, std::string_view id, std::string_view body,
                         std::string_view flags = std::string_view("\0\0", 2)) {
  const auto n = static_cast<std::uint32_t>(body.size());
  if (version == 2) return std::string(id) + be(n, 3) + std::string(body);
  return std::string(id) + (version == 3 ? be(n, 4) : synchsafe(n)) + std::string(flags) +
         std::string(body);
}

// A zero byte after every 0xFF that a sync or another zero byte follows.
inline std::string unsynchronised(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    const bool ff = static_cast<unsigned char>(in[i]) == 0xFF;
    if (ff &&
        (i + 1 == in.size() || static_cast<unsigned char>(in[i + 1]) >= 0xE0 || in[i + 1] == 0))
      out.push_back('\0');
  }
  return out;
}

// A whole tag; header flag 0x80 unsynchronises the frames.
inline std::string id3v2(int version, const std::vector<std::string>& frames, int flags = 0,
                         std::size_t padding = 64) {
  std::string body;
  for (const auto& f : frames) body += f;
  if (flags & 0x80) body = unsynchronised(body);
  body.append(padding, '\0');
  return std::string("ID3", 3) + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         synchsafe(static_cast<std::uint32_t>(body.size())) + body;
}

// Text frame bodies: the encoding byte, then the text.
inline std::string latin1(std::string_view s) {
  return std::string(1, '\0') + std::string(s);
}
inline std::string utf8(std::string_view s) {
  return std::string(1, '\3') + std::string(s);
}
// ASCII text as UTF-16, little-endian unless `big_endian`, with or without a byte-order mark.
inline std::string utf16(std::string_view ascii, bool bom = true, bool big_endian = false) {
  std::string out(1, '\1');
  if (bom) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(big_endian ? '\0' : c);
    out.push_back(big_endian ? c : '\0');
  }
  return out;
}

// An ID3v2.3 tag of Latin-1 text frames (id, text) without padding, as a tagger writes one.
inline std::string latin1_id3v23(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::vector<std::string> frames;
  for (const auto& [id, text] : texts) frames.push_back(frame(3, id, latin1(text)));
  return id3v2(3, frames, 0, 0);
}

// ---- ID3v1, APE ----

inline std::string id3v1(std::string_view title, std::string_view artist, std::string_view album,
                         std::string_view year, std::string_view comment, int track, int genre) {
  auto field = [](std::string_view s, std::size_t n) {
    std::string out(s.substr(0, n));
    out.resize(n, '\0');
    return out;
  };
  std::string out =
      "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4);
  out += track > 0 ? field(comment, 28) + '\0' + static_cast<char>(track) : field(comment, 30);
  out.push_back(static_cast<char>(genre));
  return out;
}

// An APEv2 tag of text items, with its header as most writers put one.
inline std::string ape(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string body;
  for (const auto& [key, value] : items)
    body += le32(static_cast<std::uint32_t>(value.size())) + le32(0) + key + '\0' + value;
  auto frame = [&](std::uint32_t flags) {
    return std::string("APETAGEX") + le32(2000) +
           le32(static_cast<std::uint32_t>(body.size() + 32)) +
           le32(static_cast<std::uint32_t>(items.size())) + le32(flags) + std::string(8, '\0');
  };
  return frame(0xA0000000u) + body + frame(0x80000000u);
}

// ---- MP4 ----

inline std::string atom(std::string_view type, std::string_view content) {
  return be(8 + content.size(), 4) + std::string(type) + std::string(content);
}

// An item atom holding one data atom of the type (1 text, 21 integer, 0 implicit).
inline std::string item(std::string_view type, std::uint32_t data_type, std::string_view payload) {
  return atom(type, atom("data", be(data_type, 4) + std::string(4, '\0') + std::string(payload)));
}

// The file's user data (its movie atom last, as ffmpeg writes it) replaced by one holding
// `content`.
inline void set_mp4_user_data(const std::filesystem::path& p, const std::string& content) {
  std::string bytes = read_file(p);
  auto size_at = [&](std::size_t at) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[at + i]);
    return n;
  };
  std::size_t pos = 0, moov = std::string::npos;
  while (pos + 8 <= bytes.size()) {
    if (bytes.compare(pos + 4, 4, "moov") == 0) moov = pos;
    pos += size_at(pos);
  }
  if (moov == std::string::npos || moov + size_at(moov) != bytes.size())
    throw std::runtime_error("the movie atom is not last in " + p.string());
  std::string movie;
  for (std::size_t at = moov + 8; at < bytes.size(); at += size_at(at))
    if (bytes.compare(at + 4, 4, "udta") != 0) movie += bytes.substr(at, size_at(at));
  write_file(p, bytes.substr(0, moov) + atom("moov", movie + atom("udta", content)));
}

// The handler iTunes writes in a metadata atom.
inline std::string itunes_handler() {
  return atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
}

// The file's user data replaced by an item list holding `items`, behind iTunes' handler.
inline void set_mp4_items(const std::filesystem::path& p, const std::vector<std::string>& items) {
  std::string list;
  for (const auto& i : items) list += i;
  set_mp4_user_data(p, atom("meta", std::string(4, '\0') + itunes_handler() + atom("ilst", list)));
}

// ---- audio ----

// Runs a program to its end; whether it succeeded.
inline bool run_ok(const std::vector<std::string>& argv) {
  auto out = proc::run(argv);
  return out && out->status.success();
}

// The MPEG audio of a file ffmpeg made, without its tag.
inline std::string mp3_audio(const std::filesystem::path& scratch) {
  const std::string bytes = read_file(copy_of(AudioSpec{.format = "mp3", .tags = {}}, scratch));
  std::filesystem::remove(scratch);
  return bytes.substr(leading_id3v2(bytes).size());
}

// ---- the shapes ----

// Writes the file of a shape and lists it.
inline void add_shape(std::vector<std::filesystem::path>& out, const std::filesystem::path& path,
                      const std::string& bytes) {
  write_file(path, bytes);
  out.push_back(path);
}

// ID3 tags as taggers write them on MP3 audio: each version, text encoding and the tags
// beside them.
inline void add_tagger_id3(std::vector<std::filesystem::path>& out,
                           const std::filesystem::path& dir, const std::string& mp3,
                           const std::string& png) {
  auto add = [&](const std::string& name, const std::string& bytes) {
    add_shape(out, dir / name, bytes);
  };
  // Picard (through mutagen) writes 2.3 in UTF-16, the full date as year, day and time.
  add("picard-v23.mp3",
      id3v2(3,
            {frame(3, "TIT2", utf16("Song")), frame(3, "TPE1", utf16("Artist")),
             frame(3, "TALB", utf16("Album")), frame(3, "TPE2", utf16("Album Artist")),
             frame(3, "TRCK", utf16("3/12")), frame(3, "TPOS", utf16("1/2")),
             frame(3, "TYER", utf16("2004")), frame(3, "TDAT", utf16("0105")),
             frame(3, "TIME", utf16("1230")), frame(3, "TCON", utf16("Rock")),
             frame(3, "TSOP", utf16("Artist, The")),
             frame(3, "TXXX",
                   utf16("MusicBrainz Album Id") + std::string(2, '\0') + utf16("4f8a").substr(1)),
             frame(3, "UFID", std::string("http://musicbrainz.org\0", 23) + "b1a9c0e9"),
             frame(3, "APIC", std::string("\0image/png\0\x03\0", 13) + png)}) +
          mp3);
  // Mp3tag: 2.3 in Latin-1 with the frames older tools left (volume, size, recording
  // dates), an APE tag of MP3Gain's and an ID3v1.1 tag.
  add("mp3tag-v23-ape-id3v1.mp3",
      id3v2(3, {frame(3, "TIT2", latin1("Song")), frame(3, "TPE1", latin1("Artist")),
                frame(3, "TALB", latin1("Album")), frame(3, "TRCK", latin1("3")),
                frame(3, "TYER", latin1("1999")), frame(3, "TRDA", latin1("May 1st")),
                frame(3, "TSIZ", latin1("123456")), frame(3, "TCON", latin1("Rock")),
                frame(3, "COMM", std::string("\0eng\0A comment", 14)),
                frame(3, "RVAD", std::string("\x03\x10\x01\x00\x01\x00", 6))}) +
          mp3 +
          ape({{"Title", "Song"},
               {"Artist", "Artist"},
               {"Year", "1999"},
               {"Track", "3"},
               {"MP3GAIN_MINMAX", "092,201"}}) +
          id3v1("Song", "Artist", "Album", "1999", "A comment", 3, 17));
  // foobar2000: 2.4 in UTF-8, the album artist also as a user text frame, an APE and an
  // ID3v1 tag.
  add("foobar-v24-ape-id3v1.mp3",
      id3v2(4, {frame(4, "TIT2", utf8("Sóng")), frame(4, "TPE1", utf8("Ártist")),
                frame(4, "TALB", utf8("Album")), frame(4, "TPE2", utf8("Various")),
                frame(4, "TXXX", utf8(std::string("ALBUM ARTIST\0Various", 20))),
                frame(4, "TRCK", utf8("3")), frame(4, "TDRC", utf8("2010-03-04")),
                frame(4, "TCON", utf8("Electronic")),
                frame(4, "TXXX", utf8(std::string("REPLAYGAIN_TRACK_GAIN\0-6.48 dB", 30)))}) +
          mp3 +
          ape({{"Title", "Sóng"},
               {"Artist", "Ártist"},
               {"Album Artist", "Various"},
               {"Genre", "Electronic"}}) +
          id3v1("Song", "Artist", "Album", "2010", "", 3, 52));
  // iTunes wrote 2.2 with the date split in year, day and time, relative volume and a
  // picture of the 2.2 kind.
  add("itunes-v22.mp3",
      id3v2(2, {frame(2, "TT2", latin1("Song")), frame(2, "TP1", latin1("Artist")),
                frame(2, "TAL", latin1("Album")), frame(2, "TRK", latin1("3/11")),
                frame(2, "TYE", latin1("2004")), frame(2, "TDA", latin1("0105")),
                frame(2, "TIM", latin1("1230")), frame(2, "TCO", latin1("(17)")),
                frame(2, "COM", std::string("\0engiTunNORM\0 0000044E 00000061", 31)),
                frame(2, "RVA", std::string("\x03\x10\x01\x00\x01\x00", 6)),
                frame(2, "TEN", latin1("iTunes v4.6")),
                frame(2, "PIC", std::string("\0PNG\x03\0", 6) + png)}) +
          mp3);
  // EasyTag: 2.4 in UTF-8 and an ID3v1 tag.
  add("easytag-v24-id3v1.mp3",
      id3v2(4, {frame(4, "TIT2", utf8("Song")), frame(4, "TPE1", utf8("Artist")),
                frame(4, "TDRC", utf8("1987")), frame(4, "TCON", utf8("Jazz")),
                frame(4, "COMM", std::string("\3eng\0comment", 12))}) +
          mp3 + id3v1("Song", "Artist", "", "1987", "comment", 0, 8));
}

// MP3 files whose bytes stray from the standard: UTF-16 without byte-order marks, a whole
// tag unsynchronised, junk ahead of the frames.
inline void add_odd_mp3(std::vector<std::filesystem::path>& out, const std::filesystem::path& dir,
                        const std::string& mp3, const std::string& png) {
  auto add = [&](const std::string& name, const std::string& bytes) {
    add_shape(out, dir / name, bytes);
  };
  // Old Windows tools: UTF-16 without byte-order marks, a PRIV frame without its
  // terminator.
  add("windows-bomless.mp3",
      id3v2(3, {frame(3, "TIT2", utf16("Wide Title", false)),
                frame(3, "TPE1", utf16("Big Endian", false, true)),
                frame(3, "PRIV", "WM/MediaClassPrimaryID"),
                frame(3, "PRIV", std::string("WM/Provider\0A\0M\0G\0\0\0", 22))}) +
          mp3);
  // A 2.3 tag unsynchronised as a whole.
  add("unsync-v23.mp3", id3v2(3,
                              {frame(3, "TIT2", latin1("Song")),
                               frame(3, "APIC", std::string("\0image/png\0\x03\0", 13) + png)},
                              0x80) +
                            mp3);
  // MPEG frames after junk the content check does not look past.
  add("junk-before.mp3", std::string(3000, 'J') + mp3);
}

// Other containers: ADTS, iTunes' MP4 items, RIFF INFO with an ID3v2 chunk, and ID3v1 behind
// FLAC and WavPack.
inline void add_other_containers(std::vector<std::filesystem::path>& out,
                                 const std::filesystem::path& dir, const std::string& png) {
  namespace fs = std::filesystem;
  auto add = [&](const std::string& name, const std::string& bytes) {
    add_shape(out, dir / name, bytes);
  };
  // ADTS streams: untagged, and with the ID3v1 tag some tools append.
  const fs::path adts = dir / "plain.aac";
  if (run_ok({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=1",
              "-c:a", "aac", "-f", "adts", adts.string()})) {
    out.push_back(adts);
    add("id3v1.aac", read_file(adts) + id3v1("Song", "Artist", "", "", "", 0, 255));
  }
  // iTunes items, among them atoms TagLib reads in a type of its own: "stik" in two bytes,
  // "hdvd" holding 2.
  const fs::path m4a = copy_of(AudioSpec{.format = "m4a", .tags = {}}, dir / "itunes.m4a");
  set_mp4_items(
      m4a,
      {item("\xA9nam", 1, "Song"),
       item("\xA9"
            "ART",
            1, "Artist"),
       item("aART", 1, "Album Artist"), item("trkn", 0, std::string("\0\0\0\x03\0\x0c\0\0", 8)),
       item("disk", 0, std::string("\0\0\0\x01\0\x02", 6)),
       item("\xA9"
            "day",
            1, "2004-05-01T12:00:00Z"),
       item("gnre", 0, std::string("\0\x12", 2)), item("cpil", 21, std::string(1, '\0')),
       item("tmpo", 21, std::string("\0\x78", 2)), item("stik", 21, std::string("\0\x01", 2)),
       item("hdvd", 21, "\x02"), item("\xA9too", 1, "iTunes 12"),
       atom("----", atom("mean", std::string(4, '\0') + "com.apple.iTunes") +
                        atom("name", std::string(4, '\0') + "iTunNORM") +
                        atom("data", be(1, 4) + std::string(4, '\0') + " 0000044E 00000061")),
       item("covr", 14, png)});
  out.push_back(m4a);
  // RIFF INFO as ffmpeg writes it, and an ID3v2 chunk behind it.
  {
    const fs::path wav = copy_of(
        {.format = "wav",
         .tags = {{"title", "Song"}, {"artist", "Artist"}, {"album", "Album"}, {"date", "2001"}}},
        dir / "info-id3.wav");
    std::string bytes = read_file(wav);
    const std::string tag =
        id3v2(3, {frame(3, "TIT2", utf16("Song")), frame(3, "TPE1", utf16("Artist"))});
    bytes += "id3 " + le32(static_cast<std::uint32_t>(tag.size())) + tag;
    bytes.replace(4, 4, le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    write_file(wav, bytes);
    out.push_back(wav);
  }
  // An ID3v1 tag behind FLAC and WavPack (whose APE tag ffmpeg writes).
  for (const char* format : {"flac", "wavpack"}) {
    const fs::path p =
        dir / (std::string("id3v1.") + (format == std::string("flac") ? "flac" : "wv"));
    if (!run_ok({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=1",
                 "-c:a", format, "-metadata", "title=Song", "-metadata", "artist=Artist",
                 p.string()}))
      continue;
    write_file(p, read_file(p) + id3v1("Song", "Artist", "", "", "", 0, 255));
    out.push_back(p);
  }
}

// Files made in the shapes other taggers write, on audio ffmpeg made.
inline std::vector<std::filesystem::path> tagger_shapes(const std::filesystem::path& dir) {
  const std::string mp3 = mp3_audio(dir / "audio.mp3");
  const std::string png = std::string("\x89PNG\r\n\x1a\n\xFF\xE0\xFF\0 not an image", 25);
  std::vector<std::filesystem::path> out;
  add_tagger_id3(out, dir, mp3, png);
  add_odd_mp3(out, dir, mp3, png);
  add_other_containers(out, dir, png);
  return out;
}

// ---- mutagen ----

// A Python that has mutagen (Debian's python3-mutagen), or nothing.
inline std::optional<std::string> mutagen_python() {
  static const std::optional<std::string> found = []() -> std::optional<std::string> {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
      auto out = proc::run({python, "-c", "import mutagen"});
      if (out && out->status.success()) return std::string(python);
    }
    return std::nullopt;
  }();
  return found;
}

// A line of mutagen's reading: the tag, the key, the value ("file" and its kind first).
using MutagenLine = std::array<std::string, 3>;

// What mutagen reads of each file, by path; empty when mutagen is not installed.
inline std::map<std::string, std::vector<MutagenLine>> mutagen_views(
    const std::vector<std::filesystem::path>& files) {
  std::map<std::string, std::vector<MutagenLine>> out;
  const auto python = mutagen_python();
  if (!python || files.empty()) return out;
  std::vector<std::string> argv = {*python,
                                   std::string(CV_TEST_SOURCE_DIR) + "/tests/fixtures/tag_view.py"};
  for (const auto& f : files) argv.push_back(f.string());
  auto run = proc::run(argv);
  if (!run || !run->status.success())
    throw std::runtime_error("tag_view.py failed: " +
                             (run ? run->stderr_text : run.error().chain()));
  std::vector<MutagenLine>* current = nullptr;
  std::size_t start = 0;
  const std::string& text = run->stdout_text;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const auto line = nlohmann::json::parse(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
    if (line[0] == "path") {
      current = &out[line[1].get<std::string>()];
      continue;
    }
    current->push_back(
        {line[0].get<std::string>(), line[1].get<std::string>(), line[2].get<std::string>()});
  }
  return out;
}

}  // namespace cv::test::shapes
