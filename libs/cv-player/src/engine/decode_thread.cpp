/*
 * Decodes one track on a thread of its own and feeds the sample ring. Each packet is read,
 * decoded, shaped for the device and pushed in pieces as the ring has room. Commands are polled
 * before each packet and between pieces, and at the end of the track the thread blocks on them
 * instead. The reader, decoder, gain and equaliser are changed only from this loop, so a seek or a
 * new setting arrives as a command.
 */
#include "cv/player/engine/decode_thread.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "cv/base/log.hpp"
#include "cv/player/engine/sample_shaper.hpp"
#include "thread_name.hpp"

namespace cv::player {

namespace {

// Bounds the sleep on a full ring, because a new command does not wake it; push() looks for
// commands again after at most this long.
constexpr auto kSpaceWait = std::chrono::milliseconds(10);

// Abandon means a seek was handled and the samples in hand belong to the old position; End means
// the thread must finish.
enum class Flow { Continue, Abandon, End };

class DecodeLoop {
 public:
  explicit DecodeLoop(DecodeJob job) : job_(std::move(job)) {}

  void run() {
    ffmpeg::Packet packet;
    ffmpeg::DecodedAudio audio;
    while (true) {
      if (take_pending_commands() == Flow::End) return;

      auto read = job_.reader->next_packet(packet);
      if (!read) {
        // Io ends the track without a log line; either way the loop goes on only after a seek.
        if (read.error().kind != ffmpeg::ReadError::Kind::Io)
          log::warn(kEngineLogTarget, "demux error: {}", read.error().reason);
        if (wait_at_end() == Flow::End) return;
        continue;
      }
      if (!*read) {
        // What the codec still holds belongs to the end of the track.
        if (job_.decoder->drain(audio) && !audio.samples.empty()) {
          const Flow flow = push(shape(audio));
          if (flow == Flow::End) return;
          if (flow == Flow::Abandon) continue;
        }
        if (wait_at_end() == Flow::End) return;
        continue;
      }
      // Packets of the file's other streams are skipped.
      if (packet.track_id() != job_.track_id) continue;

      auto decoded = job_.decoder->decode(packet, audio);
      if (!decoded) {
        const ffmpeg::DecodeError& e = decoded.error();
        switch (e.kind) {
          case ffmpeg::DecodeError::Kind::BadData:
            // Costs only this packet; decoding goes on with the next one.
            continue;
          case ffmpeg::DecodeError::Kind::ResetRequired:
            job_.decoder->reset();
            continue;
          case ffmpeg::DecodeError::Kind::Io:
            log::debug(kEngineLogTarget, "decode io error: {}", e.reason);
            // Leaves only the switch, so both remaining kinds fall through to the wait below.
            break;
          case ffmpeg::DecodeError::Kind::Other:
            log::warn(kEngineLogTarget, "unrecoverable decode error: {}", e.reason);
            break;
        }
        if (wait_at_end() == Flow::End) return;
        continue;
      }
      if (audio.samples.empty()) continue;
      if (push(shape(audio)) == Flow::End) return;
    }
  }

 private:
  std::vector<float> shape(ffmpeg::DecodedAudio& audio) {
    // The equaliser goes in by pointer, so its filter memory carries on from one buffer to the
    // next.
    return shape_samples(std::move(audio.samples), audio.sample_rate, audio.channels,
                         job_.device_rate, job_.device_channels, job_.gain,
                         job_.eq ? &*job_.eq : nullptr);
  }

  // The track has ended (or cannot go on): what the ring holds plays out. The thread stays
  // for a seek back into the track, as a file shorter than its header says needs, until it
  // is stopped or its engine lets go of the channel.
  Flow wait_at_end() {
    job_.ring->set_finished();
    while (true) {
      // Blocks without polling; a closed channel comes back empty and ends the thread.
      auto cmd = job_.commands.recv();
      if (!cmd) return Flow::End;
      const Flow flow = apply(*cmd);
      if (flow == Flow::End) return Flow::End;
      if (flow == Flow::Abandon) return Flow::Continue;  // decode on from where the seek landed
    }
  }

  // Gain and equaliser changes; a seek is answered here; Stop ends the thread.
  Flow apply(DecodeCommand& cmd) {
    if (auto* seek = std::get_if<SeekCommand>(&cmd)) {
      SeekAnswer answer =
          decoder_seek(*job_.reader, *job_.decoder, job_.track_id, *job_.ring, seek->target_secs);
      // Before the answer: once the caller has it, the track must not look played out.
      if (std::holds_alternative<double>(answer)) job_.ring->clear_finished();
      seek->answer.send(std::move(answer));
      seek->answer.reset();
      return Flow::Abandon;
    }
    if (std::holds_alternative<StopCommand>(cmd)) return Flow::End;
    if (auto* g = std::get_if<SetGainCommand>(&cmd)) {
      job_.gain = g->gain;
    } else if (auto* eq = std::get_if<SetEqCommand>(&cmd)) {
      // Builds new filters with cleared memory, or none at all when the bands are flat.
      job_.eq = equalizer_for_bands(eq->bands, job_.device_rate, job_.device_channels);
    }
    return Flow::Continue;
  }

  Flow take_pending_commands() {
    DecodeCommand cmd;
    while (true) {
      switch (job_.commands.try_recv(cmd)) {
        case TryRecv::Empty:
          return Flow::Continue;
        case TryRecv::Closed:
          return Flow::End;
        case TryRecv::Value:
          // Abandon needs no handling here, as no samples are in hand between packets.
          if (apply(cmd) == Flow::End) return Flow::End;
          break;
      }
    }
  }

  // Takes one command before each piece, so a seek or stop gets through even while the ring is
  // full. The buffer is already shaped, so a new gain is first heard in the next one.
  Flow push(const std::vector<float>& buffer) {
    std::size_t pushed = 0;
    const std::span<const float> all(buffer);
    while (pushed < buffer.size()) {
      DecodeCommand cmd;
      switch (job_.commands.try_recv(cmd)) {
        case TryRecv::Closed:
          return Flow::End;
        case TryRecv::Value: {
          const Flow flow = apply(cmd);
          if (flow != Flow::Continue) return flow;  // a seek drops the rest of this buffer
          break;
        }
        case TryRecv::Empty:
          break;
      }
      if (job_.ring->stopped()) return Flow::End;
      // With 3000 samples and room for 1000, the first turn pushes 1000 and the next goes on from
      // there.
      const std::size_t k = job_.ring->push(all.subspan(pushed));
      pushed += k;
      if (k == 0) job_.ring->wait_for_space(kSpaceWait);
    }
    return Flow::Continue;
  }

  DecodeJob job_;
};

}  // namespace

std::optional<Equalizer> equalizer_for_bands(const std::optional<std::vector<float>>& bands,
                                             std::uint32_t device_rate,
                                             std::uint16_t device_channels) {
  if (!bands || !eq_bands_active(*bands)) return std::nullopt;
  std::array<float, kEqBandCount> gains{};
  // Bands missing from a short list stay at 0 dB.
  for (std::size_t i = 0; i < kEqBandCount && i < bands->size(); ++i) gains[i] = (*bands)[i];
  // Only the first five count; a list whose only tilt lies beyond them is flat.
  if (!eq_bands_active(gains)) return std::nullopt;
  return Equalizer(gains, device_rate, device_channels);
}

SeekAnswer decoder_seek(ffmpeg::MediaReader& reader, ffmpeg::AudioDecoder& decoder, int track_id,
                        SampleRing& ring, double target_secs) {
  // Splits the target into whole seconds and nanoseconds: 12.25 becomes 12 and 250000000. The
  // answer holds the position in seconds on success and a reason text on failure.
  double t = target_secs;
  if (!(t >= 0.0)) t = 0.0;  // also catches NaN
  const double whole = std::floor(t);
  constexpr double kMaxSecs = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  // Converting a double beyond the integer's range is undefined, so it is capped first.
  const std::int64_t secs = whole >= kMaxSecs ? std::numeric_limits<std::int64_t>::max()
                                              : static_cast<std::int64_t>(whole);
  double ns = std::round((t - whole) * 1'000'000'000.0);
  ns = std::clamp(ns, 0.0, 4'294'967'295.0);
  // A fraction just below 1 can round up to a full second, which is refused rather than carried
  // over.
  if (ns >= 1'000'000'000.0) return std::string("seek time out of range");

  auto seeked = reader.seek(track_id, secs, static_cast<std::uint32_t>(ns));
  // Returns before the decoder or the ring is touched, so the samples already queued still play.
  if (!seeked) return fmt::format("seek failed: {}", seeked.error().outermost());
  decoder.reset();
  // The reader may land before the target; what is decoded up to the required timestamp is thrown
  // away.
  decoder.discard_until(seeked->required_ts);
  // Samples from the old position must not be heard after the seek.
  ring.clear();

  if (auto tb = reader.time_base(track_id))
    return ffmpeg::timestamp_to_secs(seeked->actual_ts, *tb);
  return t;
}

void decode_thread_main(DecodeJob job) {
  set_thread_name(kDecodeThreadName);
  // The loop takes over the job, so what the job owns is released when the thread ends.
  DecodeLoop(std::move(job)).run();
}

}  // namespace cv::player
