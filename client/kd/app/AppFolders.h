// The program's three folders: System (its installed data), User (its
// own files) and Lists (the user's list files), from the settings section
// "Directories" or the desktop's defaults.
//
// Threads: the user-interface thread, at start-up.

#ifndef QUARNEL_CLIENT_KD_APP_APPFOLDERS_H_
#define QUARNEL_CLIENT_KD_APP_APPFOLDERS_H_

#include <functional>
#include <string>
#include <string_view>

class Config;

struct FolderDefaults {
  std::string exe_dir;          // the program's folder
  std::string source_data_dir;  // the source tree's data/ (a build's run)
  std::string build_dir;        // the build tree; empty: anywhere
  std::string data_home;        // $XDG_DATA_HOME
  std::string documents;        // the XDG documents folder
};
// From the environment, the running program and the build.
FolderDefaults DefaultFolderDefaults();

struct AppFolders {
  std::string system;  // each absolute, ending in "/"
  std::string user;
  std::string lists;
};

// Called with the folder that could not be made or used (the caller shows
// string 37 with it).
using FolderFailure = std::function<void(const std::string& folder)>;

// "Directories"/"System", else <exe>/../share/quarnel when it exists, else
// the source tree's data folder when the program runs from its build tree
// (an installed program never reads the tree it was built from). Never
// created nor written back.
std::string SystemFolder(Config& config, const FolderDefaults& defaults);

// One folder: "Directories"/key, else base (created if missing) joined to
// default_name. A missing folder is created (that one level). The value
// is written back when it was defaulted or lacked its trailing "/".
// 0 on failure (fail was called), 1 when it existed, 2 when made.
int InitFolder(Config& config, std::string_view key, const std::string& base,
               std::string_view default_name, const FolderFailure& fail,
               std::string& folder);

// System, User ("Quarnel" in the data home) and Lists ("My Lists" in the
// documents folder). Only when User and Lists succeed are the three handed
// to the list engine; the result says whether they were.
bool InitFolders(Config& config, const FolderDefaults& defaults,
                 const FolderFailure& fail, AppFolders& folders);

#endif  // QUARNEL_CLIENT_KD_APP_APPFOLDERS_H_
