#pragma once
// Waiting for a condition with a generous deadline: the suite runs on loaded machines, so
// tests wait for what they need, never for a length of time.

#include <chrono>
#include <thread>

namespace cv::test {

template <class Pred>
bool eventually(Pred&& pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace cv::test
