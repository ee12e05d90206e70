// The daemon as a process: how it is started, orphans of this installation, its output and
// what is shown of it.

#include "cv/slsk/sidecar/daemon_process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <expected>
#include <memory>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "cv/base/process.hpp"
#include "cv/slsk/sidecar/local_resources.hpp"
#include "fakes/fake_http.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace {

using cv::test::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the daemon's life as a process against real child processes: picking out and ending
// leftovers, starting and abandoning a run, and masking and cutting what it printed. The leftover
// tests wait until /proc or a log shows that their candidates are set up and only then call
// kill_stale_slskd, since a process seen before its exec could not be recognised. The start tests
// call spawn_slskd with the fake daemon or a shell script in its place; a fake server's /health
// decides when a script counts as ready. The display tests pass text straight to the masking
// functions or read it from a pipe.
bool ended(cv::proc::Child& child) {
  auto status = child.try_wait();
  return status && status->has_value();
}

// Waits until /proc shows the process with its final argument vector (after its exec).
bool shows_argv(int pid, const std::string& first) {
  // /proc files have no size: read them as streams.
  return eventually([&] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each argument in cmdline ends in a NUL byte, so adding one here makes the whole of argv[0]
    // count: /a/slskd does not match /a/slskd2. A file that cannot be read gives an empty text and
    // another try.
    return text.rfind(first + '\0', 0) == 0;
  });
}

// A fake daemon installed at `exe`, started as a start starts it, that never becomes ready.
cv::Result<cv::proc::Child> start_hanging(const fs::path& exe, const fs::path& config,
                                          bool ignore_term = false, const fs::path& log = {}) {
  cv::proc::Options options;
  options.env = {{"FAKE_SLSKD_SCENARIO", "hang"}};
  if (!log.empty()) options.env.emplace_back("FAKE_SLSKD_LOG", log.string());
  if (ignore_term) options.env.emplace_back("FAKE_SLSKD_IGNORE_TERM", "1");
  options.stderr_mode = cv::proc::Stdio::Null;
  // Nothing a failed test started outlives it.
  options.parent_death_signal = SIGKILL;
  // The app directory and the lack of --no-share-scan differ from what spawn_slskd passes, yet the
  // tests expect this run to count as ours, so neither can be part of the match.
  return cv::proc::spawn({exe.string(), "--config", config.string(), "--app-dir", "/nowhere",
                          "--no-version-check", "--no-logo"},
                         options);
}

// Any program, with the fake daemon in it hanging and nothing outliving the test.
cv::Result<cv::proc::Child> start_program(const std::vector<std::string>& argv) {
  cv::proc::Options options;
  options.env = {{"FAKE_SLSKD_SCENARIO", "hang"}};
  options.stdout_mode = cv::proc::Stdio::Null;
  options.stderr_mode = cv::proc::Stdio::Null;
  options.parent_death_signal = SIGKILL;
  return cv::proc::spawn(argv, options);
}

void install_fake(const fs::path& exe) {
  fs::create_directories(exe.parent_path());
  fs::copy_file(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", exe);
}

TEST(StaleDaemons, OnlyThisInstallationsExactCommandLineIsEnded) {
  cv::test::TempDir home;
  const fs::path exe = home / "bin/slskd";
  const fs::path config = home / "data/slskd.yml";
  install_fake(exe);
  auto orphan = start_hanging(exe, config);
  ASSERT_TRUE(orphan) << orphan.error().chain();
  // Decoys: the marker and both paths in one command-line word, and another configuration.
  const std::string decoy_argv0 = "x " + exe.string() + " --config " + config.string();
  // bash takes the word after the script as $0, and exec -a makes it argv[0] of sleep. A search
  // through the joined command line would find the executable and --config in it; a comparison
  // word by word does not.
  auto decoy = cv::proc::spawn({"bash", "-c", "exec -a \"$0\" sleep 300", decoy_argv0});
  ASSERT_TRUE(decoy);
  auto other = start_hanging(exe, home / "other/slskd.yml");
  ASSERT_TRUE(other);
  ASSERT_TRUE(shows_argv(orphan->pid(), exe.string()));
  ASSERT_TRUE(shows_argv(decoy->pid(), decoy_argv0));
  ASSERT_TRUE(shows_argv(other->pid(), exe.string()));

  auto signalled = cv::slsk::kill_stale_slskd(exe, config, 5s);
  EXPECT_EQ(signalled, std::vector<int>{orphan->pid()});
  EXPECT_TRUE(eventually([&] { return ended(*orphan); }));
  EXPECT_FALSE(ended(*decoy));
  EXPECT_FALSE(ended(*other));
}

// Changing user with setpriv needs the privilege to do so; without it that program exits and the
// test stops at shows_argv.
TEST(StaleDaemons, OnlyOurUsersRunsOfTheInstalledExecutableCount) {
  cv::test::TempDir home;
  // Another user must reach the installed executable for the case that runs it as one.
  fs::permissions(home.path(), fs::perms(0755));
  const fs::path exe = home / "bin/slskd";
  const fs::path config = home / "data/slskd.yml";
  install_fake(exe);
  const fs::path copy = home / "elsewhere/slskd";
  install_fake(copy);
  const std::vector<std::string> args = {"--config", config.string(),      "--app-dir",
                                         "/nowhere", "--no-version-check", "--no-logo"};
  auto with_args = [&](std::vector<std::string> argv) {
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  };
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string shown_first;  // argv[0] as /proc shows it once the program runs
    bool ours;
  };
  // Started before the update below replaces the executable.
  const Case replaced = {"ours, its executable replaced since", with_args({exe.string()}),
                         exe.string(), true};
  // A change of user clears the parent death signal, so setpriv is told to keep it; otherwise that
  // child could outlive a failed test. In the look-alike, bash gets the executable's path as $0
  // and the copy plus the shared arguments as $@: the copy then runs with argv[0] naming the
  // executable, and only the file behind it differs.
  std::vector<Case> cases = {
      {"ours", with_args({exe.string()}), exe.string(), true},
      {"another user's run of the same executable",
       with_args({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig",
                  "keep", exe.string()}),
       exe.string(), false},
      // Our exact command line, written by another program.
      {"a look-alike",
       with_args({"bash", "-c", "exec -a \"$0\" \"$@\"", exe.string(), copy.string()}),
       exe.string(), false},
  };
  // The kernel's record names the interpreter, not what it runs: that proves nothing.
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  if (fs::exists(loader))
    cases.push_back(
        {"run through an interpreter", with_args({loader, exe.string()}), loader, false});

  // Index 0 is the replaced run and index i is cases[i - 1]; the trace in the last loop relies on
  // this order.
  std::vector<cv::proc::Child> children;
  std::vector<int> ours;
  for (const Case* c : {&replaced}) {
    auto child = start_program(c->argv);
    ASSERT_TRUE(child) << child.error().chain();
    ASSERT_TRUE(shows_argv(child->pid(), c->shown_first)) << c->what;
    ours.push_back(child->pid());
    children.push_back(std::move(*child));
  }
  // An update renames a new file over the old one.
  fs::copy_file(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", home / "bin/slskd.new");
  // The running process keeps the old file while the path now names the new one; Linux then shows
  // its executable link with " (deleted)" at the end. The runs started below use the new file.
  fs::rename(home / "bin/slskd.new", exe);
  for (const Case& c : cases) {
    auto child = start_program(c.argv);
    ASSERT_TRUE(child) << c.what << ": " << child.error().chain();
    ASSERT_TRUE(shows_argv(child->pid(), c.shown_first)) << c.what;
    if (c.ours) ours.push_back(child->pid());
    children.push_back(std::move(*child));
  }

  auto signalled = cv::slsk::kill_stale_slskd(exe, config, 5s);
  std::sort(signalled.begin(), signalled.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(signalled, ours);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const bool is_ours = std::find(ours.begin(), ours.end(), children[i].pid()) != ours.end();
    SCOPED_TRACE(i == 0 ? replaced.what : cases[i - 1].what);
    if (is_ours)
      EXPECT_TRUE(eventually([&] { return ended(children[i]); }));
    else
      EXPECT_FALSE(ended(children[i]));
  }
}

TEST(StaleDaemons, OneThatIgnoresTheRequestIsKilledAfterTheGrace) {
  cv::test::TempDir home;
  const fs::path exe = home / "bin/slskd";
  const fs::path config = home / "slskd.yml";
  install_fake(exe);
  auto stubborn = start_hanging(exe, config, true, home / "fake.log");
  ASSERT_TRUE(stubborn);
  // Its start line comes after it has set its signals aside.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::exists(home / "fake.log", ec) &&
           cv::test::read_file(home / "fake.log").find("\"start\"") != std::string::npos;
  }));
  cv::slsk::kill_stale_slskd(exe, config, 300ms);
  ASSERT_TRUE(eventually([&] { return ended(*stubborn); }));
  // SIGTERM here would mean that the request arrived before the fake had started to ignore it.
  EXPECT_EQ(stubborn->wait()->signal, SIGKILL);
}

// A shell script playing the daemon, at home/bin/slskd; data_dir is home/data.
struct ScriptDaemon {
  // Declared first because exe and data_dir are built from it, and members are initialised in the
  // order of declaration.
  cv::test::TempDir home;
  fs::path exe = home / "bin/slskd";
  fs::path data_dir = home / "data";
  cv::slsk::SlskdConfigFile config;

  // Port 0 asks for a free port that nobody serves, so such a daemon never becomes healthy; tests
  // that need readiness pass their fake server's port.
  explicit ScriptDaemon(const std::string& body, std::uint16_t web_port = 0) {
    cv::test::write_file(exe, "#!/bin/sh\n" + body + "\n");
    fs::permissions(exe, fs::perms::owner_all);
    // Nothing answers on a port that was free a moment ago.
    config.web.port = web_port != 0 ? web_port : *cv::slsk::free_local_port();
    config.web.authentication.password = "w3b-pa55";
    config.web.authentication.api_keys["corvane"].key = "k3y-0123456789abcdef";
    config.soulseek.password = "hunter2";
  }

  std::string config_path() const { return (data_dir / "slskd.yml").string(); }
  auto spawn(std::chrono::milliseconds deadline = 60s) const {
    return cv::slsk::spawn_slskd(exe, data_dir, config, {.deadline = deadline});
  }
};

TEST(DaemonStart, TheDaemonStartsFromTheWrittenFileWithOurCommandLineOnly) {
  cv::test::TempDir home;
  const fs::path data_dir = home / "data";
  auto ports = cv::slsk::two_free_local_ports();
  ASSERT_TRUE(ports);
  cv::slsk::SlskdConfigFile config;
  config.web.port = ports->first;
  config.web.ip_address = "127.0.0.1";
  config.web.authentication.username = "corvane";
  config.web.authentication.password = "w3b-pa55";
  config.web.authentication.api_keys["corvane"] = {
      .key = "k3y-0123456789abcdef", .role = "ReadWrite", .cidr = "127.0.0.1/32"};
  config.soulseek.username = "kat";
  config.soulseek.password = "hunter2";
  config.soulseek.listen_port = ports->second;
  config.directories = {(home / "dl").string(), (home / "part").string()};
  // Two folders of one name, and limits of 0: each alone would stop the daemon.
  config.shares.directories = {(home / "a/Music").string(), (home / "b/music").string()};
  for (const auto& folder : {config.directories.downloads, config.directories.incomplete,
                             config.shares.directories[0], config.shares.directories[1]})
    fs::create_directories(folder);
  fs::create_directories(data_dir);
  // The command line carries only the path of this file, and the fake takes its settings from it,
  // so it is written before the start. The script tests skip this, as their scripts read no
  // configuration.
  ASSERT_TRUE(cv::slsk::write_slskd_config(data_dir, config));

  // The fake's own variable has to reach the daemon, while the SLSKD_ ones set below must be
  // dropped on the way: env_slskd is expected to be empty.
  const fs::path log = home / "fake.log";
  ::setenv("FAKE_SLSKD_LOG", log.c_str(), 1);
  ::setenv("SLSKD_SHARED_DIR", home.path().c_str(), 1);
  ::setenv("SLSKD_NO_HTTPS", "false", 1);
  // The result is checked only after the variables are unset: a failing ASSERT returns at once and
  // would leave them set for later tests in this process.
  auto started = cv::slsk::spawn_slskd(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", data_dir, config,
                                       {.deadline = 60s});
  ::unsetenv("FAKE_SLSKD_LOG");
  ::unsetenv("SLSKD_SHARED_DIR");
  ::unsetenv("SLSKD_NO_HTTPS");
  ASSERT_TRUE(started) << started.error().error.chain();

  const std::string text = cv::test::read_file(log);
  const auto start = nlohmann::json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(start["argv"], nlohmann::json({(fs::path(CV_TEST_BIN_DIR) / "fake-slskd").string(),
                                           "--config", (data_dir / "slskd.yml").string(),
                                           "--app-dir", (data_dir / "app").string(),
                                           "--no-version-check", "--no-logo", "--no-share-scan"}));
  EXPECT_EQ(start["env_slskd"], nlohmann::json::array());
  EXPECT_EQ(start["https"]["enabled"], false);
  // Share names clash regardless of case: after Music, the second folder music is shared as
  // music-2, its own spelling with a number added.
  EXPECT_EQ(start["share_names"], nlohmann::json({"Music", "music-2"}));
  EXPECT_TRUE(cv::slsk::kill_and_wait(started->child));
}

TEST(DaemonStart, AnEndedStartShowsTheLastLinesOfTheOutput) {
  struct Case {
    std::string script;
    std::string status;
    std::string shown;
    // True only for status 0 with nothing but blank output: a silent exit 1 and a status 0 with a
    // message both leave it false.
    bool silent_clean_exit;
  };
  // In the last case twelve rounds write 24 lines, and the last ten are both streams of rounds 8
  // to 12. Reading the streams through separate pipes would lose the order between them.
  const Case cases[] = {
      // Configuration checks end the daemon with status 0, the reason on standard output.
      {"echo 'Invalid configuration:'\n"
       "echo '  password hunter2, key k3y-0123456789abcdef: refused'\nexit 0",
       "exit status: 0", "Invalid configuration:\n  password ***, key ***: refused", false},
      {"exit 0", "exit status: 0", "", true},
      {"echo; echo '   ' >&2; exit 0", "exit status: 0", "", true},
      {"exit 1", "exit status: 1", "", false},
      // Both streams, in the order written; the last ten lines.
      {"for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo \"out $i\"; echo \"err $i\" >&2; done\n"
       "exit 3",
       "exit status: 3",
       "out 8\nerr 8\nout 9\nerr 9\nout 10\nerr 10\nout 11\nerr 11\nout 12\nerr 12", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptDaemon daemon(c.script);
    auto started = daemon.spawn();
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error().error.texts(),
        std::vector<std::string>{fmt::format("slskd exited during startup with {} (config: {}): {}",
                                             c.status, daemon.config_path(), c.shown)});
    EXPECT_EQ(started.error().silent_clean_exit, c.silent_clean_exit);
  }
}

// Each flood writes 300000 bytes to each stream, far more than the 64 KiB a Linux pipe holds by
// default, so the script stops midway unless someone keeps reading.
TEST(DaemonStart, FloodsOfOutputNeverHoldTheDaemonUp) {
  // Healthy only once the daemon got past its first flood.
  cv::test::TempDir marks;
  cv::test::FakeHttpServer web;
  // Answers 503 until the script has touched its mark, so a successful spawn proves that the first
  // flood was read during the start.
  web.get("/health", [&](const httplib::Request&, httplib::Response& res) {
    res.status = fs::exists(marks / "flooded") ? 200 : 503;
  });
  const std::string flood =
      "head -c 300000 /dev/zero | tr '\\0' o\nhead -c 300000 /dev/zero | tr '\\0' e >&2\n";
  // Opens a single quote that each use closes after the file name, as in 'dir/flooded'.
  const std::string at = "'" + marks.path().string() + "/";
  // The script floods, marks flooded, waits for go, floods again and marks done; it then becomes
  // sleep, so that it is still alive for kill_and_wait.
  ScriptDaemon daemon(flood + "touch " + at + "flooded'\n" + "while [ ! -e " + at +
                          "go' ]; do sleep 0.05; done\n" + flood + "touch " + at +
                          "done'\nexec sleep 300",
                      static_cast<std::uint16_t>(web.port()));
  auto started = daemon.spawn();
  ASSERT_TRUE(started) << started.error().error.chain();

  // And after it is ready.
  cv::test::write_file(marks / "go", "");
  // The spawn has returned by now, so something must go on reading for the second flood to finish.
  EXPECT_TRUE(eventually([&] { return fs::exists(marks / "done"); }));
  EXPECT_TRUE(cv::slsk::kill_and_wait(started->child));
}

// A daemon that answers its health check at once, for the tests of its lifetime.
struct HealthyScript {
  cv::test::FakeHttpServer web;
  std::unique_ptr<ScriptDaemon> daemon;
  explicit HealthyScript(const std::string& body) {
    web.get("/health", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("Healthy", "text/plain");
    });
    daemon = std::make_unique<ScriptDaemon>(body, static_cast<std::uint16_t>(web.port()));
  }
};

// Linux sends the parent death signal when the thread that made the child ends, even if its
// process goes on. A caller must therefore spawn from a thread that lives as long as the daemon
// should.
TEST(DaemonStart, TheKernelEndsTheDaemonWhenWhatStartedItGoes) {
  HealthyScript healthy("exec sleep 300");
  std::optional<std::expected<cv::slsk::DaemonProcess, cv::slsk::SpawnFailure>> started;
  // The thread stands for the whole program: when it ends, however it ends, so does the
  // daemon.
  std::thread([&] { started = healthy.daemon->spawn(); }).join();
  ASSERT_TRUE(started && *started) << started->error().error.chain();
  cv::proc::Child& child = (*started)->child;
  ASSERT_TRUE(eventually([&] { return ended(child); }));
  EXPECT_EQ(child.wait()->signal, SIGKILL);
}

TEST(DaemonStart, AnAbandonedStartEndsItsWaitAndTheDaemon) {
  cv::test::TempDir marks;
  // Never healthy: nothing answers on its port.
  ScriptDaemon daemon("echo $$ > '" + (marks / "pid").string() + "'\nexec sleep 300");
  std::atomic<bool> abandoned{false};
  // With a deadline of 600 s, only the callback can end the wait within the time of a test.
  auto pending = std::async(std::launch::async, [&] {
    return cv::slsk::spawn_slskd(daemon.exe, daemon.data_dir, daemon.config, {.deadline = 600s},
                                 [&] { return abandoned.load(); });
  });
  // The shell creates the file before echo writes to it, so the size is tested and not mere
  // existence. On error file_size returns the largest value, which is above 0, so ec must be
  // checked as well.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::file_size(marks / "pid", ec) > 0 && !ec;
  }));
  // exec keeps the pid, so the $$ written by the shell is also the pid of sleep.
  const std::string pid = cv::test::read_file(marks / "pid");
  abandoned = true;
  auto started = pending.get();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().error.chain(), "slskd start abandoned");
  // A killed child that nobody has waited for keeps its /proc entry, so a missing entry shows that
  // the daemon was reaped too. The newline that echo added is cut off the pid.
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

TEST(DaemonErrorStream, SecretsAreMaskedAndLongTextsCut) {
  // The empty secret has to be skipped: it would match at every position.
  const std::vector<std::string> secrets = {"k3y", "", "pa55"};
  EXPECT_EQ(cv::slsk::redact_for_display("bad key k3y and pa55, k3y again", secrets),
            "bad key *** and ***, *** again");
  std::string long_text(10000, 'a');
  long_text += "é end";
  auto cut = cv::slsk::redact_for_display(long_text, secrets, 100);
  EXPECT_LE(cut.size(), 110u);
  EXPECT_TRUE(cut.ends_with("é end"));
}

TEST(DaemonErrorStream, SecretsAreFoundInEveryFormOutputWritesThemIn) {
  const std::string password = "pa55 \"w\xC3\xB6rd\"/1";
  const std::string key = "k3y0123456789abcdef";
  const std::vector<std::string> both = {password, key};
  struct Case {
    const char* what;
    std::vector<std::string> secrets;
    std::string text;
    std::string shown;
  };
  // Masking one secret after the other would fail in the last rows. With 7 replaced first, the key
  // no longer matches and its remains show; with abcdef0 replaced first, 123 is left over from
  // ef0123. The expected text covers the whole of abcdef0123 with a single ***.
  const Case cases[] = {
      {"JSON-escaped", both, R"({"password":"pa55 \"w\u00f6rd\"\/1","n":1})",
       R"({"password":"***","n":1})"},
      {"JSON-escaped, hex in upper case", both, R"(["pa55 \"w\u00F6rd\"/1"])", R"(["***"])"},
      {"URL-encoded", both, "password=pa55%20%22w%C3%B6rd%22%2F1&x=1", "password=***&x=1"},
      {"form-encoded, hex in lower case", both, "password=pa55+%22w%c3%b6rd%22%2f1",
       "password=***"},
      {"upper case", both, "KEY=K3Y0123456789ABCDEF PASS=PA55 \"W\xC3\xB6RD\"/1",
       "KEY=*** PASS=***"},
      {"key broken across lines", both, "key k3y01234567\n    89abcdef end", "key *** end"},
      {"key broken by CRLF", both, "key k3y0123456\r\n789abcdef end", "key *** end"},
      // A one-character secret inside the key must not leave the rest of the key to show.
      {"a short secret inside a longer one",
       {"7", key},
       "key k3y0123456789abcdef on 5037",
       "key *** on 503***"},
      {"the same, listed the other way",
       {key, "7"},
       "key k3y0123456789abcdef on 5037",
       "key *** on 503***"},
      {"secrets that overlap", {"abcdef0", "ef0123"}, "x abcdef0123 y", "x *** y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::slsk::redact_for_display(c.text, c.secrets), c.shown);
    EXPECT_EQ(cv::slsk::output_for_display(c.text, c.secrets), c.shown);
  }
}

TEST(DaemonErrorStream, FailuresShowTheLastLinesMasked) {
  struct Case {
    std::string output;
    std::size_t max_lines;
    std::string shown;
  };
  // Masking comes before the line cut. Of x, pa, 55, end the last two lines are 55 and end, with
  // half a secret showing; masked first, the text is x, ***, end and its last two lines are ***
  // and end.
  const Case cases[] = {
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", 10, "3\n4\n5\n6\n7\n8\n9\n10\n11\n12"},
      {"  only line\n\n \n", 10, "only line"},
      // A secret split by the line cut is still masked whole.
      {"x\npa\n55\nend\n", 2, "***\nend"},
      {"bad \xff byte", 10, "bad \uFFFD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(cv::slsk::output_for_display(c.output, {"pa\n55", ""}, c.max_lines), c.shown);
  }
  std::string long_line(10000, 'a');
  long_line += "é end\n";
  const auto cut = cv::slsk::output_for_display(long_line, {}, 10, 100);
  EXPECT_LE(cut.size(), 110u);
  EXPECT_TRUE(cut.ends_with("é end"));
}

TEST(DaemonErrorStream, TheTailKeepsTheLastBytesOfAFlood) {
  cv::proc::Options piped;
  piped.stdout_mode = cv::proc::Stdio::Pipe;
  piped.stderr_mode = cv::proc::Stdio::Null;
  auto writer = cv::proc::spawn(
      {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; echo; echo last"}, piped);
  ASSERT_TRUE(writer);
  cv::slsk::OutputTail tail(writer->take_fd(cv::proc::Stream::Out));
  // 300000 bytes do not fit into the pipe, so the writer can end only once they have been read;
  // waiting for it comes last.
  std::string kept = tail.collect(60s);
  EXPECT_TRUE(kept.ends_with("x\nlast\n"));
  EXPECT_LE(kept.size(), cv::slsk::OutputTail::kKeep);
  EXPECT_TRUE(writer->wait()->success());
}

}  // namespace
