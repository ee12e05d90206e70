// Sample ring, playback clock, output callback and the command channel.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

#include "cv/player/engine/channel.hpp"
#include "cv/player/engine/decode_command.hpp"
#include "cv/player/engine/output_callback.hpp"

namespace cv::player {
namespace {

TEST(SampleRing, CapacityIsHalfASecondButAtLeast1024) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::size_t capacity;
  };
  const Case cases[] = {{44100, 2, 44100}, {48000, 2, 48000}, {44101, 2, 44100},
                        {8000, 1, 4000},   {2000, 1, 1024},   {96000, 6, 288000}};
  for (const auto& c : cases) {
    EXPECT_EQ(SampleRing::capacity_for(c.rate, c.channels), c.capacity)
        << c.rate << "/" << c.channels;
    EXPECT_EQ(SampleRing(c.rate, c.channels).capacity(), c.capacity);
  }
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesOverflow) {
  SampleRing ring(2000, 1);  // 1024 samples
  std::vector<float> in(1000);
  std::iota(in.begin(), in.end(), 0.0f);
  ASSERT_EQ(ring.push(in), 1000u);
  std::vector<float> out(600);
  ASSERT_EQ(ring.take(out), 600u);
  EXPECT_EQ(out.front(), 0.0f);
  EXPECT_EQ(out.back(), 599.0f);
  // 400 held; 624 fit, the tail wraps round the end of the storage.
  std::vector<float> more(700);
  std::iota(more.begin(), more.end(), 1000.0f);
  ASSERT_EQ(ring.push(more), 624u);
  EXPECT_EQ(ring.size(), 1024u);
  EXPECT_EQ(ring.push(more), 0u);
  std::vector<float> all(2000, -1.0f);
  ASSERT_EQ(ring.take(all), 1024u);
  for (std::size_t i = 0; i < 400; ++i) ASSERT_EQ(all[i], 600.0f + i);
  for (std::size_t i = 0; i < 624; ++i) ASSERT_EQ(all[400 + i], 1000.0f + i);
  EXPECT_EQ(all[1024], -1.0f);  // take() leaves the rest of the buffer to the caller
}

TEST(SampleRing, DrainedOnlyWhenFinishedAndEmpty) {
  SampleRing ring(2000, 1);
  EXPECT_FALSE(ring.drained());  // empty but the track goes on
  const float one[2] = {0.5f, 0.5f};
  ring.push(one);
  ring.set_finished();
  EXPECT_FALSE(ring.drained());  // finished with samples left
  float out[2];
  ring.take(out);
  EXPECT_TRUE(ring.drained());
  ring.clear();
  EXPECT_TRUE(ring.finished());  // never cleared
  ring.clear_finished();         // a seek back into the track
  EXPECT_FALSE(ring.drained());
}

TEST(SampleRing, StoppedWakesAWaitingProducer) {
  SampleRing ring(2000, 1);
  std::vector<float> fill(1024, 1.0f);
  ring.push(fill);
  std::thread producer([&] {
    while (!ring.stopped()) ring.wait_for_space(std::chrono::milliseconds(10));
  });
  ring.set_stopped();
  producer.join();
  SUCCEED();
}

TEST(OutputCallback, TakesWhatIsThereAndPlaysSilenceForTheRest) {
  SampleRing ring(2000, 2);
  PlaybackClock clock;
  VolumeCell volume;
  volume.value = 0.5f;
  std::vector<float> in(1023, 0.8f);
  ring.push(in);

  std::vector<float> out(2048, 9.0f);
  output_callback(out, volume, ring, clock, 2);
  for (std::size_t i = 0; i < 1023; ++i) ASSERT_EQ(out[i], 0.4f);
  for (std::size_t i = 1023; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f);
  EXPECT_EQ(clock.frames(), 511u);  // whole frames only; silence does not count

  output_callback(out, volume, ring, clock, 2);  // dry ring: silence, clock stands
  EXPECT_EQ(clock.frames(), 511u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
}

TEST(PlaybackClock, PositionIsBasePlusFramesOverRate) {
  PlaybackClock clock;
  EXPECT_EQ(clock.position_secs(48000), 0.0);
  clock.advance(24000);
  EXPECT_DOUBLE_EQ(clock.position_secs(48000), 0.5);
  clock.reset(12.25);
  EXPECT_DOUBLE_EQ(clock.position_secs(48000), 12.25);
  clock.advance(4800);
  EXPECT_DOUBLE_EQ(clock.position_secs(48000), 12.35);
  EXPECT_EQ(clock.position_secs(0), 0.0);
}

TEST(Channel, ClosesForEachSideAndDropsQueuedReplyChannels) {
  auto [tx, rx] = make_channel<DecodeCommand>(kCommandChannelCapacity);
  auto [answer_tx, answer_rx] = make_channel<SeekAnswer>(1);
  ASSERT_TRUE(tx.send(SeekCommand{1.0, std::move(answer_tx)}));
  {
    // The receiver goes while the seek is still queued: its reply channel closes unanswered.
    auto gone = std::move(rx);
  }
  EXPECT_FALSE(answer_rx.recv().has_value());
  EXPECT_FALSE(tx.send(StopCommand{}));

  auto [ints_tx, ints_rx] = make_channel<int>(2);
  int value = 0;
  EXPECT_EQ(ints_rx.try_recv(value), TryRecv::Empty);
  auto copy = ints_tx;
  ASSERT_TRUE(copy.send(7));
  ints_tx.reset();
  copy.reset();
  // Queued values still arrive after the last sender has gone; then the channel reads closed.
  EXPECT_EQ(ints_rx.try_recv(value), TryRecv::Value);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(ints_rx.try_recv(value), TryRecv::Closed);
  EXPECT_FALSE(ints_rx.recv().has_value());
}

}  // namespace
}  // namespace cv::player
