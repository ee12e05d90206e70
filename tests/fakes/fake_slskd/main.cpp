// fake-slskd: a stand-in for the Soulseek daemon in tests. It is installed and started
// like the real program (same command line, same slskd.yml), answers its REST API from
// memory, records what it was asked, and misbehaves on request.
//
// Environment (inherited from the program that starts it):
//   FAKE_SLSKD_SCENARIO       ok (default), exit0, exit1, unhealthy, slow-health, hang,
//                             keyed-health-fails, stderr-flood
//   FAKE_SLSKD_SCENARIO_FILE  a file holding the scenario name; wins over the variable
//   FAKE_SLSKD_SLOW_HEALTH    slow-health: how many /health requests answer 503 (4)
//   FAKE_SLSKD_IGNORE_TERM    when set, SIGTERM is ignored (only SIGKILL ends it)
//   FAKE_SLSKD_LOG            JSON-lines log: "start" (pid, argv, config_mode, scenario,
//                             config), "listening", one "request" per request, "exit"
//
// Control calls (no key, not recorded):
//   GET /control/requests, DELETE /control/requests   the recorded requests
//   GET /control/info                                 the start record
//   POST /control/server, /control/version            raw replies of those endpoints
//   POST /control/downloads, /control/uploads, /control/conversations, /control/browse/{user|*}
//   POST /control/downloads/advance, /control/downloads/delete-mode   (transfer_routes.cpp)
//   POST /control/search-responses/{id|*}, /control/search-state/{id|*},
//        /control/search-reply/{id|*}, /control/search-script; GET /control/searches
//   POST /control/events, DELETE /control/events      the event feed (chat_routes.cpp)
//   POST /control/conversation-messages/{user}        one user's raw messages list
//   POST /control/rooms/available, /control/rooms/joined, /control/rooms/users/{room},
//        /control/rooms/join-reply, /control/rooms/leave-reply; GET /control/rooms/joined
//                                                     rooms (room_routes.cpp)
//   POST /control/override, DELETE /control/override  injected faults (control_routes.cpp)
//   POST /control/exit/{code}                         answer, then exit with the code

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

void write_all(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void say(const std::string& line) {
  write_all(2, line + "\n");
}

// More than a pipe holds, so a parent that never drains the daemon's stderr stalls it.
void flood_stderr() {
  std::string line(99, 'x');
  line += '\n';
  std::string chunk;
  for (int i = 0; i < 64; ++i) chunk += line;  // 6.4 KB
  for (int i = 0; i < 32; ++i) write_all(2, chunk);
}

Json config_json(const DaemonConfig& config) {
  Json out = Json::object();
  out["port"] = config.port;
  out["ip_address"] = config.ip_address;
  out["api_key"] = config.api_key;
  out["username"] = config.username;
  out["downloads"] = config.downloads;
  out["incomplete"] = config.incomplete;
  out["shares"] = config.shares;
  return out;
}

// Signals are taken by one thread with sigwait, so no handler ever runs inside httplib.
void watch_signals(RequestLog& log, sigset_t set) {
  std::thread([&log, set] {
    // FAKE_SLSKD_IGNORE_TERM plays a daemon that does not end when asked to.
    const bool ignore_term = std::getenv("FAKE_SLSKD_IGNORE_TERM") != nullptr;
    int sig = 0;
    do sigwait(&set, &sig);
    while (sig == SIGTERM && ignore_term);
    exit_daemon(log, 0, sig == SIGTERM ? "SIGTERM" : "SIGINT");
  }).detach();
}

int run(int argc, char** argv) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> all(argv, argv + argc);
  auto line = parse_command_line({all.begin() + 1, all.end()});
  if (!line) {
    say("fake-slskd: " + line.error());
    return 2;
  }
  auto scenario = scenario_from_environment();
  if (!scenario) {
    say("fake-slskd: " + scenario.error());
    return 2;
  }
  const char* log_path = std::getenv("FAKE_SLSKD_LOG");
  static RequestLog log(log_path ? log_path : "");

  auto mode = file_mode_text(line->config);
  auto config = read_daemon_config(line->config);
  Json start = Json::object();
  start["pid"] = ::getpid();
  start["argv"] = all;
  start["config_mode"] = mode ? Json(*mode) : Json(nullptr);
  start["scenario"] = scenario->name;
  if (config)
    start["config"] = config_json(*config);
  else
    start["config_error"] = config.error();
  log.start(std::move(start));
  watch_signals(log, set);

  switch (scenario->kind) {
    case ScenarioKind::Exit0:
      exit_daemon(log, 0, "scenario");
    case ScenarioKind::Exit1:
      say("fatal: simulated failure");
      exit_daemon(log, 1, "scenario");
    case ScenarioKind::Hang:
      for (;;) ::pause();
    default:
      break;
  }
  if (!config) {
    say("fatal: cannot read config " + line->config + ": " + config.error());
    exit_daemon(log, 1, "config");
  }
  if (scenario->kind == ScenarioKind::StderrFlood) flood_stderr();

  static httplib::Server server;
  static Router router(log, config->api_key);
  Context ctx{router, log, *line, *scenario, *config};
  add_server_routes(ctx);
  add_search_routes(ctx);
  add_transfer_routes(ctx);
  add_user_routes(ctx);
  add_chat_routes(ctx);
  add_room_routes(ctx);
  add_control_routes(ctx);
  router.attach(server);
  // Each idle keep-alive connection holds a worker; the app's pollers and a test's own
  // client together can exceed httplib's default of eight.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };

  if (!server.bind_to_port(config->ip_address, config->port)) {
    say("fatal: cannot bind " + config->ip_address + ":" + std::to_string(config->port));
    exit_daemon(log, 1, "bind");
  }
  Json listening = Json::object();
  listening["kind"] = "listening";
  listening["address"] = config->ip_address;
  listening["port"] = config->port;
  log.note(std::move(listening));
  server.listen_after_bind();
  exit_daemon(log, 0, "server stopped");
}

}  // namespace

[[noreturn]] void exit_daemon(RequestLog& log, int code, const std::string& reason) {
  Json line = Json::object();
  line["kind"] = "exit";
  line["code"] = code;
  line["reason"] = reason;
  log.note(std::move(line));
  std::fflush(nullptr);
  // No destructors: other threads may be inside the server right now.
  ::_exit(code);
}

}  // namespace cv::test::fake_slskd

int main(int argc, char** argv) {
  return cv::test::fake_slskd::run(argc, argv);
}
