#pragma once
// Names the calling thread as tools show it. Linux keeps 15 bytes of it.

#include <sys/prctl.h>

#include <string>

namespace cv::player {

inline void set_thread_name(const std::string& name) {
  // PR_SET_NAME truncates silently where pthread_setname_np would refuse a long name.
  prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

}  // namespace cv::player
