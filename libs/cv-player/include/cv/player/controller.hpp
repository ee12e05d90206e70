#pragma once
// The one object through which the program plays: the queue, the engine, the settings that shape
// a track as it starts, the announced flags, and the sending end of the player-event channel.
// Not locked: it lives behind the player lock, and its operations take no other lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/ffmpeg/decoder.hpp"
#include "cv/player/engine/engine.hpp"
#include "cv/player/player_event.hpp"
#include "cv/player/queue.hpp"

namespace cv::player {

inline constexpr double kPreampMinDb = -12.0;
inline constexpr double kPreampMaxDb = 12.0;

// The pre-amplification clamped to -12..+12 dB (NaN counts as 0).
double clamp_preamp_db(double db);
// Exactly five bands: a shorter list is padded with zeros, a longer one cut.
std::vector<float> five_eq_bands(std::vector<float> bands);
// Whether settings bands ask for an equaliser at start-up: some |gain| >= 0.01 dB.
bool eq_bands_worth_applying(const std::vector<float>& bands);
// The linear gain for an entry: 1.0 with ReplayGain off, else 10^((gain + preamp) / 20) with
// the track gain, else the album gain, else 0 dB.
float replaygain_factor(const QueueItem& item, bool enabled, double preamp_db);

// A file probed before the player lock was taken, so the lock is not held while it is read.
struct ProbedTrack {
  std::string path;
  Result<ffmpeg::OpenedMedia> media;
};
ProbedTrack probe_track(std::string path);

class Controller {
 public:
  Controller(PlayerEventSender events, std::unique_ptr<Engine> engine);
  Controller(Controller&&) noexcept = default;
  Controller& operator=(Controller&&) noexcept = default;

  Queue& queue() { return queue_; }
  const Queue& queue() const { return queue_; }
  Engine& engine() { return *engine_; }
  const Engine& engine() const { return *engine_; }

  // Fails with "no track at index {i}", or with the engine's text (nothing announced then).
  // A probe of the entry's file made beforehand is used instead of probing again.
  Status play_index(std::size_t index, std::optional<ProbedTrack> probed = std::nullopt);
  void stop();
  void pause();
  // Play/pause as the play button does; fails with "queue is empty" or a start's text.
  Status toggle();
  // Bands are kept as five (see five_eq_bands) and handed to the engine at once.
  void set_eq(std::optional<std::vector<float>> bands);
  void set_queue(std::vector<QueueItem> items);
  // The end of the queue: the engine stops, StateChanged(stopped) then QueueEnded.
  void end_queue();
  // The current entry played out: the queue steps on (Queue::next) and plays what it steps to.
  // An entry whose file cannot be opened is announced (OpenFailed) and stepped past. At the end
  // of the queue it ends (end_queue); when the steps come back to an entry that failed (nothing
  // is left to play), or the output cannot start, the player stops on that entry. Answers the
  // entries that failed to start, in the order tried.
  std::vector<std::size_t> advance();

  bool playing() const { return playing_; }
  bool stopped() const { return stopped_; }
  PlayState state() const;
  double duration() const { return duration_; }
  const std::optional<std::vector<float>>& eq_bands() const { return eq_bands_; }
  bool replaygain_enabled() const { return replaygain_enabled_; }
  void set_replaygain_enabled(bool on) { replaygain_enabled_ = on; }
  double preamp_db() const { return preamp_db_; }
  // Stored clamped.
  void set_preamp_db(double db) { preamp_db_ = clamp_preamp_db(db); }

  // The bridge's position report counter; starts at 2 so the first counted tick reports.
  std::uint32_t position_ticks = 2;

  void send(PlayerEvent event);

 private:
  enum class StartFailure { None, Open, Start };
  Status start_entry(std::size_t index, std::optional<ProbedTrack> probed, StartFailure& failed);

  Queue queue_;
  std::unique_ptr<Engine> engine_;
  PlayerEventSender events_;
  std::optional<std::vector<float>> eq_bands_;
  double preamp_db_ = 0.0;
  double duration_ = 0.0;
  bool replaygain_enabled_ = false;
  bool playing_ = false;
  bool stopped_ = true;
};

}  // namespace cv::player
