#include "platform/CommandRunner.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace {
std::atomic<CommandRunner*> g_runner{nullptr};

// The watchers of programs left running. One whose program has ended by the
// time this program exits is freed then, even when no event loop heard of
// the end; one still running is left to the system, since freeing its
// watcher would kill it.
class Watchers {
 public:
  void add(QProcess* p) {
    std::lock_guard<std::mutex> lock(mu_);
    all_.insert(p);
  }
  void remove(QProcess* p) {
    std::lock_guard<std::mutex> lock(mu_);
    all_.erase(p);
  }
  ~Watchers() {
    for (QProcess* p : all_)
      if (p->state() == QProcess::NotRunning || p->waitForFinished(0)) delete p;
  }

 private:
  std::mutex mu_;
  std::set<QProcess*> all_;
};

Watchers& watchers() {
  static Watchers w;
  return w;
}

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

LaunchFailureHook& failure_hook() {
  static LaunchFailureHook hook;
  return hook;
}

void launch_failed(const std::string& program, const std::vector<std::string>& args, int code) {
  LaunchFailureHook hook;
  {
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook = failure_hook();
  }
  if (hook) hook(program, args, code);
}
}  // namespace

void set_launch_failure_hook(LaunchFailureHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  failure_hook() = std::move(hook);
}

CommandResult CommandRunner::run(const std::string& program,
                                 const std::vector<std::string>& args,
                                 int timeout_ms, bool wait, size_t max_output) {
  CommandResult result;
  QStringList qargs;
  for (const std::string& a : args) qargs << QString::fromStdString(a);
  if (!wait) {
    // Watched, not detached, so that a failure is heard of. The watcher is
    // never destroyed while the program runs (that would kill it): one
    // still running when this program ends is left to the system.
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QString::fromStdString(program), qargs, QIODevice::ReadOnly);
    if (!process->waitForStarted(timeout_ms)) {
      delete process;
      return result;
    }
    result.started = true;
    watchers().add(process);
    QObject::connect(process, &QProcess::finished, process,
                     [process, program, args](int code, QProcess::ExitStatus status) {
                       if (status != QProcess::NormalExit || code != 0)
                         launch_failed(program, args, status == QProcess::NormalExit ? code : -1);
                       watchers().remove(process);
                       process->deleteLater();
                     });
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
