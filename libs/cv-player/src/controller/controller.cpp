/*
 * Drives one engine from a play queue and reports what happens as player events. Every start of an
 * entry, whether by index, from toggle() or from advance(), goes through start_entry(), which
 * stops the engine, opens the file, sets gain and equaliser and only then plays. The playing_ and
 * stopped_ flags hold the state shown to callers, apart from the engine's own, so code here that
 * starts or stops the engine must keep them in step. State events go out after the flags have
 * changed.
 */
#include "cv/player/controller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cv/player/engine/equalizer.hpp"

namespace cv::player {

double clamp_preamp_db(double db) {
  // NaN is caught first because std::clamp would hand it through.
  if (std::isnan(db)) return 0.0;
  return std::clamp(db, kPreampMinDb, kPreampMaxDb);
}

std::vector<float> five_eq_bands(std::vector<float> bands) {
  // Pads a short list with flat bands and cuts a long one: {3} becomes {3, 0, 0, 0, 0}.
  bands.resize(kEqBandCount, 0.0f);
  return bands;
}

bool eq_bands_worth_applying(const std::vector<float>& bands) {
  return std::any_of(bands.begin(), bands.end(), [](float g) { return std::fabs(g) >= kEqFlatDb; });
}

float replaygain_factor(const QueueItem& item, bool enabled, double preamp_db) {
  if (!enabled) return 1.0f;
  // Track gain wins over album gain, and an entry with neither still gets the preamp. With g = -8
  // and a preamp of 2 the exponent is -6 / 20 = -0.3, a factor of about 0.5.
  const double g = item.rg_track_gain.value_or(item.rg_album_gain.value_or(0.0));
  return static_cast<float>(std::pow(10.0, (g + preamp_db) / 20.0));
}

// The path travels with the opened media so that start_entry() can tell whether the probe belongs
// to its entry.
ProbedTrack probe_track(std::string path) {
  auto media = ffmpeg::open_media(path);
  return {std::move(path), std::move(media)};
}

Controller::Controller(PlayerEventSender events, std::unique_ptr<Engine> engine)
    : engine_(std::move(engine)), events_(std::move(events)) {}

PlayState Controller::state() const {
  // Paused is what remains when neither flag is set.
  if (playing_) return PlayState::Playing;
  if (stopped_) return PlayState::Stopped;
  return PlayState::Paused;
}

void Controller::send(PlayerEvent event) {
  (void)events_.send(std::move(event));
}

Status Controller::play_index(std::size_t index, std::optional<ProbedTrack> probed) {
  StartFailure failed = StartFailure::None;
  return start_entry(index, std::move(probed), failed);
}

Status Controller::start_entry(std::size_t index, std::optional<ProbedTrack> probed,
                               StartFailure& failed) {
  if (index >= queue_.items.size()) return fail(fmt::format("no track at index {}", index));
  // Set before the open, so after a failure the queue stands on the entry that failed and
  // advance() steps on from there.
  queue_.current = index;
  const QueueItem item = queue_.items[index];
  if (engine_->state() != EngineState::Idle) engine_->stop();
  // A probe made for another path is ignored and the file is opened by its path.
  const bool use_probe = probed && probed->path == item.path;
  if (auto opened =
          use_probe ? engine_->open(item.path, std::move(probed->media)) : engine_->open(item.path);
      !opened) {
    failed = StartFailure::Open;
    return opened;
  }
  engine_->set_gain(replaygain_factor(item, replaygain_enabled_, preamp_db_));
  if (eq_bands_) engine_->set_eq(eq_bands_);
  const auto& loaded = engine_->loaded();
  // The opened file's own duration comes first, then the entry's, then 0 when neither is known.
  duration_ = loaded && loaded->duration ? *loaded->duration : item.duration.value_or(0.0);
  if (auto started = engine_->play(); !started) {
    failed = StartFailure::Start;
    return started;
  }
  playing_ = true;
  stopped_ = false;
  send(TrackChanged{item, index, queue_.upcoming()});
  send(StateChanged{PlayState::Playing});
  return {};
}

void Controller::stop() {
  if (engine_->state() != EngineState::Idle) engine_->stop();
  playing_ = false;
  stopped_ = true;
  send(StateChanged{PlayState::Stopped});
}

void Controller::pause() {
  if (!playing_) return;
  // A failed pause leaves the engine playing; the player still reports paused.
  if (engine_->state() == EngineState::Playing) (void)engine_->pause();
  playing_ = false;
  send(StateChanged{PlayState::Paused});
}

Status Controller::toggle() {
  if (playing_) {
    pause();
    return {};
  }
  if (!queue_.current) {
    if (queue_.items.empty()) return fail("queue is empty");
    return play_index(0);
  }
  // Nothing loaded to resume, or the entry played out: start it from its beginning.
  if (engine_->is_finished() || engine_->state() == EngineState::Idle) {
    return play_index(*queue_.current);
  }
  if (engine_->state() == EngineState::Paused) {
    if (auto resumed = engine_->play(); !resumed) return resumed;
  }
  playing_ = true;
  send(StateChanged{PlayState::Playing});
  return {};
}

void Controller::set_eq(std::optional<std::vector<float>> bands) {
  if (bands) bands = five_eq_bands(std::move(*bands));
  // Kept here as well, because start_entry() hands the bands to the engine again for each entry.
  eq_bands_ = bands;
  engine_->set_eq(std::move(bands));
}

void Controller::set_queue(std::vector<QueueItem> items) {
  if (engine_->state() != EngineState::Idle) engine_->stop();
  playing_ = false;
  stopped_ = true;
  queue_.items = std::move(items);
  // A next entry drawn from the old items must not survive the replacement.
  ++queue_.changes;
  queue_.current.reset();
  queue_.last_random.reset();
  if (!queue_.items.empty()) queue_.current = 0;
}

std::vector<std::size_t> Controller::advance() {
  const std::size_t n = queue_.items.size();
  std::vector<std::size_t> failed_entries;
  std::vector<bool> failed_before(n, false);
  // A shuffle step may draw an entry that failed while others are untried: it draws again, a
  // bounded number of times.
  std::size_t draws_left = 8 * n + 8;
  for (;;) {
    const std::optional<std::size_t> next = queue_.next();
    if (!next) {
      end_queue();
      return failed_entries;
    }
    // Without shuffle, meeting a failed entry again means the queue has come round: steps 1, 2, 0,
    // 1 with no file opening stop at the second 1 and answer {1, 2, 0}.
    if (*next < n && failed_before[*next]) {
      if (queue_.shuffle && failed_entries.size() < n && draws_left-- > 0) continue;
      stop();
      return failed_entries;
    }
    StartFailure failed = StartFailure::None;
    Status started = start_entry(*next, std::nullopt, failed);
    if (started) return failed_entries;
    failed_entries.push_back(*next);
    // Only a failed open moves on to another entry. A failed start stops the player without an
    // OpenFailed event, though its index is still in the answer.
    if (failed != StartFailure::Open || *next >= n) {
      stop();
      return failed_entries;
    }
    failed_before[*next] = true;
    send(OpenFailed{*next, queue_.items[*next].path, started.error().chain()});
  }
}

void Controller::end_queue() {
  if (engine_->state() != EngineState::Idle) engine_->stop();
  playing_ = false;
  stopped_ = true;
  send(StateChanged{PlayState::Stopped});
  send(QueueEnded{});
}

}  // namespace cv::player
