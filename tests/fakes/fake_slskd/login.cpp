// The connection to the Soulseek server: the daemon serves its web API first and logs in a
// moment later, so whatever needs the server is refused in between.

#include "login.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "router.hpp"
#include "settings.hpp"
#include "write_all.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr const char* kServerAddress = "vps.slsknet.org:2271";
constexpr const char* kServerEndPoint = "198.51.100.7:2271";

// Why the server refuses this account; none when it lets it in.
std::optional<std::string> server_refusal(const Account& account) {
  const char* file = std::getenv("FAKE_SLSKD_SERVER_ACCOUNTS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const Json known = Json::parse(text.str(), nullptr, false);
  if (!known.is_object() || !known.contains(account.username)) return std::nullopt;
  const Json& password = known[account.username];
  if (password.is_string() && password.get<std::string>() == account.password) return std::nullopt;
  return "The server rejected login attempt: INVALIDPASS";
}

void say(const std::string& line) {
  write_all(1, line + "\n");
}

}  // namespace

Login::Login(const std::vector<std::function<void()>>& hooks, RequestLog& log, Account account,
             std::chrono::milliseconds delay)
    : hooks_(hooks), log_(log), delay_(delay), account_(std::move(account)) {}

bool Login::logged_in() const {
  std::lock_guard lock(mutex_);
  return link_ == Link::LoggedIn;
}

std::optional<std::string> Login::username() const {
  std::lock_guard lock(mutex_);
  return username_;
}

void Login::connect() {
  std::uint64_t attempt = 0;
  {
    std::lock_guard lock(mutex_);
    if (link_ != Link::Disconnected) return;
    if (!account_.usable) {
      say(kNotConnecting);
      return;
    }
    link_ = Link::LoggingIn;
    connecting_ = account_;
    refused_.reset();
    attempt = ++attempt_;
  }
  changed_.notify_all();
  if (delay_.count() < 0) return;
  if (delay_.count() == 0) return finish(attempt);
  std::thread([this, attempt] {
    std::this_thread::sleep_for(delay_);
    finish(attempt);
  }).detach();
}

bool Login::log_in() {
  std::uint64_t attempt = 0;
  {
    std::lock_guard lock(mutex_);
    if (link_ != Link::LoggingIn) return false;
    attempt = attempt_;
  }
  finish(attempt);
  return true;
}

void Login::finish(std::uint64_t attempt) {
  Account account;
  {
    std::lock_guard lock(mutex_);
    if (attempt != attempt_ || link_ != Link::LoggingIn) return;
    account = connecting_;
  }
  // The log line is written with the outcome, under the lock: whoever sees the outcome (PUT
  // /api/v0/server answers once it is known) finds its line already in the log.
  if (auto refusal = server_refusal(account)) {
    {
      std::lock_guard lock(mutex_);
      if (attempt != attempt_) return;
      link_ = Link::Disconnected;
      refused_ = *refusal;
      log_.note({{"kind", "login-refused"}, {"username", account.username}});
    }
    say("Failed to log in as " + account.username + ": " + *refusal);
    changed_.notify_all();
    return;
  }
  // Outside the lock: a hook may ask whether the daemon is logged in.
  for (const auto& hook : hooks_) hook();
  {
    std::lock_guard lock(mutex_);
    if (attempt != attempt_) return;
    link_ = Link::LoggedIn;
    username_ = account.username;
    pending_reconnect_ = false;
    log_.note({{"kind", "login"}, {"username", account.username}});
  }
  changed_.notify_all();
}

std::optional<std::string> Login::connect_and_wait(std::chrono::milliseconds limit) {
  connect();
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return link_ != Link::LoggingIn; });
  if (link_ != Link::Disconnected) return std::nullopt;
  return refused_.value_or(kNotConnecting);
}

void Login::disconnect(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    ++attempt_;  // a login under way ends here
    link_ = Link::Disconnected;
    pending_reconnect_ = false;
    log_.note({{"kind", "logout"}, {"reason", reason}});
  }
  changed_.notify_all();
  say("Disconnected from the Soulseek server: " + reason);
}

void Login::account_changed(Account account) {
  std::lock_guard lock(mutex_);
  account_ = std::move(account);
  if (link_ != Link::Disconnected) pending_reconnect_ = true;
}

Json Login::server() const {
  std::lock_guard lock(mutex_);
  Json out = Json::object();
  out["address"] = kServerAddress;
  out["ipEndPoint"] = link_ == Link::Disconnected ? Json(nullptr) : Json(kServerEndPoint);
  out["state"] = link_ == Link::LoggedIn    ? "Connected, LoggedIn"
                 : link_ == Link::LoggingIn ? "Connected, LoggingIn"
                                            : "Disconnected";
  out["isConnected"] = link_ != Link::Disconnected;
  out["isLoggedIn"] = link_ == Link::LoggedIn;
  out["isTransitioning"] = link_ == Link::LoggingIn;
  return out;
}

Json Login::application() const {
  std::lock_guard lock(mutex_);
  Json out = Json::object();
  out["user"] = {{"username", username_ ? Json(*username_) : Json(nullptr)}};
  out["pendingReconnect"] = pending_reconnect_;
  // Every disconnect here is one the daemon does not come back from by itself.
  out["connectionWatchdog"] = {{"isEnabled", link_ != Link::Disconnected},
                               {"isAttemptingConnection", false},
                               {"nextAttemptAt", nullptr}};
  return out;
}

bool refuse_before_login(const Login& login, httplib::Response& res) {
  if (login.logged_in()) return false;
  reply_json_text(res, Json("The server connection is not logged in").dump(), 500);
  return true;
}

}  // namespace cv::test::fake_slskd
