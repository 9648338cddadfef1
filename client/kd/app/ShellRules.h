// Rules of the shell that need no window: what the command line asks
// for, and whether closing the last frame ends the program.

#ifndef QUARNEL_CLIENT_KD_APP_SHELLRULES_H_
#define QUARNEL_CLIENT_KD_APP_SHELLRULES_H_

#include <string>
#include <vector>

struct CommandLine {
  enum Kind {
    kNothing,  // no argument, or "new": show the directory window
    kOpen,     // one file or link
    kPrint,    // --print FILE
    kUsage,    // anything else: print the usage line, exit 2
  };
  Kind kind = kNothing;
  std::string argument;  // the file or link; for a file:// URL its path
};

// args without the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
// "usage: quarnel [new | FILE | LINK | --print FILE]"
const char* CommandLineUsage();

// Whether the program ends once no frame shows a document: not while the
// user keeps it in the tray, unless there is no tray to keep it in (it
// would be unreachable).
bool ShouldQuitWithoutFrames(int open_frames, bool keep_in_tray,
                             bool tray_available);

#endif  // QUARNEL_CLIENT_KD_APP_SHELLRULES_H_
