#include "platform/CommandRunner.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>

namespace {
std::atomic<CommandRunner*> g_runner{nullptr};
}  // namespace

CommandResult CommandRunner::run(const std::string& program,
                                 const std::vector<std::string>& args,
                                 int timeout_ms, bool wait, size_t max_output) {
  CommandResult result;
  QStringList qargs;
  for (const std::string& a : args) qargs << QString::fromStdString(a);
  if (!wait) {
    result.started = QProcess::startDetached(QString::fromStdString(program), qargs);
    return result;
  }
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(QString::fromStdString(program), qargs, QIODevice::ReadOnly);
  if (!process.waitForStarted(timeout_ms)) return result;
  result.started = true;
  if (process.waitForFinished(timeout_ms) &&
      process.exitStatus() == QProcess::NormalExit) {
    result.finished = true;
    result.exit_code = process.exitCode();
  } else {
    process.kill();
    process.waitForFinished(1000);
  }
  QByteArray out = process.readAllStandardOutput();
  result.output.assign(out.constData(),
                       std::min(static_cast<size_t>(out.size()), max_output));
  return result;
}

CommandRunner& command_runner() {
  static CommandRunner real;
  CommandRunner* r = g_runner.load();
  return r != nullptr ? *r : real;
}

void set_command_runner(CommandRunner* runner) { g_runner.store(runner); }
