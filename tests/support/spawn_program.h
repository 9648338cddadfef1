// Starts a program of the build with its standard input and output on
// pipes, for the tests and benchmarks that run it as a user would.
#ifndef QUARNEL_TESTS_SUPPORT_SPAWN_PROGRAM_H_
#define QUARNEL_TESTS_SUPPORT_SPAWN_PROGRAM_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

// Runs `program` with `args`; *in and *out get the parent's ends of its
// standard input and output. -1 when it cannot be started.
inline pid_t SpawnProgram(const char* program, std::vector<std::string> args, int* in, int* out) {
  int pin[2], pout[2];
  if (pipe2(pin, O_CLOEXEC) != 0) return -1;
  if (pipe2(pout, O_CLOEXEC) != 0) {
    close(pin[0]);
    close(pin[1]);
    return -1;
  }
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Run with standard input closed, a pipe end may already be 0 or 1:
    // dup2 onto itself would leave it to close at exec.
    auto onto = [](int fd, int target) {
      if (fd == target) fcntl(fd, F_SETFD, 0);
      else dup2(fd, target);
    };
    onto(pin[0], 0);
    onto(pout[1], 1);
    execv(program, argv.data());
    _exit(127);
  }
  close(pin[0]);
  close(pout[1]);
  *in = pin[1];
  *out = pout[0];
  return pid;
}

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_SPAWN_PROGRAM_H_
