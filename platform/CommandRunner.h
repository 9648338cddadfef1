// CommandRunner: runs a program with an argument vector, never through a
// shell, with a time-out, and collects its standard output.
//
// The process's runner is command_runner(); tests install one that records
// what would run (set_command_runner).
//
// Threads: run() may be called from any thread; installing a runner is
// meant for start-up and test set-up.

#ifndef QUARNEL_PLATFORM_COMMANDRUNNER_H_
#define QUARNEL_PLATFORM_COMMANDRUNNER_H_

#include <functional>
#include <string>
#include <vector>

struct CommandResult {
  bool started = false;   // the program could be started
  bool finished = false;  // it ended before the time-out (else it was killed)
  int exit_code = -1;
  std::string output;     // standard output, at most max_output bytes
};

class CommandRunner {
 public:
  CommandRunner() = default;
  virtual ~CommandRunner() = default;
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Runs program (looked up on PATH) with args and waits up to timeout_ms.
  // With wait false run() returns once the program has started (finished
  // stays false); the program outlives this one, and when it ends in
  // failure (a non-zero exit or a crash) the launch-failure hook hears of
  // it from the calling thread's event loop.
  virtual CommandResult run(const std::string& program,
                            const std::vector<std::string>& args,
                            int timeout_ms = 5000, bool wait = true,
                            size_t max_output = 64 * 1024);
};

// What the real runner calls when a program it did not wait for fails:
// the program, its arguments and its exit code (-1 for a crash).
using LaunchFailureHook =
    std::function<void(const std::string& program, const std::vector<std::string>& args, int code)>;
void set_launch_failure_hook(LaunchFailureHook hook);

// The installed runner; the real one when none is installed.
CommandRunner& command_runner();
// nullptr puts the real one back. REQUIRES: runner outlives its use.
void set_command_runner(CommandRunner* runner);

#endif  // QUARNEL_PLATFORM_COMMANDRUNNER_H_
