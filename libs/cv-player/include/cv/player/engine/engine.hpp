#pragma once
// One track at a time from a music file to the output: a decode thread fills the sample ring,
// the output thread drains it through output_callback. Operations return at once, except stop()
// (waits for the decode thread) and seek() (waits for its answer). Not locked: the controller
// calls it under its own lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/player/engine/decode_command.hpp"
#include "cv/player/engine/output.hpp"
#include "cv/player/engine/output_callback.hpp"
#include "cv/player/engine/playback_clock.hpp"
#include "cv/player/engine/sample_ring.hpp"

namespace cv::ffmpeg {
struct OpenedMedia;
}

namespace cv::player {

enum class EngineState : std::uint8_t { Idle = 0, Playing = 1, Paused = 2 };

struct LoadedTrack {
  std::string path;
  std::optional<double> duration;  // seconds, when the file tells
};

class Engine {
 public:
  // On ALSA's default device.
  Engine();
  explicit Engine(std::shared_ptr<OutputBackend> backend);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Probes the file; play() then starts from this probe's reader instead of opening it again.
  Status open(const std::string& path);
  // The same with a probe made beforehand (away from the player lock); its failure is passed on
  // as open's would be.
  Status open(const std::string& path, Result<ffmpeg::OpenedMedia> probed);
  Status play();
  Status pause();
  void stop();
  Status seek(double target_secs);
  void set_gain(float gain);
  void set_eq(std::optional<std::vector<float>> bands);
  void set_volume(float volume);
  double position_secs() const;
  bool is_finished() const;

  EngineState state() const { return state_; }
  const std::optional<LoadedTrack>& loaded() const { return loaded_; }
  float volume() const { return volume_->value.load(); }
  float gain() const { return gain_; }
  const std::optional<std::vector<float>>& eq_bands() const { return eq_bands_; }
  std::uint32_t device_rate() const { return device_rate_; }
  // The ring of the current start, for diagnostics and tests; null while idle.
  std::shared_ptr<const SampleRing> ring() const { return ring_; }

 private:
  std::shared_ptr<OutputBackend> backend_;
  std::optional<LoadedTrack> loaded_;
  // The loaded track's probe, until play() takes its reader.
  std::unique_ptr<ffmpeg::OpenedMedia> probed_;
  EngineState state_ = EngineState::Idle;
  std::shared_ptr<VolumeCell> volume_ = std::make_shared<VolumeCell>();
  float gain_ = 1.0f;
  std::optional<std::vector<float>> eq_bands_;
  std::unique_ptr<OutputStream> stream_;
  std::optional<Sender<DecodeCommand>> commands_;
  std::thread decode_thread_;
  std::shared_ptr<SampleRing> ring_;
  std::shared_ptr<PlaybackClock> clock_;
  std::uint32_t device_rate_ = 0;
};

}  // namespace cv::player
