// A command runner for tests: records what the shell would start, as the
// program followed by each argument in brackets, and answers xdg-mime with
// a fixed text.
//
// Threads: the test's thread only.
#ifndef QUARNEL_TESTS_KD_RECORDING_RUNNER_H_
#define QUARNEL_TESTS_KD_RECORDING_RUNNER_H_

#include <string>
#include <vector>

#include "platform/CommandRunner.h"

class RecordingRunner : public CommandRunner {
 public:
  CommandResult run(const std::string& program, const std::vector<std::string>& args, int,
                    bool, size_t) override {
    std::string line = program;
    for (const std::string& a : args) line += " [" + a + "]";
    calls.push_back(line);
    programs.push_back(program);
    CommandResult r;
    r.started = r.finished = true;
    r.exit_code = 0;
    if (program == "xdg-mime") r.output = mime_answer;
    return r;
  }
  std::vector<std::string> calls;
  std::vector<std::string> programs;
  std::string mime_answer;
};

#endif  // QUARNEL_TESTS_KD_RECORDING_RUNNER_H_
