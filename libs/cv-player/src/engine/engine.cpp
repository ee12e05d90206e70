/*
 * Runs playback of one track by joining a file reader, a decode thread, a sample ring, a clock and
 * a device stream. The decode job and the device callback share the ring, and the callback
 * advances the clock by what it took out. Seek, gain, equalizer and stop requests go to the thread
 * over a bounded channel, while volume sits in a cell the callback reads directly. play() needs an
 * earlier open(), seek() an earlier play(), and stop() takes everything down, also on destruction.
 */
#include "cv/player/engine/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "cv/ffmpeg/decoder.hpp"
#include "cv/player/engine/alsa_output.hpp"
#include "cv/player/engine/decode_thread.hpp"

namespace cv::player {

Engine::Engine() : Engine(std::make_shared<AlsaBackend>()) {}

Engine::Engine(std::shared_ptr<OutputBackend> backend) : backend_(std::move(backend)) {}

Engine::~Engine() {
  stop();
}

Status Engine::open(const std::string& path) {
  return open(path, ffmpeg::open_media(path));
}

// Takes a probe already made. loaded_ keeps the path and duration after play() has used up the
// reader, so that a later start can reopen the file and seek() can clamp.
Status Engine::open(const std::string& path, Result<ffmpeg::OpenedMedia> probed) {
  if (!probed) return std::unexpected(std::move(probed.error()));
  loaded_ = LoadedTrack{path, probed->duration};
  probed_ = std::make_unique<ffmpeg::OpenedMedia>(std::move(*probed));
  return {};
}

Status Engine::play() {
  if (state_ == EngineState::Playing) return {};
  // Resuming only restarts the stream: pause() left the ring, clock and decode thread in place, so
  // playback goes on where it stood.
  if (state_ == EngineState::Paused) {
    if (stream_) {
      if (auto r = stream_->play(); !r)
        return fail(fmt::format("failed to resume output stream: {}", r.error().outermost()));
    }
    state_ = EngineState::Playing;
    return {};
  }
  if (!loaded_) return fail("no track loaded; call open() first");

  auto config = backend_->default_output_config();
  if (!config)
    return fail(fmt::format("failed to get default output config: {}", config.error().outermost()));
  // The callback hands out float samples and nothing here converts them, so another device format
  // is refused.
  if (config->format != SampleFormat::F32) {
    return fail(fmt::format("default output device does not support f32 samples (got {})",
                            sample_format_name(config->format)));
  }
  const std::uint32_t rate = config->sample_rate;
  const std::uint16_t channels = config->channels;

  auto ring = std::make_shared<SampleRing>(rate, channels);
  auto clock = std::make_shared<PlaybackClock>();

  // The callback holds its own shared references to volume, ring and clock, so it does not reach
  // into the engine from the device's thread.
  auto stream = backend_->build_stream(
      *config,
      [volume = volume_, ring, clock, channels](std::span<float> out) {
        output_callback(out, *volume, *ring, *clock, channels);
      },
      [](std::string_view reason) {
        std::fprintf(stderr, "audio stream error: %.*s\n", static_cast<int>(reason.size()),
                     reason.data());
      });
  if (!stream)
    return fail(fmt::format("failed to build output stream: {}", stream.error().outermost()));

  auto [sender, receiver] = make_channel<DecodeCommand>(kCommandChannelCapacity);

  // The probe made by open() is used once; a later start opens the file again.
  Result<ffmpeg::OpenedMedia> media = probed_ ? Result<ffmpeg::OpenedMedia>(std::move(*probed_))
                                              : ffmpeg::open_media(loaded_->path);
  probed_.reset();
  if (!media) return fail(std::move(media.error()).with_context("failed to set up decoder"));
  auto decoder = ffmpeg::AudioDecoder::create(media->params);
  if (!decoder) {
    return fail(Error(fmt::format("no decoder available for '{}': {}", loaded_->path,
                                  decoder.error().outermost()))
                    .with_context("failed to set up decoder"));
  }

  // Gain and equalizer go in as they stand now, so values set before play() count from the start;
  // later changes travel as commands.
  DecodeJob job{std::move(media->reader),
                std::move(*decoder),
                media->track_id,
                std::move(receiver),
                ring,
                rate,
                channels,
                gain_,
                equalizer_for_bands(eq_bands_, rate, channels)};

  std::thread thread;
  try {
    thread = std::thread(decode_thread_main, std::move(job));
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).with_context("failed to spawn decode thread"));
  }

  stream_ = std::move(*stream);
  if (auto r = stream_->play(); !r) {
    // Without its command sender the new thread ends at its next look at the channel.
    sender.reset();
    thread.join();
    return fail(fmt::format("failed to start output stream: {}", r.error().outermost()));
  }

  if (decode_thread_.joinable()) decode_thread_.join();
  decode_thread_ = std::move(thread);
  commands_ = std::move(sender);
  ring_ = std::move(ring);
  clock_ = std::move(clock);
  device_rate_ = rate;
  state_ = EngineState::Playing;
  return {};
}

Status Engine::pause() {
  if (state_ != EngineState::Playing) return {};
  if (stream_) {
    if (auto r = stream_->pause(); !r)
      return fail(fmt::format("failed to pause output stream: {}", r.error().outermost()));
  }
  state_ = EngineState::Paused;
  return {};
}

// Order matters: the stream and the thread are told to stop, set_stopped() ends a wait on a full
// ring at once, and the shared objects are dropped only after the join. Calling it again while
// idle does no harm.
void Engine::stop() {
  if (stream_) (void)stream_->pause();
  if (commands_) (void)commands_->send(StopCommand{});
  if (ring_) ring_->set_stopped();
  if (decode_thread_.joinable()) decode_thread_.join();
  stream_.reset();
  commands_.reset();
  ring_.reset();
  clock_.reset();
  device_rate_ = 0;
  state_ = EngineState::Idle;
}

Status Engine::seek(double target_secs) {
  if (state_ == EngineState::Idle) return fail("cannot seek while stopped; call play() first");
  double target = target_secs;
  // The negated test also turns NaN into 0. On a 180 s track, -5 becomes 0 and 200 becomes 180;
  // with no known duration there is no upper limit here.
  if (!(target >= 0.0)) target = 0.0;
  if (loaded_ && loaded_->duration && target > *loaded_->duration) target = *loaded_->duration;

  auto [answer_tx, answer_rx] = make_channel<SeekAnswer>(1);
  if (!commands_) return fail("no active playback");
  if (!commands_->send(SeekCommand{target, std::move(answer_tx)}))
    return fail("decode thread is gone");

  // Blocks until the thread replies. The reply is an error text or the position reached, and the
  // clock restarts from that position rather than from the one asked for.
  auto answer = answer_rx.recv();
  if (!answer) return fail("decode thread stopped during seek");
  if (auto* text = std::get_if<std::string>(&*answer)) return fail(*text);
  if (clock_) clock_->reset(std::get<double>(*answer));
  return {};
}

void Engine::set_gain(float gain) {
  gain_ = gain;
  if (commands_) (void)commands_->send(SetGainCommand{gain});
}

void Engine::set_eq(std::optional<std::vector<float>> bands) {
  // Copied before the command moves the original away; the kept copy builds the equalizer at the
  // next play().
  eq_bands_ = bands;
  if (commands_) (void)commands_->send(SetEqCommand{std::move(bands)});
}

void Engine::set_volume(float volume) {
  // NaN counts as silence rather than poisoning every sample.
  const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  volume_->value.store(v);
}

double Engine::position_secs() const {
  if (!clock_ || device_rate_ == 0) return 0.0;
  return clock_->position_secs(device_rate_);
}

bool Engine::is_finished() const {
  return state_ != EngineState::Idle && ring_ && ring_->drained();
}

}  // namespace cv::player
