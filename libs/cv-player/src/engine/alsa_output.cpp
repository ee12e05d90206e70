/*
 * Plays float audio through ALSA. Opening a device probes its nearest native configuration and
 * falls back to the "plug" layer when it takes no float samples. Each stream then owns one PCM and
 * one thread, which alternates between filling a period through the data callback and writing it
 * to the device. play() and pause() only post a numbered request under the mutex and wait until
 * that thread has applied it between two periods.
 */
#include "cv/player/engine/alsa_output.hpp"

#include <alsa/asoundlib.h>
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "thread_name.hpp"

namespace cv::player {

namespace {

constexpr unsigned kPreferredRate = 48000;
constexpr unsigned kPreferredChannels = 2;
// At 48000 Hz a period of 1024 frames lasts about 21 ms and the buffer of 4096 frames, four
// periods, about 85 ms. Both are requests that the device may round.
constexpr snd_pcm_uframes_t kPeriodFrames = 1024;
constexpr snd_pcm_uframes_t kBufferFrames = 4096;

// ALSA writes its own diagnostics to stderr; our reasons travel as return values instead.
extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_errors() {
  // The handler is set for the whole process, so once is enough however many devices are opened.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(ignore_alsa_error); });
}

std::string reason(int err) {
  return snd_strerror(err);
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const {
    if (pcm) snd_pcm_close(pcm);
  }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Owns the parameter block, so the early returns in probe() and build_stream() free it; a copy
// would free it twice.
struct HwParams {
  HwParams() { snd_pcm_hw_params_malloc(&p); }
  ~HwParams() { snd_pcm_hw_params_free(p); }
  HwParams(const HwParams&) = delete;
  HwParams& operator=(const HwParams&) = delete;
  snd_pcm_hw_params_t* p = nullptr;
};

Result<PcmHandle> open_pcm(const std::string& name) {
  quiet_alsa_errors();
  snd_pcm_t* raw = nullptr;
  // Mode 0 opens the PCM in blocking mode, so snd_pcm_writei waits for room and thereby paces the
  // output thread.
  const int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (err < 0) return fail(fmt::format("cannot open ALSA device '{}': {}", name, reason(err)));
  return PcmHandle(raw);
}

// The formats a device may offer, in our order of preference after float.
struct FormatName {
  snd_pcm_format_t alsa;
  SampleFormat ours;
};
// Order matters: probe() reports the first entry the device accepts, so F32 must stay at the top
// for a float device to be recognised as one.
constexpr FormatName kFormats[] = {
    {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::F32},
    {SND_PCM_FORMAT_S16_LE, SampleFormat::I16},
    {SND_PCM_FORMAT_S32_LE, SampleFormat::I32},
    {SND_PCM_FORMAT_S24_LE, SampleFormat::I24},
    {SND_PCM_FORMAT_U8, SampleFormat::U8},
    {SND_PCM_FORMAT_S8, SampleFormat::I8},
    {SND_PCM_FORMAT_U16_LE, SampleFormat::U16},
    {SND_PCM_FORMAT_U32_LE, SampleFormat::U32},
    {SND_PCM_FORMAT_U24_LE, SampleFormat::U24},
    {SND_PCM_FORMAT_FLOAT64_LE, SampleFormat::F64},
    {SND_PCM_FORMAT_DSD_U8, SampleFormat::DsdU8},
    {SND_PCM_FORMAT_DSD_U16_LE, SampleFormat::DsdU16},
    {SND_PCM_FORMAT_DSD_U32_LE, SampleFormat::DsdU32},
};

// Rate and channels nearest our preference as the device itself has them (no rate conversion).
Result<StreamConfig> probe(snd_pcm_t* pcm) {
  HwParams hw;
  int err = snd_pcm_hw_params_any(pcm, hw.p);
  if (err < 0) return fail(reason(err));
  snd_pcm_hw_params_set_access(pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED);
  snd_pcm_hw_params_set_rate_resample(pcm, hw.p, 0);
  unsigned rate = kPreferredRate;
  int dir = 0;
  if ((err = snd_pcm_hw_params_set_rate_near(pcm, hw.p, &rate, &dir)) < 0) return fail(reason(err));
  unsigned channels = kPreferredChannels;
  if ((err = snd_pcm_hw_params_set_channels_near(pcm, hw.p, &channels)) < 0)
    return fail(reason(err));
  // I16 only fills the field until the loop finds a format; without a match this config is not
  // returned.
  StreamConfig config{rate, static_cast<std::uint16_t>(channels), SampleFormat::I16};
  for (const auto& f : kFormats) {
    if (snd_pcm_hw_params_test_format(pcm, hw.p, f.alsa) == 0) {
      config.format = f.ours;
      return config;
    }
  }
  return fail("the device offers no known sample format");
}

// Opens the device so that it takes float samples, going through "plug" when it does not.
Result<std::pair<PcmHandle, StreamConfig>> open_float_device(const std::string& device) {
  // A null handle in a successful result means the device exists but gives no float access, and
  // the config then describes its native format.
  auto pcm = open_pcm(device);
  if (!pcm) return std::unexpected(pcm.error());
  auto config = probe(pcm->get());
  if (!config) return std::unexpected(config.error());
  if (config->format == SampleFormat::F32) return std::pair{std::move(*pcm), *config};
  // Closed before the second open, because plug opens the same device underneath and a device that
  // allows one user would report busy.
  pcm->reset();
  auto plugged = open_pcm("plug:" + device);
  if (!plugged) return std::pair{PcmHandle(), *config};
  auto pconfig = probe(plugged->get());
  if (!pconfig || pconfig->format != SampleFormat::F32) return std::pair{PcmHandle(), *config};
  return std::pair{std::move(*plugged), *pconfig};
}

class AlsaStream : public OutputStream {
 public:
  AlsaStream(PcmHandle pcm, const StreamConfig& config, DataCallback data, ErrorCallback error)
      : pcm_(std::move(pcm)),
        channels_(config.channels == 0 ? 1 : config.channels),
        data_(std::move(data)),
        error_(std::move(error)) {}

  Status start(snd_pcm_uframes_t period) {
    // Sized before the thread exists, because the thread uses the buffer without the lock. A
    // period of 1024 frames in stereo takes 2048 samples.
    buffer_.assign(static_cast<std::size_t>(period) * channels_, 0.0f);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return fail(e.what());
    }
    return {};
  }

  ~AlsaStream() override {
    {
      // The flag is set under the lock so that the thread cannot miss the wake-up between testing
      // it and going to sleep. The PCM is dropped only after the join, when no other thread can be
      // writing to it.
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (pcm_) snd_pcm_drop(pcm_.get());
  }

  // Only the output thread touches the PCM; play and pause hand it a request and wait.
  Status play() override { return request(true); }
  Status pause() override { return request(false); }

 private:
  // Blocks until the output thread comes back to apply_request(), which can take the rest of a
  // running period. The data and error callbacks run on that thread, so calling play() or pause()
  // from them would wait for itself.
  Status request(bool run) {
    std::unique_lock lock(mutex_);
    want_running_ = run;
    ++request_id_;
    const auto id = request_id_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_id_ >= id || quit_; });
    if (!last_result_.empty()) return fail(last_result_);
    return {};
  }

  // Applies a pending play or pause; runs on the output thread with the lock held.
  void apply_request() {
    if (done_id_ == request_id_) return;
    last_result_.clear();
    // Asking for the state the stream is already in succeeds without touching the device.
    if (want_running_ != running_) {
      int err = 0;
      snd_pcm_t* pcm = pcm_.get();
      if (want_running_) {
        const auto state = snd_pcm_state(pcm);
        if (state == SND_PCM_STATE_PAUSED) {
          err = snd_pcm_pause(pcm, 0);
        } else if (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_RUNNING) {
          err = snd_pcm_prepare(pcm);
        }
      } else if (snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
        // A device that cannot pause is stopped; play() prepares it again.
        err = snd_pcm_pause(pcm, 1);
        if (err < 0) err = snd_pcm_drop(pcm);
      }
      if (err < 0) {
        // running_ keeps its old value, so the same request made again is tried again.
        last_result_ = reason(err);
      } else {
        running_ = want_running_;
      }
    }
    // Marked done on failure too, otherwise the caller in request() would wait for ever.
    done_id_ = request_id_;
    changed_.notify_all();
  }

  void run() {
    set_thread_name("cv-audio-out");
    std::unique_lock lock(mutex_);
    while (true) {
      // Comes before the quit test, so a request still pending at the end gets its answer.
      apply_request();
      if (quit_) break;
      if (!running_) {
        changed_.wait(lock, [&] { return quit_ || done_id_ != request_id_; });
        continue;
      }
      // Released while filling and writing, so that play(), pause() and the destructor can post
      // their wishes during a period.
      lock.unlock();
      data_(std::span<float>(buffer_));
      write_period();
      lock.lock();
    }
  }

  void write_period() {
    const snd_pcm_uframes_t frames = buffer_.size() / channels_;
    snd_pcm_uframes_t done = 0;
    while (done < frames) {
      // A write may take fewer frames than offered: if 600 of 1024 stereo frames go, the next one
      // starts at sample 1200 with 424 frames left.
      const auto n = snd_pcm_writei(pcm_.get(), buffer_.data() + done * channels_, frames - done);
      if (n >= 0) {
        done += static_cast<snd_pcm_uframes_t>(n);
        continue;
      }
      // Recovers from an underrun, a suspend or an interrupted call, after which the loop writes
      // the remaining frames. Other errors come back negative and the rest of the period is given
      // up.
      const int err = snd_pcm_recover(pcm_.get(), static_cast<int>(n), 1);
      if (err < 0) {
        if (error_) error_(reason(err));
        // Keep the thread responsive to pause and drop instead of spinning on a dead device.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
      }
    }
  }

  PcmHandle pcm_;
  std::size_t channels_;
  DataCallback data_;
  ErrorCallback error_;
  std::vector<float> buffer_;
  // Guards the flags, the ids and last_result_. The PCM and the buffer belong to the output thread
  // while it runs and are used without it.
  std::mutex mutex_;
  std::condition_variable changed_;
  // What the latest request asked for; running_ is what was last applied successfully.
  bool want_running_ = false;
  bool running_ = false;
  bool quit_ = false;
  // Counts requests, while done_id_ is the last one answered; a difference between them means one
  // is pending.
  std::uint64_t request_id_ = 0;
  std::uint64_t done_id_ = 0;
  std::string last_result_;
  std::thread thread_;
};

}  // namespace

AlsaBackend::AlsaBackend(std::string device) : device_(std::move(device)) {}

Result<StreamConfig> AlsaBackend::default_output_config() {
  // The device is open only for the probe and closes on return.
  auto opened = open_float_device(device_);
  if (!opened) return std::unexpected(opened.error());
  return opened->second;
}

Result<std::unique_ptr<OutputStream>> AlsaBackend::build_stream(const StreamConfig& config,
                                                                DataCallback data,
                                                                ErrorCallback error) {
  if (config.format != SampleFormat::F32) return fail("only 32-bit float streams are built");
  auto opened = open_float_device(device_);
  if (!opened) return std::unexpected(opened.error());
  if (!opened->first) return fail("the device does not take 32-bit float samples");
  snd_pcm_t* pcm = opened->first.get();

  HwParams hw;
  int err = snd_pcm_hw_params_any(pcm, hw.p);
  if (err >= 0) err = snd_pcm_hw_params_set_access(pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw.p, SND_PCM_FORMAT_FLOAT_LE);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw.p, config.channels);
  // Rate and channels must match exactly here, while probe() took the nearest, so a config from
  // default_output_config() is the one to pass.
  if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw.p, config.sample_rate, 0);
  snd_pcm_uframes_t period = kPeriodFrames;
  snd_pcm_uframes_t buffer = kBufferFrames;
  int dir = 0;
  if (err >= 0) err = snd_pcm_hw_params_set_period_size_near(pcm, hw.p, &period, &dir);
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw.p, &buffer);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw.p);
  if (err < 0) return fail(reason(err));
  // An empty period would leave write_period() nothing to block on, and the thread would spin.
  if (period == 0) period = kPeriodFrames;

  auto stream = std::make_unique<AlsaStream>(std::move(opened->first), config, std::move(data),
                                             std::move(error));
  if (auto started = stream->start(period); !started) return std::unexpected(started.error());
  return std::unique_ptr<OutputStream>(std::move(stream));
}

}  // namespace cv::player
