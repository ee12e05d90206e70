// The login to the Soulseek server: the daemon serves its web API first and logs in a moment
// later, so whatever needs the server is refused in between.

#include <thread>

#include "areas.hpp"

namespace cv::test::fake_slskd {

bool Login::logged_in() const {
  std::lock_guard lock(mutex_);
  return logged_in_;
}

bool Login::log_in() {
  {
    std::lock_guard lock(mutex_);
    if (logged_in_ || logging_in_) return false;
    logging_in_ = true;
  }
  // Outside the lock: a hook may ask whether the daemon is logged in.
  for (const auto& hook : hooks_) hook();
  std::lock_guard lock(mutex_);
  logged_in_ = true;
  return true;
}

void Login::log_in_after(std::chrono::milliseconds delay) {
  if (delay.count() < 0) return;
  if (delay.count() == 0) {
    log_in();
    return;
  }
  std::thread([this, delay] {
    std::this_thread::sleep_for(delay);
    log_in();
  }).detach();
}

void Login::log_out() {
  std::lock_guard lock(mutex_);
  logged_in_ = false;
  logging_in_ = false;
}

bool refuse_before_login(const Login& login, httplib::Response& res) {
  if (login.logged_in()) return false;
  reply_json_text(res, Json("The server connection is not logged in").dump(), 500);
  return true;
}

}  // namespace cv::test::fake_slskd
