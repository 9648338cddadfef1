/*
 * Runs small system programs and checks arguments, output, exit codes and limits.
 */
#include "platform/CommandRunner.h"

#include <gtest/gtest.h>

TEST(CommandRunner, RunsWithoutAShell) {
  // printf repeats its format for each argument; a shell would have expanded $HOME and the
  // asterisk.
  CommandResult r = command_runner().run("printf", {"%s|", "a b", "$HOME;", "*"});
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "a b|$HOME;|*|");
}

TEST(CommandRunner, ExitCodesTimeOutsAndMissingPrograms) {
  EXPECT_EQ(command_runner().run("false", {}).exit_code, 1);
  CommandResult slow = command_runner().run("sleep", {"5"}, 200);
  EXPECT_TRUE(slow.started);
  EXPECT_FALSE(slow.finished);
  EXPECT_FALSE(command_runner().run("/no/such/program", {}).started);
  // Of 5000 bytes written, only the first 100 are kept.
  CommandResult big = command_runner().run("head", {"-c", "5000", "/dev/zero"}, 5000, true, 100);
  EXPECT_EQ(big.output.size(), 100u);
}
