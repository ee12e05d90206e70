#pragma once
// A few worker threads for work split by index: threads the system refuses leave the work
// to the others, so a loaded machine runs slower, never fails.

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace cv::threads {

// Up to `count` threads running fn, fewer where the system refuses one; joined on destruction.
std::vector<std::jthread> start(unsigned count, const std::function<void()>& fn);

// Runs fn(i) for every i below n on up to `threads` threads, this one included, in blocks
// of consecutive indexes.
void parallel_for(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn);

}  // namespace cv::threads
