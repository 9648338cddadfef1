// A program that plays one side of the single-instance check.
//   instance_peer listen DIR NAME   prints "ready", then one line per
//                                   hand-over; ends after the argument "quit" (made a path)
//   instance_peer send DIR NAME [ARG]
//                                   exit 0 when handed over, 3 otherwise
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QDir>

#include "platform/InstanceChecker.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) return 2;
  std::string mode = argv[1];
  CInstanceChecker checker(argv[3], argv[2], getuid());
  if (!checker.Lock(5000)) return 4;
  if (mode == "send") {
    InstanceHandover h;
    if (argc > 4)
      h.argument = MakeHandoverArgument(argv[4], QDir::currentPath().toStdString());
    if (const char* t = std::getenv("XDG_ACTIVATION_TOKEN")) h.activation_token = t;
    return checker.HandOver(h) ? 0 : 3;
  }
  if (checker.HandOver({})) return 5;  // someone already listens
  if (!checker.Listen([&](const InstanceHandover& h) {
        std::printf("arg=%s token=%s\n", h.argument.c_str(),
                    h.activation_token.c_str());
        std::fflush(stdout);
        if (h.argument.ends_with("/quit")) app.quit();
      }))
    return 6;
  checker.Unlock();
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
