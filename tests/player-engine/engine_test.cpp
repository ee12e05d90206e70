// The engine on the capture backend: states, error texts, and what reaches the output.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cv/player/engine/channel_map.hpp"
#include "cv/player/engine/engine.hpp"
#include "cv/player/engine/null_output.hpp"
#include "cv/player/engine/resampler.hpp"
#include "engine_fixtures.hpp"
#include "fakes/capture_output.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cv::player {
namespace {

// Counted in samples, not frames: 512 stereo frames. It divides evenly by the 1, 2 and 4 device
// channels used below, so a pull never splits a frame.
constexpr std::size_t kChunk = 1024;

// Tests act as the device: a stream hands out samples only when the test pulls, so positions can
// be checked exactly. Members are destroyed in reverse order, which takes the engine and its
// decode thread down before the backend and the folder with the audio files.
class EngineTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running.
  void SetUp() override {
    if (!test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  }
  std::string tone(test::AudioSpec entry, const std::string& stem = "tone") {
    return test::make_audio_file(dir.path(), stem, entry).string();
  }
  // Asked for afresh each time, because every start from Idle builds a new stream and an older
  // pointer would refer to a closed one.
  std::shared_ptr<CaptureStream> stream() const { return backend->last_stream(); }
  void drain() { test::drain_engine(engine, *stream(), kChunk); }
  // The captured samples that came out of the ring (the rest is silence after the end).
  std::vector<float> taken(std::uint16_t channels) const {
    // Position times device rate gives the frames that left the ring; rounding absorbs the error
    // of the division behind the position. This holds only for playback from the start with
    // nothing cleared from the capture, and before stop(), which sets both factors to 0 and would
    // leave an empty result.
    auto all = stream()->captured();
    const auto frames =
        static_cast<std::size_t>(std::llround(engine.position_secs() * engine.device_rate()));
    all.resize(std::min(all.size(), frames * channels));
    return all;
  }

  test::TempDir dir;
  std::shared_ptr<CaptureBackend> backend = std::make_shared<CaptureBackend>();
  Engine engine{backend};
};

TEST_F(EngineTest, StartsEmpty) {
  Engine fresh{backend};
  EXPECT_EQ(fresh.state(), EngineState::Idle);
  EXPECT_FALSE(fresh.loaded());
  EXPECT_EQ(fresh.volume(), 1.0f);
  EXPECT_EQ(fresh.gain(), 1.0f);
  EXPECT_FALSE(fresh.eq_bands());
  EXPECT_EQ(fresh.device_rate(), 0u);
  EXPECT_EQ(fresh.position_secs(), 0.0);
  EXPECT_FALSE(fresh.is_finished());
  // Without a track play() and seek() fail, while pause() has nothing to do and succeeds.
  auto r = fresh.play();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "no track loaded; call open() first");
  EXPECT_TRUE(fresh.pause());
  r = fresh.seek(1.0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "cannot seek while stopped; call play() first");
}

TEST_F(EngineTest, StartFailuresLeaveTheEngineIdle) {
  const auto path = tone({});
  struct Case {
    CaptureFaults faults;
    SampleFormat format;
    std::string error;
  };
  // The rows follow the order of a start: read the device's config, check its sample format, build
  // the stream, start it. Each one fails a step later than the one before, so more has to be
  // undone to get back to Idle.
  const Case cases[] = {
      {{.config = "no card"}, SampleFormat::F32, "failed to get default output config: no card"},
      {{}, SampleFormat::I16, "default output device does not support f32 samples (got I16)"},
      {{}, SampleFormat::DsdU32, "default output device does not support f32 samples (got DsdU32)"},
      {{.build = "device busy"}, SampleFormat::F32, "failed to build output stream: device busy"},
      {{.play = "device gone"}, SampleFormat::F32, "failed to start output stream: device gone"},
  };
  for (const auto& c : cases) {
    backend->set_faults(c.faults);
    backend->set_config({48000, 2, c.format});
    ASSERT_TRUE(engine.open(path));
    auto r = engine.play();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().outermost(), c.error);
    EXPECT_EQ(engine.state(), EngineState::Idle);
    EXPECT_EQ(engine.position_secs(), 0.0);
    // A failed start keeps the track loaded, so play() can be tried again without another open().
    EXPECT_EQ(engine.loaded()->path, path);
  }
}

TEST_F(EngineTest, OpenAndDecoderSetUpFailures) {
  const auto path = tone({});
  ASSERT_TRUE(engine.open(path));
  const auto missing = (dir / "missing.flac").string();
  auto r = engine.open(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), fmt::format("failed to open '{}'", missing));
  EXPECT_EQ(engine.loaded()->path, path);  // a failed open keeps what was loaded

  // The file goes between open and play: the start uses the probe open made, so it plays.
  std::filesystem::remove(path);
  // On Linux a removed file stays readable through a handle that is already open.
  ASSERT_TRUE(engine.play());
  drain();
  EXPECT_TRUE(engine.is_finished());
  EXPECT_NEAR(engine.position_secs(), 1.0, 0.05);  // the whole second
  // A later start opens the file again.
  engine.stop();
  // The first start used up the probe, so this one has to go back to the path, which no longer
  // exists.
  r = engine.play();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to set up decoder");
  EXPECT_EQ(r.error().chain(),
            fmt::format("failed to set up decoder: failed to open '{}': No such file or directory",
                        path));
  EXPECT_EQ(engine.state(), EngineState::Idle);
}

TEST_F(EngineTest, ResamplesEveryPacketAndLosesNothingOnTheWay) {
  const auto path = tone({.format = "flac", .seconds = 1.0, .sample_rate = 44100, .channels = 2});
  const auto ref = test::decode_reference(path);
  std::vector<float> expected;
  std::size_t offset = 0;
  for (std::size_t frames : ref.packet_frames) {
    const std::span<const float> packet(ref.samples.data() + offset, frames * 2);
    // Adding 44,099 before the whole-number division rounds up: a packet of 4,608 frames gives
    // 221,184,000 / 44,100 = 5015.5, so 5016 frames.
    const auto out = resample_linear(packet, 44100, 48000, 2);
    // ceil(48,000 x F / 44,100) frames per packet.
    ASSERT_EQ(out.size() / 2, (48000 * frames + 44099) / 44100);
    expected.insert(expected.end(), out.begin(), out.end());
    offset += frames * 2;
  }

  ASSERT_TRUE(engine.open(path));
  ASSERT_TRUE(engine.play());
  EXPECT_EQ(engine.device_rate(), 48000u);
  drain();
  EXPECT_TRUE(engine.is_finished());
  EXPECT_EQ(engine.state(), EngineState::Playing);  // a played-out track stays Playing
  // The clock counts frames taken from the ring, so silence in the last, partly filled chunk is
  // left out.
  EXPECT_DOUBLE_EQ(engine.position_secs(), static_cast<double>(expected.size() / 2) / 48000.0);
  const auto got = taken(2);
  // The size is checked first, so a lost or doubled packet shows up as a count before the samples
  // are compared.
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got[0], ref.samples[0]);
  EXPECT_EQ(got[1], ref.samples[1]);
}

TEST_F(EngineTest, MapsChannelsToTheDevice) {
  struct Case {
    int source;
    std::uint16_t device;
  };
  for (const Case c : {Case{1, 2}, Case{2, 1}, Case{6, 2}, Case{2, 4}}) {
    const auto path = tone({.format = "flac", .seconds = 0.5, .channels = c.source},
                           fmt::format("layout-{}", c.source));
    const auto ref = test::decode_reference(path);
    ASSERT_EQ(ref.channels, c.source);
    // The expectation below has no resampling step, so the device is set to the files' own rate.
    backend->set_config({44100, c.device, SampleFormat::F32});
    ASSERT_TRUE(engine.open(path));
    ASSERT_TRUE(engine.play());
    drain();
    const auto got = taken(c.device);
    // Mapping works frame by frame, so mapping the whole track at once gives the same samples as
    // the engine's packet-by-packet way.
    EXPECT_EQ(got, map_channels(ref.samples, ref.channels, c.device))
        << c.source << "->" << c.device;
    if (c.source == 1) {
      for (std::size_t i = 0; i < got.size(); i += 2) ASSERT_EQ(got[i], got[i + 1]);
    }
    engine.stop();
  }
}

TEST_F(EngineTest, GainAndVolumeScaleTheSamples) {
  const auto path = tone({.format = "flac", .seconds = 0.5});
  const auto ref = test::decode_reference(path);
  backend->set_config({44100, 2, SampleFormat::F32});
  struct Case {
    // The factor is what gain and volume together should do to a sample. It is 1 for a gain of
    // 1.00005, which is close enough to unity to be skipped.
    float gain, volume, factor;
  };
  for (const Case c :
       {Case{0.5f, 1.0f, 0.5f}, Case{1.00005f, 1.0f, 1.0f}, Case{1.0f, 0.5f, 0.5f}}) {
    // Set before play(), so the first packet is already decoded with these values.
    engine.set_gain(c.gain);
    engine.set_volume(c.volume);
    ASSERT_TRUE(engine.open(path));
    ASSERT_TRUE(engine.play());
    drain();
    const auto got = taken(2);
    ASSERT_EQ(got.size(), ref.samples.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], ref.samples[i] * c.factor) << "gain " << c.gain << " volume " << c.volume;
    engine.stop();
  }
  // Volume is held between 0 and 1: 3 becomes 1 and -1 becomes 0.
  engine.set_volume(3.0f);
  EXPECT_EQ(engine.volume(), 1.0f);
  engine.set_volume(-1.0f);
  EXPECT_EQ(engine.volume(), 0.0f);
  engine.set_volume(std::nanf(""));  // would turn every sample into NaN
  EXPECT_EQ(engine.volume(), 0.0f);
}

TEST_F(EngineTest, EqualizerLiftsTheOneKilohertzBand) {
  const auto tone_1k =
      tone({.format = "flac", .seconds = 1.0, .sample_rate = 48000, .frequency = 1000}, "k1");
  const auto tone_60 =
      tone({.format = "flac", .seconds = 1.0, .sample_rate = 48000, .frequency = 60}, "hz60");
  backend->set_config({48000, 2, SampleFormat::F32});
  // The third of the five bands is centred on 1 kHz. The 1 kHz tone should rise by the full 6 dB,
  // about twice the level, while the 60 Hz tone far below it stays within 0.3 dB.
  engine.set_eq(std::vector<float>{0, 0, 6, 0, 0});
  struct Case {
    std::string path;
    double db, tolerance;
  };
  for (const auto& c : {Case{tone_1k, 6.0, 0.2}, Case{tone_60, 0.0, 0.3}}) {
    const auto ref = test::decode_reference(c.path);
    ASSERT_TRUE(engine.open(c.path));
    ASSERT_TRUE(engine.play());
    drain();
    const auto got = taken(2);
    // This has to hold before the levels are taken, since the reference is read over the captured
    // length.
    ASSERT_EQ(got.size(), ref.samples.size());
    const std::size_t skip = 48000;  // a quarter second of settling, both channels
    const double gain_db = 20 * std::log10(test::rms(got.data() + skip, got.size() - skip) /
                                           test::rms(ref.samples.data() + skip, got.size() - skip));
    EXPECT_NEAR(gain_db, c.db, c.tolerance) << c.path;
    engine.stop();
  }
}

TEST_F(EngineTest, PauseResumeAndStop) {
  const auto path = tone({.format = "flac", .seconds = 2.0});
  ASSERT_TRUE(engine.open(path));
  ASSERT_TRUE(engine.play());
  ASSERT_TRUE(engine.play());  // playing already: nothing happens
  EXPECT_EQ(backend->streams_built(), 1);
  auto s = stream();
  EXPECT_TRUE(s->playing());
  // Ten pulls of 960 samples are 9600 samples or 4800 stereo frames, which is 0.1 s at 48,000 Hz.
  test::pull_samples(engine, *s, 9600, 960);
  const double at = engine.position_secs();
  EXPECT_DOUBLE_EQ(at, 0.1);

  ASSERT_TRUE(engine.pause());
  EXPECT_EQ(engine.state(), EngineState::Paused);
  ASSERT_TRUE(engine.pause());
  EXPECT_FALSE(s->pull(960));  // a paused device asks for nothing
  EXPECT_EQ(engine.position_secs(), at);

  ASSERT_TRUE(engine.play());
  EXPECT_EQ(engine.state(), EngineState::Playing);
  EXPECT_EQ(backend->streams_built(), 1);  // same stream, ring, clock and thread
  test::pull_samples(engine, *s, 9600, 960);
  // The clock goes on from 0.1 instead of starting again, and the time spent paused adds nothing.
  EXPECT_DOUBLE_EQ(engine.position_secs(), 0.2);

  engine.stop();
  EXPECT_EQ(engine.state(), EngineState::Idle);
  // The pointer taken earlier keeps the stopped stream reachable after the engine has let go of
  // it.
  EXPECT_TRUE(s->closed());
  EXPECT_EQ(engine.position_secs(), 0.0);
  EXPECT_EQ(engine.device_rate(), 0u);
  EXPECT_FALSE(engine.ring());
  EXPECT_FALSE(engine.is_finished());
  // stop() clears the stream, ring and clock but not the loaded track, which is what lets the next
  // play() work.
  EXPECT_EQ(engine.loaded()->path, path);

  // Play after stop starts the same track again from its beginning.
  const auto ref = test::decode_reference(path);
  // The device now runs at the file's rate, so the capture can be compared with the reference
  // directly, without resampling.
  backend->set_config({44100, 2, SampleFormat::F32});
  ASSERT_TRUE(engine.play());
  EXPECT_EQ(backend->streams_built(), 2);
  EXPECT_EQ(engine.position_secs(), 0.0);
  // 8820 samples in chunks of 882 are exactly ten pulls, hence the exact size checked below.
  test::pull_samples(engine, *stream(), 4410 * 2, 882);
  const auto got = stream()->captured();
  ASSERT_EQ(got.size(), 8820u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.samples.begin()));
}

TEST_F(EngineTest, PauseAndResumeFailuresKeepTheState) {
  ASSERT_TRUE(engine.open(tone({})));
  ASSERT_TRUE(engine.play());
  backend->set_faults({.pause = "cannot pause"});
  auto r = engine.pause();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to pause output stream: cannot pause");
  EXPECT_EQ(engine.state(), EngineState::Playing);
  // The new set replaces the old one, so pausing works again while starting the stream now fails.
  backend->set_faults({.play = "cannot resume"});
  ASSERT_TRUE(engine.pause());
  r = engine.play();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "failed to resume output stream: cannot resume");
  // A failed resume leaves the engine Paused, just as a failed pause left it Playing: the state
  // changes only after the stream has done its part.
  EXPECT_EQ(engine.state(), EngineState::Paused);
  engine.stop();  // a failing pause inside stop is ignored
  EXPECT_EQ(engine.state(), EngineState::Idle);
}

TEST_F(EngineTest, SeekClampsAndRestartsTheClockWhereTheDecoderLanded) {
  const auto path = tone({.format = "flac", .seconds = 4.0});
  backend->set_config({44100, 2, SampleFormat::F32});
  ASSERT_TRUE(engine.open(path));
  // The seeks below rely on this length, because it is the upper limit a target is clamped to.
  ASSERT_EQ(*engine.loaded()->duration, 4.0);
  ASSERT_TRUE(engine.play());

  ASSERT_TRUE(engine.seek(1.5));
  EXPECT_DOUBLE_EQ(engine.position_secs(), 1.5);
  test::pull_samples(engine, *stream(), 4410 * 2, 882);
  // The clock restarts at the landing point and counts on from there: 1.5 s plus 4410 frames at
  // 44,100 Hz is 1.6 s.
  EXPECT_DOUBLE_EQ(engine.position_secs(), 1.6);

  ASSERT_TRUE(engine.seek(-5));
  EXPECT_EQ(engine.position_secs(), 0.0);

  // This target lies inside the track but is refused with an error. The engine stays usable, as
  // the pause and the next seek show.
  auto r = engine.seek(2.9999999999);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "seek time out of range");

  // A paused engine stays paused.
  ASSERT_TRUE(engine.pause());
  ASSERT_TRUE(engine.seek(3.25));
  EXPECT_EQ(engine.state(), EngineState::Paused);
  EXPECT_DOUBLE_EQ(engine.position_secs(), 3.25);
  ASSERT_TRUE(engine.play());

  // Clamped to the end of the track, so nothing is left to play: draining finishes it and the
  // position stays at 4.
  ASSERT_TRUE(engine.seek(1e9));
  EXPECT_DOUBLE_EQ(engine.position_secs(), 4.0);
  drain();
  EXPECT_TRUE(engine.is_finished());
  EXPECT_DOUBLE_EQ(engine.position_secs(), 4.0);
}

// The thread stays after the end of the track, so a seek back into it plays again.
TEST_F(EngineTest, SeekAfterTheTrackHasPlayedOut) {
  ASSERT_TRUE(engine.open(tone({.seconds = 0.2})));
  ASSERT_TRUE(engine.play());
  drain();
  ASSERT_TRUE(engine.is_finished());
  auto r = engine.seek(0.05);
  ASSERT_TRUE(r) << r.error().chain();
  // The seek has to take back the finished mark, or the drain below would return at once without
  // pulling anything.
  EXPECT_FALSE(engine.is_finished());
  // The first run's sound is thrown away; otherwise it alone could satisfy the level check below.
  stream()->clear_captured();
  drain();
  EXPECT_TRUE(engine.is_finished());
  EXPECT_GT(test::rms(stream()->captured().data(), stream()->captured().size()), 0.05);
  engine.stop();
  EXPECT_EQ(engine.state(), EngineState::Idle);
}

// A file cut short of the length its header gives (an unfinished download): a seek past where
// its audio really ends ends the track, and the thread is there for the next seek.
TEST_F(EngineTest, SeekPastTheRealEndOfATruncatedFile) {
  struct Case {
    const char* format;
    const char* ext;
  } cases[] = {{"flac", "flac"}, {"mp3", "mp3"}, {"wav", "wav"}};
  backend->set_config({44100, 2, SampleFormat::F32});
  for (const auto& c : cases) {
    const auto whole =
        tone({.format = c.format, .seconds = 10.0}, std::string("whole-") + c.format);
    const std::string bytes = test::read_file(whole);
    const auto cut = dir.path() / (std::string("cut.") + c.ext);
    // Three tenths of the bytes hold roughly the first 3 of 10 seconds, while the header still
    // promises all 10. That puts 8 and 5 past the real end and 1 well inside it.
    test::write_file(cut, bytes.substr(0, bytes.size() * 3 / 10));
    ASSERT_TRUE(engine.open(cut.string())) << c.format;
    ASSERT_TRUE(engine.play()) << c.format;

    // Two seeks in a row, because the second works only if the decode thread survived running out
    // of data on the first.
    for (double past : {8.0, 5.0}) {
      auto r = engine.seek(past);
      ASSERT_TRUE(r) << c.format << " " << past << ": " << r.error().chain();
      drain();
      EXPECT_TRUE(engine.is_finished()) << c.format;
    }
    // Back to where the audio is: it plays from there.
    auto back = engine.seek(1.0);
    ASSERT_TRUE(back) << c.format << ": " << back.error().chain();
    EXPECT_NEAR(engine.position_secs(), 1.0, 0.05) << c.format;
    stream()->clear_captured();
    // 44,100 samples are 22,050 stereo frames or half a second, which takes the position from
    // about 1.0 to 1.5. The limit of 1.4 leaves room for a landing point slightly off the target.
    test::pull_samples(engine, *stream(), 44100, 882);
    EXPECT_GT(engine.position_secs(), 1.4) << c.format;
    // The position alone would not show that real audio arrived, so the level is checked as well.
    EXPECT_GT(test::rms(stream()->captured().data(), stream()->captured().size()), 0.05)
        << c.format;
    drain();
    EXPECT_TRUE(engine.is_finished()) << c.format;
    engine.stop();
  }
}

TEST_F(EngineTest, StopWakesAThreadWaitingOnAFullRing) {
  // Nothing is pulled in this test, so the decode thread fills the ring and then has to wait for
  // room.
  ASSERT_TRUE(engine.open(tone({.seconds = 3.0})));
  ASSERT_TRUE(engine.play());
  ASSERT_TRUE(
      cv::test::eventually([&] { return engine.ring()->size() >= engine.ring()->capacity(); }));
  ASSERT_TRUE(engine.pause());
  // stop() has to wake the waiting thread before it can join it. If the wake-up were lost, the
  // test would hang here rather than fail.
  engine.stop();
  EXPECT_EQ(engine.state(), EngineState::Idle);
}

TEST_F(EngineTest, StreamErrorsGoToStandardError) {
  ASSERT_TRUE(engine.open(tone({})));
  ASSERT_TRUE(engine.play());
  ::testing::internal::CaptureStderr();
  stream()->raise_error("buffer underrun");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio stream error: buffer underrun\n");
  // A stream error is only reported; it neither stops playback nor changes the state.
  EXPECT_EQ(engine.state(), EngineState::Playing);
}

TEST_F(EngineTest, GainAndEqualiserChangesReachARunningThread) {
  const auto path = tone({.format = "flac", .seconds = 3.0});
  backend->set_config({44100, 2, SampleFormat::F32});
  ASSERT_TRUE(engine.open(path));
  ASSERT_TRUE(engine.play());
  // Set after play(), so the decode thread is already running and has to pick up the new values
  // between packets.
  engine.set_gain(0.0f);
  engine.set_eq(std::vector<float>{0, 0, 3, 0, 0});
  EXPECT_EQ(engine.gain(), 0.0f);
  EXPECT_EQ(*engine.eq_bands(), (std::vector<float>{0, 0, 3, 0, 0}));
  // The ring was filled before the change; after a seek every packet is decoded at gain 0.
  ASSERT_TRUE(engine.seek(1.0));
  // The seek emptied the ring, so these samples were all decoded after the change. Pulling only
  // when a chunk is ready keeps gaps in the ring from passing as the silence looked for here.
  test::pull_samples(engine, *stream(), 44100, 882);
  const auto got = stream()->captured();
  ASSERT_FALSE(got.empty());
  // Zero gain silences the output whatever the equaliser does, and a negative zero still compares
  // equal to 0.
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](float s) { return s == 0.0f; }));
}

// Names of this process's threads as the system shows them.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST_F(EngineTest, DecodesOnAThreadOfItsOwnName) {
  ASSERT_TRUE(engine.open(tone({.seconds = 3.0})));
  ASSERT_TRUE(engine.play());
  // The thread names itself before it decodes anything.
  ASSERT_TRUE(cv::test::eventually([&] { return engine.ring()->size() > 0; }));
  // Linux keeps the first 15 bytes of a thread's name.
  const auto names = thread_names();
  // The full name has 16 characters, so the system shows it as "cv-player-decod".
  EXPECT_NE(std::find(names.begin(), names.end(), std::string("cv-player-decode").substr(0, 15)),
            names.end());
  engine.stop();
}

// Tells, for the stream it wraps, whether a callback ran in the test's paused phase and
// whether one has run since the test resumed; the stream calls back on one thread.
class PhasedBackend : public OutputBackend {
 public:
  // The order matters: the wrapper compares phases with <= and >=, so they must rise in the order
  // the test goes through them.
  enum Phase : int { kPlaying, kPaused, kResumed };

  explicit PhasedBackend(std::shared_ptr<OutputBackend> inner) : inner_(std::move(inner)) {}
  Result<StreamConfig> default_output_config() override { return inner_->default_output_config(); }
  Result<std::unique_ptr<OutputStream>> build_stream(const StreamConfig& config, DataCallback data,
                                                     ErrorCallback error) override {
    // The callback keeps a pointer to this backend, so the backend has to outlive the streams it
    // builds.
    return inner_->build_stream(
        config,
        [this, data = std::move(data)](std::span<float> out) {
          // The phase is read before and after the inner callback so that one overlapping the
          // pause is caught, not only one that starts in it.
          const int began = phase.load();
          data(out);
          const int ended = phase.load();
          // Counts a callback that began before the resume and ended after the pause: playing to
          // paused, paused to paused, or paused to resumed. One that both began and ended while
          // playing is not counted.
          if (began <= kPaused && ended >= kPaused) ++while_paused;
          if (began == kResumed) ++since_resumed;
        },
        std::move(error));
  }

  // Atomic because the test thread sets the phase while the stream's own thread reads it and
  // raises the counters.
  std::atomic<int> phase{kPlaying};
  std::atomic<int> while_paused{0};
  std::atomic<int> since_resumed{0};

 private:
  std::shared_ptr<OutputBackend> inner_;
};

TEST_F(EngineTest, PacedNullBackendPlaysWithoutADevice) {
  auto phased = std::make_shared<PhasedBackend>(
      std::make_shared<PacedNullBackend>(StreamConfig{48000, 2, SampleFormat::F32}, 480));
  Engine paced{phased};
  ASSERT_TRUE(paced.open(tone({.seconds = 0.3})));
  ASSERT_TRUE(paced.play());
  ASSERT_TRUE(cv::test::eventually([&] { return paced.position_secs() > 0.0; }));
  ASSERT_TRUE(paced.pause());
  // Set only after pause() has returned, so callbacks that finish during the call are allowed; one
  // still running now counts against it.
  phased->phase = PhasedBackend::kPaused;
  const double held = paced.position_secs();
  EXPECT_EQ(paced.position_secs(), held);  // held until play()
  // Set before play(), or the first callback after the resume could still see the paused phase and
  // be counted wrongly.
  phased->phase = PhasedBackend::kResumed;
  ASSERT_TRUE(paced.play());
  // The first callback after play() comes after every earlier one has returned: none ran
  // once pause() had returned.
  ASSERT_TRUE(cv::test::eventually([&] { return phased->since_resumed.load() > 0; }));
  EXPECT_EQ(phased->while_paused.load(), 0);
  ASSERT_TRUE(cv::test::eventually([&] { return paced.is_finished(); }));
  // The whole track went out: 0.3 s resampled to 48 kHz, packet by packet.
  EXPECT_NEAR(paced.position_secs(), 0.3, 0.01);
  paced.stop();
}

}  // namespace
}  // namespace cv::player
