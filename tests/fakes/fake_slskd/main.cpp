// fake-slskd: a stand-in for the Soulseek daemon in tests. It is installed and started
// like the real program (same command line, same slskd.yml), answers its REST API, keeps
// what the real one keeps in its database in the --app-dir folder (events, conversations,
// transfers, the share scan), records what it was asked, and misbehaves on request. It is
// never friendlier than the real daemon: what that one refuses, this one refuses too.
//
// Start, in the real program's order: the command line (--config and --app-dir, both
// required; --no-version-check, --no-logo, --no-share-scan, --no-https); the settings
// (settings.hpp: defaults, SLSKD_* variables, slskd.yml, the command line); the app
// folder, created when missing; the single-instance lock <app-dir>/.lock; the share scan
// when one is due (share_routes.cpp); the web server, then the HTTPS listener (0.0.0.0,
// web.https.port, default 5031; it accepts and closes connections) unless
// web.https.disabled or --no-https; a moment later the login (login.cpp), with what happens
// at it (unacknowledged private messages delivered again). Until the login, searches are
// answered 409 and room and conversation commands 500. Everything it says goes to standard output.
// A bad command line, a refused setting, an app folder it cannot make, a held lock or a port it
// cannot bind: one line saying why, and exit status 0, as the real program does.
//
// Environment (inherited from the program that starts it):
//   FAKE_SLSKD_SCENARIO       ok (default), exit0, exit1 (says so on stdout, status 1),
//                             unhealthy, slow-health, hang, keyed-health-fails,
//                             stderr-flood, output-flood (flood stderr / stdout before
//                             serving); an unknown name exits with status 2
//   FAKE_SLSKD_SCENARIO_FILE  a file holding the scenario name; wins over the variable
//   FAKE_SLSKD_SLOW_HEALTH    slow-health: how many /health requests answer 503 (4)
//   FAKE_SLSKD_IGNORE_TERM    when set, SIGTERM is ignored (only SIGKILL ends it)
//   FAKE_SLSKD_SHARE_SCAN_MS  how long a share scan takes (50; "held": until
//                             POST /control/shares/finish)
//   FAKE_SLSKD_LOGIN_MS       how long after the web server listens it logs in (100; 0:
//                             before the first request is answered; "held": at
//                             POST /control/login)
//   FAKE_SLSKD_SERVER_ACCOUNTS a JSON file {"name": "password"} of accounts the server
//                             knows; another password for one of them is refused
//                             (login.hpp)
//   FAKE_SLSKD_LOG            JSON-lines log: "start" (pid, argv, config_mode, scenario,
//                             env_slskd: the SLSKD_* names, and config {port, ip_address,
//                             api_key, username, downloads, incomplete, shares},
//                             share_names, https {enabled, port}; or config_error /
//                             command_line_error), "share-scan" (state started /
//                             finished), "listening" (address, port, https_port), one
//                             "request" per request, "exit" (code, reason)
//
// Control calls (no key, not recorded); each area file documents its own in full:
//   GET /control/requests, DELETE /control/requests      the recorded requests
//   GET /control/info                                    the start record
//   POST /control/override, DELETE /control/override     injected faults
//   POST /control/exit/{code}                            answer, then exit with the code
//                                                        (control_routes.cpp, router.hpp)
//   POST /control/server, /control/version               raw replies (server_routes.cpp)
//   GET /control/login, POST /control/login,
//        POST /control/kick                              the login (server_routes.cpp)
//   POST /control/shares/finish, /control/shares/request the share scan and cache
//                                                        (share_routes.cpp)
//   DELETE /control/events                               empties the log (event_routes.cpp)
//   POST /control/events                                 room / private / other events
//   POST /control/conversations,
//        /control/conversation-messages/{user}           raw replies (chat_routes.cpp)
//   POST /control/rooms/available, /control/rooms/joined, /control/rooms/users/{room},
//        /control/rooms/refuse; GET /control/rooms/joined   (room_routes.cpp)
//   POST /control/browse/{user|*}, /control/users/offline   (user_routes.cpp)
//   POST /control/downloads, /control/uploads            raw lists
//   GET /control/downloads, /control/uploads             every record with "hidden"
//   POST /control/downloads/advance                      moves downloads on
//                                                        (transfer_routes.cpp)
//   GET /control/config                                  the settings taken while running
//                                                        (config_watch.hpp)
//   POST /control/search-responses/{id|*}, /control/search-state/{id|*},
//        /control/search-reply/{id|*}, /control/search-script; GET /control/searches
//                                                        (search_routes.cpp)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "areas.hpp"
#include "config_watch.hpp"
#include "write_all.hpp"

namespace cv::test::fake_slskd {
namespace {

// The daemon logs to standard output only.
void say(const std::string& line) {
  write_all(1, line + "\n");
}

// More than a pipe holds, so a parent that never drains the stream stalls the daemon.
void flood(int fd) {
  std::string line(99, 'x');
  line += '\n';
  std::string chunk;
  for (int i = 0; i < 64; ++i) chunk += line;  // 6.4 KB
  for (int i = 0; i < 32; ++i) write_all(fd, chunk);
}

// How long a share scan takes; "held": until POST /control/shares/finish.
std::optional<std::chrono::milliseconds> scan_time() {
  const char* text = std::getenv("FAKE_SLSKD_SHARE_SCAN_MS");
  if (!text || !*text) return std::chrono::milliseconds(50);
  if (std::string_view(text) == "held") return std::nullopt;
  return std::chrono::milliseconds(std::max(0, std::atoi(text)));
}

// How long after the web server listens the daemon logs in; "held" waits for
// POST /control/login.
std::chrono::milliseconds login_delay() {
  const char* text = std::getenv("FAKE_SLSKD_LOGIN_MS");
  if (!text || !*text) return std::chrono::milliseconds(100);
  if (std::string_view(text) == "held") return std::chrono::milliseconds(-1);
  return std::chrono::milliseconds(std::max(0, std::atoi(text)));
}

Json config_json(const Settings& s) {
  Json out = Json::object();
  out["port"] = s.web_port;
  out["ip_address"] = s.ip_address;
  out["api_key"] = s.api_key;
  out["username"] = s.username;
  out["downloads"] = s.downloads;
  out["incomplete"] = s.incomplete;
  out["shares"] = Json::array();
  for (const Share& share : s.shares) out["shares"].push_back(share.entry);
  return out;
}

Json start_record(const std::vector<std::string>& argv, const std::string& config_path,
                  const Scenario& scenario, const Environment& env,
                  const std::expected<CommandLine, std::string>& line,
                  const std::expected<Settings, std::string>& settings) {
  Json start = Json::object();
  start["pid"] = ::getpid();
  start["argv"] = argv;
  auto mode = file_mode_text(config_path);
  start["config_mode"] = mode ? Json(*mode) : Json(nullptr);
  start["scenario"] = scenario.name;
  start["env_slskd"] = Json::array();
  for (const auto& [name, value] : env) start["env_slskd"].push_back(name);
  if (!line) {
    start["command_line_error"] = line.error();
  } else if (!settings) {
    start["config_error"] = settings.error();
  } else {
    start["config"] = config_json(*settings);
    start["share_names"] = Json::array();
    for (const Share& share : settings->shares) start["share_names"].push_back(share.name);
    start["https"] = {{"enabled", settings->https}, {"port", settings->https_port}};
  }
  return start;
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

// The HTTPS listener, on every interface. No TLS: it only holds the port, as a test only
// needs to see it taken.
bool open_https(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  std::thread([fd] {
    for (;;) {
      int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer >= 0) ::close(peer);
    }
  }).detach();
  return true;
}

[[noreturn]] void refuse(RequestLog& log, const std::string& reason, const char* kind) {
  say("fatal: " + reason);
  exit_daemon(log, 0, kind);
}

// The scenarios that end or hang the start before it reads its settings.
void run_scenario(RequestLog& log, const Scenario& scenario) {
  switch (scenario.kind) {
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
}

// Every area of the API, and the watch of slskd.yml.
void add_routes(Context& ctx) {
  add_server_routes(ctx);
  add_share_routes(ctx);
  add_event_routes(ctx);
  add_search_routes(ctx);
  add_transfer_routes(ctx);
  add_user_routes(ctx);
  add_chat_routes(ctx);
  add_room_routes(ctx);
  add_control_routes(ctx);
  watch_config(ctx);
}

// Binds the web server (and the HTTPS listener), says so, logs in and serves until stopped.
[[noreturn]] void serve(httplib::Server& server, RequestLog& log, const Settings& settings,
                        Login& login) {
  // Each idle keep-alive connection holds a worker; the app's pollers and a test's own
  // client together can exceed httplib's default of eight.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // No SO_REUSEPORT: a second daemon on a taken port must fail to bind, as the real one does.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  const std::string web = settings.ip_address + ":" + std::to_string(settings.web_port);
  if (!server.bind_to_port(settings.ip_address, settings.web_port))
    refuse(log, "cannot bind the web server to " + web, "bind");
  if (settings.https && !open_https(settings.https_port))
    refuse(log, "cannot bind the HTTPS listener to 0.0.0.0:" + std::to_string(settings.https_port),
           "https bind");
  Json listening = Json::object();
  listening["kind"] = "listening";
  listening["address"] = settings.ip_address;
  listening["port"] = settings.web_port;
  listening["https_port"] = settings.https ? Json(settings.https_port) : Json(nullptr);
  log.note(std::move(listening));
  say("listening on " + web);
  login.connect();
  server.listen_after_bind();
  exit_daemon(log, 0, "server stopped");
}

int run(int argc, char** argv) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> all(argv, argv + argc);
  const auto line = parse_command_line({all.begin() + 1, all.end()});
  const auto scenario = scenario_from_environment();
  if (!scenario) {
    say("fake-slskd: " + scenario.error());
    return 2;
  }
  const char* log_path = std::getenv("FAKE_SLSKD_LOG");
  static RequestLog log(log_path ? log_path : "");

  const Environment env = slskd_environment();
  const auto settings =
      line ? read_settings(*line, env) : std::expected<Settings, std::string>(std::unexpect, "");
  log.start(start_record(all, line ? line->config : "", *scenario, env, line, settings));
  watch_signals(log, set);

  run_scenario(log, *scenario);
  if (!line) refuse(log, "bad command line: " + line.error(), "command line");
  if (!settings) refuse(log, "invalid configuration: " + settings.error(), "config");
  if (scenario->kind == ScenarioKind::StderrFlood) flood(2);
  if (scenario->kind == ScenarioKind::OutputFlood) flood(1);

  if (auto why = make_app_dir(line->app_dir); !why.empty()) refuse(log, why, "app dir");
  if (!take_instance_lock(line->app_dir))
    refuse(log, "another instance is running (" + line->app_dir + "/.lock is held)", "lock");

  static const Store store(line->app_dir);
  static std::vector<std::function<void()>> on_login;
  static Shared shared{
      EventLog(store),
      {},
      {},
      ShareScan(store, log, settings->shares, scan_time()),
      Login(on_login, log, {settings->username, settings->password, settings->can_log_in},
            login_delay()),
      Folders(settings->downloads, settings->incomplete)};
  // Without --no-share-scan the saved cache is restored when it fits, and scanned before the
  // web server answers when it does not.
  if (settings->share_scan && shared.shares.needed()) {
    say("scanning shares");
    shared.shares.run();
  } else if (settings->share_scan) {
    shared.shares.restore();
  }

  static httplib::Server server;
  std::vector<std::string> keys;
  for (const ApiKey& key : settings->api_keys) keys.push_back(key.key);
  static Router router(log, std::move(keys));
  Context ctx{router, log, *line, *scenario, *settings, store, shared, on_login};
  add_routes(ctx);
  router.attach(server);
  serve(server, log, *settings, shared.login);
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
