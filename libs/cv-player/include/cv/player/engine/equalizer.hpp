#pragma once
// Five peaking biquads in series (60 Hz, 250 Hz, 1 kHz, 4 kHz, 12 kHz), one memory per channel.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cv::player {

inline constexpr std::size_t kEqBandCount = 5;
inline constexpr std::array<float, kEqBandCount> kEqCentres = {60.0f, 250.0f, 1000.0f, 4000.0f,
                                                               12000.0f};
inline constexpr std::array<std::string_view, kEqBandCount> kEqLabels = {"60 Hz", "250 Hz", "1 kHz",
                                                                         "4 kHz", "12 kHz"};

// Gains closer than this to 0 dB count as flat.
inline constexpr float kEqFlatDb = 0.01f;

// Whether a band list asks for any filtering at all.
bool eq_bands_active(std::span<const float> gains_db);

class Equalizer {
 public:
  struct Filter {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  Equalizer(const std::array<float, kEqBandCount>& gains_db, std::uint32_t sample_rate,
            std::uint16_t channels);

  bool bypassed() const { return bands_.empty(); }
  void process(std::span<float> samples, std::uint16_t channels);

  // Filter records of one band (empty for a band passed through unfiltered).
  std::span<const Filter> band(std::size_t index) const { return bands_.at(index); }

 private:
  std::vector<std::vector<Filter>> bands_;
  std::size_t channels_ = 1;
};

}  // namespace cv::player
