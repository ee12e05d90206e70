/*
 * Runs real programs such as sh, printf, tee and sleep through cv::proc and checks what comes
 * back. The run() tests pass an argument list, optional input text and options, then compare the
 * exit status and the captured texts. The spawn() tests hold a Child and drive it step by step:
 * read its pipes, kill it, wait for it, or let it go out of scope. Results are asserted before
 * they are dereferenced, because a failed start yields an error and no child. Some tests change
 * state of the whole process, such as environment variables or the subreaper flag, and put it back
 * before they end.
 */
#include "cv/base/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <string>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace {

using cv::proc::Stdio;
using cv::proc::Stream;

TEST(ProcessTest, ArgumentsReachTheProgramVerbatim) {
  // printf is run directly: no shell sees these, so nothing is split or expanded.
  const std::vector<std::string> args = {"a b", "it's \"quoted\"", "$HOME", "*", "", "; exit 1"};
  // The backslash and n reach printf as two characters, and printf itself turns them into a
  // newline. It reuses the format while arguments remain, so six arguments give six bracketed
  // lines, and the empty one shows up as "[]".
  std::vector<std::string> argv = {"printf", "[%s]\\n"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = cv::proc::run(argv);
  ASSERT_TRUE(out) << out.error().chain();
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->stdout_text, "[a b]\n[it's \"quoted\"]\n[$HOME]\n[*]\n[]\n[; exit 1]\n");
}

TEST(ProcessTest, ChildInheritsOnlyItsStandardStreams) {
  // A descriptor opened without close-on-exec, as some libraries do.
  const int fd = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are the standard streams, which the child does get, so the probe means
  // something only from 3 upward. A failed open, -1, stops here too.
  ASSERT_GE(fd, 3);
  // The shell expands $$ to its own pid, so with descriptor 3 it looks for fd/3 in its own table,
  // not in this process's.
  const std::string probe = "[ -e /proc/$$/fd/" + std::to_string(fd) + " ]";
  auto out = cv::proc::run({"sh", "-c", probe});
  ::close(fd);
  ASSERT_TRUE(out) << out.error().chain();
  // 1 is the answer "no such entry"; a mistake in the expression itself would give a status above
  // 1.
  EXPECT_EQ(out->status.code, 1) << "the child saw descriptor " << fd;
}

TEST(ProcessTest, RunFeedsStdinAndCapturesBothOutputsAndTheExitCode) {
  // cat copies until end-of-file, so the script gets to its echo and exit only if run() closes the
  // child's input after the last byte.
  auto out = cv::proc::run({"/bin/sh", "-c", "cat; echo oops >&2; exit 3"}, "line one\nline two");
  ASSERT_TRUE(out) << out.error().chain();
  EXPECT_EQ(out->stdout_text, "line one\nline two");
  EXPECT_EQ(out->stderr_text, "oops\n");
  EXPECT_EQ(out->status, (cv::proc::ExitStatus{3, 0, false}));
  EXPECT_EQ(out->status.to_string(), "exit status: 3");

  // More than a pipe holds on every stream at once must not stall.
  std::string big(1 << 20, 'x');
  // tee sends its 1 MiB of input to both outputs. If run() wrote all the input before reading, tee
  // would block on a full output pipe, stop reading, and both sides would wait for each other.
  auto echo = cv::proc::run({"/bin/sh", "-c", "tee /dev/stderr"}, big);
  ASSERT_TRUE(echo) << echo.error().chain();
  EXPECT_EQ(echo->stdout_text.size(), big.size());
  EXPECT_EQ(echo->stderr_text.size(), big.size());

  // A child that ignores its input does not break the run.
  auto ignoring = cv::proc::run({"/bin/true"}, big);
  // true can exit before the input is written, leaving a pipe with no reader. That must neither
  // end this process through SIGPIPE nor turn a successful run into an error.
  ASSERT_TRUE(ignoring) << ignoring.error().chain();
  EXPECT_TRUE(ignoring->status.success());
}

TEST(ProcessTest, MissingProgramIsAnError) {
  // The first name has no slash and is searched for in PATH; the second is a path and is tried as
  // it stands. Both must end in an error that names the program.
  for (const std::string prog : {"corvane-no-such-program", "/nonexistent/bin/tool"}) {
    auto out = cv::proc::run({prog});
    ASSERT_FALSE(out) << prog;
    EXPECT_NE(out.error().chain().find(prog), std::string::npos) << out.error().chain();
    EXPECT_NE(out.error().chain().find("No such file"), std::string::npos) << out.error().chain();
  }
  // An empty argument list has no program to start, so it gives an error as well.
  EXPECT_FALSE(cv::proc::spawn({}));
}

TEST(ProcessTest, WorkingDirectoryAndEnvironment) {
  cv::test::TempDir dir;
  cv::proc::Options opts;
  opts.cwd = dir.path();
  opts.env = {{"CV_PROC_TEST", "a b"}, {"HOME", "/elsewhere"}};
  auto out = cv::proc::run(
      {"/bin/sh", "-c", "pwd -P; echo \"$CV_PROC_TEST|$HOME\"; test -n \"$PATH\""}, {}, opts);
  ASSERT_TRUE(out) << out.error().chain();
  EXPECT_TRUE(out->status.success()) << "the rest of the environment is kept";
  // pwd -P prints the folder with its links resolved, so the expected path has to be made
  // canonical too, or the test would fail where the temporary folder lies behind a link.
  EXPECT_EQ(out->stdout_text,
            std::filesystem::canonical(dir.path()).string() + "\na b|/elsewhere\n");
}

TEST(ProcessTest, VariablesLeftOutByPrefix) {
  ::setenv("CV_PROC_LEAK_A", "a", 1);
  ::setenv("CV_PROC_LEAKED", "b", 1);
  ::setenv("CV_PROC_KEEP", "c", 1);
  // ${X-unset} prints "unset" only for a variable that does not exist. One that was merely emptied
  // would print nothing, so removal and blanking can be told apart.
  const std::string probe =
      R"(echo "${CV_PROC_LEAK_A-unset}|${CV_PROC_LEAKED-unset}|${CV_PROC_KEEP-unset}")";
  cv::proc::Options opts;
  // A prefix, not a full name: it covers CV_PROC_LEAK_A and CV_PROC_LEAKED but not CV_PROC_KEEP.
  opts.env_remove_prefixes = {"CV_PROC_LEAK"};
  auto out = cv::proc::run({"/bin/sh", "-c", probe}, {}, opts);
  // What the caller sets explicitly still arrives.
  opts.env = {{"CV_PROC_LEAKED", "set"}};
  auto set = cv::proc::run({"/bin/sh", "-c", probe}, {}, opts);
  ::unsetenv("CV_PROC_LEAK_A");
  ::unsetenv("CV_PROC_LEAKED");
  ::unsetenv("CV_PROC_KEEP");
  // The assertions wait until the variables are unset, because a failed ASSERT returns at once and
  // would leave them to later tests.
  ASSERT_TRUE(out) << out.error().chain();
  EXPECT_EQ(out->stdout_text, "unset|unset|c\n");
  ASSERT_TRUE(set) << set.error().chain();
  EXPECT_EQ(set->stdout_text, "unset|set|c\n");
}

TEST(ProcessTest, StderrSharesTheStdoutPipeInOrder) {
  cv::proc::Options opts;
  opts.stdout_mode = Stdio::Pipe;
  opts.stderr_mode = Stdio::Pipe;  // ignored: stderr follows stdout
  opts.stderr_to_stdout = true;
  auto child = cv::proc::spawn(
      {"/bin/sh", "-c", "echo one; echo two >&2; echo three >&2; echo four; exit 5"}, opts);
  ASSERT_TRUE(child) << child.error().chain();
  // With both outputs on one pipe there is no separate stderr descriptor to hand out.
  EXPECT_EQ(child->take_fd(Stream::Err), -1);
  auto text = child->read_all_stdout();
  ASSERT_TRUE(text) << text.error().chain();
  EXPECT_EQ(*text, "one\ntwo\nthree\nfour\n");
  EXPECT_EQ(child->wait()->code, 5);

  auto out = cv::proc::run({"/bin/sh", "-c", "echo a; echo b >&2"}, {}, opts);
  ASSERT_TRUE(out) << out.error().chain();
  EXPECT_EQ(out->stdout_text, "a\nb\n");
  EXPECT_EQ(out->stderr_text, "");
}

TEST(ProcessTest, KillWaitAndTryWait) {
  cv::proc::Options opts;
  opts.stdout_mode = Stdio::Null;
  auto child = cv::proc::spawn({"sleep", "30"}, opts);
  ASSERT_TRUE(child) << child.error().chain();
  EXPECT_GT(child->pid(), 0);
  // Two layers: the outer result says whether the query worked, the inner optional stays empty
  // while the child still runs.
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());

  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status) << status.error().chain();
  EXPECT_FALSE(status->exited());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_EQ(status->to_string(), "signal: 9 (SIGKILL)");
  // Once reaped, the same status comes back and a kill is a harmless no-op.
  EXPECT_EQ(child->wait().value(), *status);
  EXPECT_EQ(child->try_wait().value(), *status);
  EXPECT_TRUE(child->kill());
  EXPECT_FALSE(child->read_all_stdout()) << "stdout was not piped";
}

TEST(ProcessTest, PipedOutputReaders) {
  cv::proc::Options opts;
  opts.stdout_mode = Stdio::Pipe;
  opts.stderr_mode = Stdio::Pipe;
  // Closing stdout with exec >&- gives the line reader its end-of-file while stderr stays open.
  // The last exec puts sleep in the shell's place under the same pid, so the kill below hits the
  // process that holds the pipe.
  auto spawned = cv::proc::spawn(
      {"/bin/sh", "-c",
       "echo a; echo; printf 'b\\nlast'; exec >&-; printf early >&2; exec sleep 30"},
      opts);
  ASSERT_TRUE(spawned) << spawned.error().chain();
  cv::proc::Child child = std::move(*spawned);
  EXPECT_FALSE(spawned->valid());

  // Lines end at end-of-file, here when the child closes its stdout; the last needs no '\n'.
  std::vector<std::string> lines;
  ASSERT_TRUE(child.read_lines(Stream::Out, [&](std::string_view l) { lines.emplace_back(l); }));
  // The bytes are "a\n\nb\nlast": the blank line arrives as an empty string instead of being
  // skipped.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b", "last"}));

  // A bounded read answers what arrived while the child still holds the pipe open.
  auto err = child.read_for(Stream::Err, std::chrono::milliseconds(1000));
  ASSERT_TRUE(err) << err.error().chain();
  EXPECT_EQ(*err, "early");
  ASSERT_TRUE(child.kill());
  EXPECT_EQ(child.wait()->signal, SIGKILL);
}

TEST(ProcessTest, DroppingARunningChild) {
  pid_t killed_pid = 0;
  {
    auto child = cv::proc::spawn({"sleep", "30"});
    ASSERT_TRUE(child);
    // The pid is copied out because the handle is gone once the scope ends.
    killed_pid = child->pid();
  }
  // Killed and reaped: not even a zombie is left to signal.
  EXPECT_EQ(::kill(killed_pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  pid_t kept_pid = 0;
  {
    cv::proc::Options opts;
    opts.kill_on_drop = false;
    auto child = cv::proc::spawn({"sleep", "30"}, opts);
    ASSERT_TRUE(child);
    kept_pid = child->pid();
  }
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(::kill(kept_pid, 0), 0) << "a detached child keeps running";
  ::kill(kept_pid, SIGKILL);  // its reaper thread collects it
}

// A `sleep` started by a process of its own that ends right after: the sleeper's pid. This
// process is the subreaper, so the orphan becomes its child and its end can be read.
pid_t orphan_of_an_ended_parent(int death_signal) {
  // The forked process has its own memory, so the sleeper's pid has to come back through a pipe.
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t parent = ::fork();
  if (parent == 0) {
    ::close(fds[0]);
    cv::proc::Options opts;
    opts.parent_death_signal = death_signal;
    auto child = cv::proc::spawn({"sleep", "300"}, opts);
    const pid_t pid = child ? child->pid() : -1;
    ssize_t written = ::write(fds[1], &pid, sizeof pid);
    // Ends as a crash would: nothing of ours runs, the child record is never dropped.
    ::_exit(written == sizeof pid ? 0 : 1);
  }
  ::close(fds[1]);
  pid_t pid = -1;
  if (::read(fds[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  ::close(fds[0]);
  int raw = 0;
  ::waitpid(parent, &raw, 0);
  // The starting process has been waited for by now, so the caller's checks begin with the sleeper
  // already orphaned.
  return pid;
}

TEST(ProcessTest, AChildAskedToDieWithItsParentDoesSoHoweverTheParentEnds) {
  // Set before the first fork: waitpid works only on a process's own children, and without this
  // the orphan would go to another ancestor.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    int death_signal;
    bool survives;
  };
  for (const Case& c : {Case{SIGKILL, false}, Case{SIGTERM, false}, Case{0, true}}) {
    SCOPED_TRACE(c.death_signal);
    const pid_t pid = orphan_of_an_ended_parent(c.death_signal);
    ASSERT_GT(pid, 0);
    int raw = 0;
    if (c.survives) {
      EXPECT_EQ(::waitpid(pid, &raw, WNOHANG), 0) << "the orphan ended without being asked";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      continue;
    }
    // The death signal arrives some time after the parent's end, so this polls. The poll that
    // succeeds also reaps the sleeper and leaves its status in raw.
    ASSERT_TRUE(cv::test::eventually([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }));
    ASSERT_TRUE(WIFSIGNALED(raw));
    EXPECT_EQ(WTERMSIG(raw), c.death_signal);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ProcessTest, StartFailuresInTheChildAreReported) {
  cv::test::TempDir dir;
  cv::test::write_file(dir / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::vector<std::string> argv;
    cv::proc::Options options;
    std::string cause;
  };
  cv::proc::Options missing_cwd;
  missing_cwd.cwd = dir / "gone";
  const Case cases[] = {
      {{(dir / "not-executable").string()}, {}, "Permission denied"},
      {{"sh", "-c", "true"}, missing_cwd, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    auto child = cv::proc::spawn(c.argv, c.options);
    ASSERT_FALSE(child);
    // The second case reads "failed to start sh: No such file or directory": the message names the
    // program even though the folder is what is missing.
    EXPECT_EQ(child.error().chain(), "failed to start " + c.argv[0] + ": " + c.cause);
  }
}

}  // namespace
