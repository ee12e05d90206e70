#pragma once
// The connection to the Soulseek server, as the daemon keeps it (login.cpp).
//
// The daemon answers /health before it has logged in: it connects a moment after its web
// server listens (FAKE_SLSKD_LOGIN_MS, 100 ms; 0: before the first request is answered;
// "held": at POST /control/login), with the account of its live settings. Until it is logged
// in a new search is answered 409 and room and conversation commands 500.
//
// The server refuses a login whose user name FAKE_SLSKD_SERVER_ACCOUNTS (a JSON file
// {"name": "password", …}, read at every login) lists with another password; names it does
// not list log in with any password. A refused login, a disconnect asked for through the API
// and a kick leave the daemon disconnected for good: it never connects again by itself, and a
// changed account in slskd.yml does not wake it. Only PUT /api/v0/server (or a restart)
// connects it again. A changed account only marks a reconnect pending, and only while
// connected; the daemon stays logged in under the old name.
//
// FAKE_SLSKD_LOG gets {"kind": "login", "username"} at each login, {"kind": "login-refused",
// "username"} and {"kind": "logout", "reason"} at each disconnect.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "request_log.hpp"

namespace cv::test::fake_slskd {

// The account of the live settings.
struct Account {
  std::string username;
  std::string password;
  // Neither is a value the daemon reads as not set.
  bool usable = false;
};

class Login {
 public:
  // `hooks` run at every login, before anything sees the daemon logged in.
  Login(const std::vector<std::function<void()>>& hooks, RequestLog& log, Account account,
        std::chrono::milliseconds delay);

  bool logged_in() const;
  // The name of the last login; none before the first.
  std::optional<std::string> username() const;

  // Begins a login with the live account, `delay` from now (a negative one waits for
  // log_in()); nothing when connected or connecting already. An account the daemon reads as
  // not set is not tried: it says so on standard output.
  void connect();
  // Ends the login under way now (POST /control/login); false when none was under way.
  bool log_in();
  // PUT /api/v0/server: connects when disconnected and waits for the outcome: none when
  // logged in or still logging in after `limit`, else why not.
  std::optional<std::string> connect_and_wait(std::chrono::milliseconds limit);
  // Disconnected for good: DELETE /api/v0/server, or a kick.
  void disconnect(const std::string& reason);
  // The account in slskd.yml changed.
  void account_changed(Account account);

  // GET /api/v0/server: {address, ipEndPoint, state, isConnected, isLoggedIn,
  // isTransitioning}.
  Json server() const;
  // GET /api/v0/application: {user: {username}, pendingReconnect, connectionWatchdog:
  // {isEnabled, isAttemptingConnection, nextAttemptAt}}.
  Json application() const;

 private:
  enum class Link { Disconnected, LoggingIn, LoggedIn };
  void finish(std::uint64_t attempt);

  const std::vector<std::function<void()>>& hooks_;
  RequestLog& log_;
  const std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Account account_;
  Link link_ = Link::Disconnected;
  std::uint64_t attempt_ = 0;  // the login under way
  std::optional<std::string> username_;
  // The account with which the running login began.
  Account connecting_;
  bool pending_reconnect_ = false;
  std::optional<std::string> refused_;  // why the last login failed
};

// The answer of a room or conversation command before the login: 500, the reason as a JSON
// string. Answers false when logged in, having answered nothing.
bool refuse_before_login(const Login& login, httplib::Response& res);

}  // namespace cv::test::fake_slskd
