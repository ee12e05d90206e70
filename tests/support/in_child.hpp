#pragma once
// Runs a test's step in a forked child, for what cannot be undone in the test's own process
// (a system-call filter) or ends it (a crash).

#include <sys/wait.h>
#include <unistd.h>

namespace cv::test {

// The child exits with what `body` returns, or however `body` ends it; its exit code, or -1
// where it could not be forked or did not exit by itself.
template <class F>
int exit_code_in_child(F&& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(body());
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace cv::test
