/*
 * Decides from plain values what the command line asks for and whether the program should end when
 * no frame is open.
 */
#include "client/kd/app/ShellRules.h"

#include <QUrl>

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (args.empty() || (args.size() == 1 && args[0] == "new")) return cl;
  if (args.size() == 2 && args[0] == "--print" && !args[1].empty()) {
    cl.kind = CommandLine::kPrint;
    cl.argument = args[1];
    return cl;
  }
  // A lone argument that starts with '-' is not taken for a file, so "--print" without a file ends
  // as kUsage.
  if (args.size() == 1 && !args[0].empty() && args[0][0] != '-') {
    cl.kind = CommandLine::kOpen;
    cl.argument = args[0];
    // The desktop may hand a local file over as a URL (the entry's %u).
    if (args[0].rfind("file:", 0) == 0) {
      QUrl url(QString::fromStdString(args[0]));
      if (url.isLocalFile()) cl.argument = url.toLocalFile().toStdString();
    }
    return cl;
  }
  cl.kind = CommandLine::kUsage;
  return cl;
}

const char* CommandLineUsage() {
  return "usage: quarnel [new | FILE | LINK | --print FILE]";
}

bool ShouldQuitWithoutFrames(int open_frames, bool keep_in_tray,
                             bool tray_available) {
  if (open_frames > 0) return false;
  return !keep_in_tray || !tray_available;
}
