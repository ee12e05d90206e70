// Which files the scan takes in as tracks: what plays, whatever its formats' readers make of
// it, and never what holds no audio.

#include <gtest/gtest.h>

#include "scan_fixture.hpp"
#include "tag_shapes.hpp"

namespace cv::core::library {
namespace {

using namespace corvane::wire;

using cv::test::AudioSpec;
using cv::test::copy_of;
namespace fs = std::filesystem;
namespace sh = cv::test::shapes;

namespace odd {

using Chunks = std::vector<std::pair<std::string, std::string>>;

Chunks riff_chunks(const std::string& wav) {
  Chunks out;
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    std::size_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(wav[at + 4 + i]);
    out.emplace_back(wav.substr(at, 4), wav.substr(at + 8, n));
    at += 8 + n + (n & 1);
  }
  return out;
}

std::string riff(const Chunks& chunks) {
  std::string body = "WAVE";
  for (const auto& [id, data] : chunks)
    body += id + sh::le32(static_cast<std::uint32_t>(data.size())) + data +
            (data.size() & 1 ? std::string(1, '\0') : "");
  return "RIFF" + sh::le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The chunks with one more after the first (fmt ).
std::string with_chunk_after_format(const std::string& wav, const std::string& id) {
  Chunks c = riff_chunks(wav);
  c.insert(c.begin() + 1, {id, ""});
  return riff(c);
}

// The FLAC stream's metadata blocks without a single frame.
std::string flac_metadata_only(const std::string& flac) {
  std::size_t at = 4;
  while (at + 4 <= flac.size()) {
    const auto h = static_cast<unsigned char>(flac[at]);
    const std::size_t n = static_cast<std::size_t>(static_cast<unsigned char>(flac[at + 1])) << 16 |
                          static_cast<std::size_t>(static_cast<unsigned char>(flac[at + 2])) << 8 |
                          static_cast<unsigned char>(flac[at + 3]);
    at += 4 + n;
    if (h & 0x80) break;
  }
  return flac.substr(0, at);
}

}  // namespace odd

// Files that play though a reader of their format stops short (codecs in MP4, RF64, chunks
// and tags that end the walk, junk ahead of the frames), and files whose headers promise audio
// they do not hold, put in `music`; made from ffmpeg's files in `made`.
void put_odd_files(const fs::path& made, const fs::path& music) {
  auto encode = [&](const std::string& name, std::vector<std::string> codec) {
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=duration=2:sample_rate=44100",
                                     "-ac",
                                     "2",
                                     "-metadata",
                                     "title=Made " + name,
                                     "-metadata",
                                     "artist=Maker"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back((made / name).string());
    fs::create_directories(made);
    auto out = cv::proc::run(argv);
    EXPECT_TRUE(out && out->status.success()) << name << ": " << (out ? out->stdout_text : "");
    return cv::test::read_file(made / name);
  };
  auto put = [&](const std::string& name, const std::string& bytes) {
    cv::test::write_file(music / name, bytes);
  };
  for (const auto& [name, codec] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"flac.m4a", {"-c:a", "flac", "-strict", "-2", "-f", "mp4"}},
           {"opus.m4a", {"-c:a", "libopus", "-f", "mp4"}},
           {"ac3.m4a", {"-c:a", "ac3", "-f", "mp4"}},
           {"eac3.m4a", {"-c:a", "eac3", "-f", "mp4"}},
           {"rf64.wav", {"-rf64", "always"}}})
    put(name, encode(name, codec));
  const std::string wav = encode("plain.wav", {});
  put("zero-size-chunk.wav", odd::with_chunk_after_format(wav, std::string(4, '\0')));
  put("empty-id3-chunk.wav", odd::with_chunk_after_format(wav, "id3 "));
  // An MP3 whose own tag carries a cover, so its frames lie well past the first look.
  const std::string mp3 =
      cv::test::read_file(copy_of(AudioSpec{.format = "mp3",
                                            .seconds = 2.0,
                                            .tags = {{"title", "Inner"}, {"album", "Kept"}},
                                            .with_cover = true},
                                  made / "covered.mp3"));
  const std::size_t tag_end = cv::test::leading_id3v2(mp3).size();
  put("two-tags.mp3", sh::latin1_id3v23({{"TIT2", "Outer"}, {"TPE1", "Front Tag"}}) + mp3);
  std::string junk;
  for (int i = 0; i < 1500; ++i) junk += "JUNK";
  put("junk.mp3", mp3.substr(0, tag_end) + junk + mp3.substr(tag_end));
  // Headers that promise audio, and none.
  odd::Chunks no_data = odd::riff_chunks(wav);
  for (auto& [id, data] : no_data)
    if (id == "data") data.clear();
  put("header-only.wav", odd::riff(no_data));
  const std::string flac = cv::test::read_file(
      copy_of(AudioSpec{.format = "flac", .tags = {{"title", "F"}}}, made / "f.flac"));
  put("header-only.flac", odd::flac_metadata_only(flac));
  put("tag-only.mp3", mp3.substr(0, tag_end));
  const std::string m4a = encode("faststart.m4a", {"-c:a", "aac", "-movflags", "+faststart"});
  put("no-media-data.m4a", m4a.substr(0, m4a.find("mdat") + 4));
}

// What plays is taken in, with the tags that can be read, whatever the tag reader makes of it;
// what holds no audio is refused like any broken file.
TEST_F(ScanTest, PlayableFilesAreTakenInAndFilesWithoutAudioAreNot) {
  put_odd_files(dir / "made", music());

  LogLines log;
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{9, 0, 0, 0, 4, 13}));

  struct Case {
    const char* name;
    const char* format;
    const char* title;
    std::uint32_t rate;
  } taken[] = {{"flac.m4a", "M4A", "Made flac.m4a", 44100},
               {"opus.m4a", "M4A", "Made opus.m4a", 48000},
               {"ac3.m4a", "M4A", "Made ac3.m4a", 44100},
               {"eac3.m4a", "M4A", "Made eac3.m4a", 44100},
               {"rf64.wav", "WAV", "Made rf64.wav", 44100},
               {"zero-size-chunk.wav", "WAV", "Made plain.wav", 44100},
               {"empty-id3-chunk.wav", "WAV", "Made plain.wav", 44100},
               {"two-tags.mp3", "MP3", "Outer", 44100},
               {"junk.mp3", "MP3", "Inner", 44100}};
  for (const auto& c : taken) {
    auto row = db::track_by_path(db(), (music() / c.name).string());
    ASSERT_TRUE(row && *row) << c.name;
    const db::Track& t = **row;
    EXPECT_EQ(t.format, c.format) << c.name;
    EXPECT_EQ(t.title, c.title) << c.name;
    EXPECT_EQ(t.sample_rate, c.rate) << c.name;
    EXPECT_EQ(t.channels, 2) << c.name;
    EXPECT_NEAR(static_cast<double>(t.duration_ms), 2000.0, 120.0) << c.name;
    const std::string name = c.name;
    // Tags read where the reader stopped short, or from what playback reads.
    if (name.ends_with(".m4a") || name.starts_with("rf64") || name.find("chunk") != name.npos) {
      EXPECT_EQ(t.artist, "Maker") << c.name;
    }
    // And the player plays it.
    auto plays = ffmpeg::probe_playable((music() / c.name).string());
    EXPECT_TRUE(plays) << c.name << ": " << plays.error().chain();
  }
  EXPECT_EQ((*db::track_by_path(db(), (music() / "two-tags.mp3").string()))->artist, "Front Tag");
  EXPECT_EQ((*db::track_by_path(db(), (music() / "junk.mp3").string()))->album, "Kept");
  for (const char* name :
       {"header-only.wav", "header-only.flac", "tag-only.mp3", "no-media-data.m4a"}) {
    EXPECT_FALSE(*db::track_by_path(db(), (music() / name).string())) << name;
    EXPECT_EQ(log.count("WARN", "scan failed for file path=" + (music() / name).string()), 1u)
        << name;
  }
}

// Real files as taggers left them: the ones whose audio was cut away are refused, the others
// come in with their tags.
TEST_F(ScanTest, RealFilesWithoutAudioAreRefusedAndTheRestComeIn) {
  const fs::path corpus = fs::path(CV_TEST_SOURCE_DIR) / "tests/fixtures/corpus/mutagen";
  for (const char* name : {"52-overwritten-metadata.flac", "bad-POPM-frame.mp3",
                           "variable-block.flac", "silence-44-s.mp3"}) {
    fs::create_directories(music());
    fs::copy_file(corpus / name, music() / name);
    fs::permissions(music() / name, fs::perms::owner_write, fs::perm_options::add);
  }
  LogLines log;
  EXPECT_EQ(scan_ok({music()}), (ScanSummary{2, 0, 0, 0, 2, 4}));
  auto flac = db::track_by_path(db(), (music() / "variable-block.flac").string());
  ASSERT_TRUE(flac && *flac);
  EXPECT_EQ((*flac)->title, "DIVE FOR YOU");
  EXPECT_EQ((*flac)->artist, "Boom Boom Satellites");
  auto mp3 = db::track_by_path(db(), (music() / "silence-44-s.mp3").string());
  ASSERT_TRUE(mp3 && *mp3);
  EXPECT_EQ((*mp3)->title, "Silence");
  for (const char* name : {"52-overwritten-metadata.flac", "bad-POPM-frame.mp3"})
    EXPECT_EQ(log.count("WARN", "scan failed for file path=" + (music() / name).string()), 1u)
        << name;
}

// Files the scan cannot take are errors every time, and never rows that come and go.
TEST_F(ScanTest, FilesThatCannotBeTracksAreErrorsScanAfterScan) {
  copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / "good.mp3");
  // Real audio, but its row would hold a path with U+FFFD in place of the byte.
  copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / "sub" / "bad\xff name.mp3");
  cv::test::write_file(music() / "empty.wav", "");
  std::mt19937 random(3);
  std::string noise(8192, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  cv::test::write_file(music() / "noise.wav", noise);
  for (int round = 0; round < 2; ++round) {
    LogLines log;
    auto s = scan_ok({music()});
    EXPECT_EQ(s, (ScanSummary{round == 0 ? 1u : 0u, 0, round == 0 ? 0u : 1u, 0, 3, 4}))
        << "round " << round;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 1) << "round " << round;
    // The file itself is named, its byte shown as U+FFFD.
    EXPECT_EQ(log.count("WARN", "path=" + (music() / "sub").string() +
                                    "/bad\xef\xbf\xbd name.mp3 error=the file's name is not "
                                    "valid UTF-8"),
              1u);
  }
}

}  // namespace
}  // namespace cv::core::library
