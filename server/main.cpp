// quarnel-server: the list server. See --help.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "server/Admin.h"
#include "server/HttpFront.h"
#include "server/Protocol.h"
#include "server/Settings.h"
#include "server/Store.h"
#include "server/Wire.h"

using namespace qserver;

namespace {

int serve(ServerSettings settings) {
  std::unique_ptr<Store> store;
  try {
    store = Store::open(settings.database, settings.server_id, 4);
  } catch (const StoreError& e) {
    std::fprintf(stderr, "quarnel-server: %s\n", e.what());
    return 1;
  }

  // SIGINT and SIGTERM end the server through one waiting thread, since
  // stopping the HTTP loop is not safe inside a signal handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  HttpFront front(settings);
  std::string error;
  if (!front.bind(&error)) {
    std::fprintf(stderr, "quarnel-server: %s\n", error.c_str());
    return 1;
  }
  settings.port = front.port();
  // A few slow hashes at a time, so logins never hold most HTTP threads.
  int hashes = std::max(1, settings.threads / 8);
  PasswordHasher hasher(settings.pwhash, hashes, hashes);
  ListServer server(*store, settings, hasher);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    front.stop();
  });

  if (!settings.use_tls() && settings.address.rfind("127.", 0) != 0 && settings.address != "::1" &&
      settings.address != "localhost")
    std::fprintf(stderr,
                 "quarnel-server: warning: plain HTTP on %s: passwords cross the network in "
                 "clear; give --tls-cert and --tls-key\n",
                 settings.address.c_str());
  // Answering before the line below, which tells clients the server is up.
  front.attach(server);
  std::printf("quarnel-server: serving %s (server M%u, database %s)\n",
              settings.effective_server_url().c_str(), store->server_id(),
              settings.database.c_str());
  std::fflush(stdout);
  bool ok = front.run(server);
  // Wake the waiter when the loop ended by itself.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::printf("quarnel-server: stopped\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Passwords pass through this process's memory: no core dumps, and no
  // other process of the same user may read it.
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Bodies, parsed lists and answers of a megabyte or more get their own
  // mappings, given back when freed: otherwise glibc raises the threshold
  // after the first big free and keeps those blocks in each request thread's
  // arena, and the peak grows with every thread that once held a big request.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::string error;
  auto cl = parse_command_line(argc, argv, &error);
  if (!cl) {
    std::fprintf(stderr, "quarnel-server: %s\n", error.c_str());
    return 2;
  }
  switch (cl->action) {
    case CommandLine::Action::help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::printf("quarnel-server %s\n", QUARNEL_SERVER_VERSION);
      return 0;
    case CommandLine::Action::serve:
      ensure_thread_record();
      return serve(cl->settings);
    default:
      ensure_thread_record();
      return run_account_command(*cl, stdin, stdout, stderr);
  }
}
