/*
 * Settles where the program keeps its data. DefaultFolderDefaults gathers candidates from the
 * process, the environment and the build; SystemFolder picks one of them unless the settings name
 * a folder, while InitFolder also creates a missing folder and records its path. InitFolders runs
 * these in order and calls the three global setters last, so a failure leaves those untouched.
 */
#include "client/kd/app/AppFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <QStandardPaths>

#include "client/ccore/ListDir.h"
#include "client/kd/res/strings.h"
#include "core/Config.h"
#include "core/fileutils.h"

namespace {

// An empty string stays empty, so an unset folder does not turn into the root folder.
std::string with_slash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

FolderDefaults DefaultFolderDefaults() {
  FolderDefaults d;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) d.exe_dir = with_slash(exe.parent_path().string());
#ifdef QUARNEL_SOURCE_DATA_DIR
  d.source_data_dir = with_slash(QUARNEL_SOURCE_DATA_DIR);
#endif
#ifdef QUARNEL_BUILD_DIR
  d.build_dir = with_slash(QUARNEL_BUILD_DIR);
#endif
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is ignored and HOME is used instead.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/')
    d.data_home = x;
  else if (home != nullptr && *home)
    d.data_home = std::string(home) + "/.local/share";
  d.documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  if (d.documents.empty() && home != nullptr && *home)
    d.documents = std::string(home) + "/Documents";
  return d;
}

std::string SystemFolder(Config& config, const FolderDefaults& defaults) {
  std::string v = config.get_string_copy("Directories", "System").value_or("");
  if (!v.empty()) return with_slash(expand_home_path(v).value_or(v));
  if (!defaults.exe_dir.empty()) {
    std::string installed =
        full_dir_path(defaults.exe_dir + "../share/quarnel");
    if (dir_status(installed) != 0) return installed;
  }
  // Both paths end in a slash, so the prefix test compares whole folder names: a build tree
  // /src/build/ covers /src/build/bin/ but not /src/build2/.
  const bool in_build = defaults.build_dir.empty() ||
                        defaults.exe_dir.compare(0, defaults.build_dir.size(),
                                                 defaults.build_dir) == 0;
  if (!defaults.source_data_dir.empty() && in_build)
    return with_slash(defaults.source_data_dir);
  return defaults.exe_dir;
}

int InitFolder(Config& config, std::string_view key, const std::string& base,
               std::string_view default_name, const FolderFailure& fail,
               std::string& folder) {
  std::string value = config.get_string_copy("Directories", key).value_or("");
  bool write_back = false;
  std::string path;
  if (value.empty()) {
    if (base.empty()) return 0;
    // The desktop's own folder (data home, documents) may not exist yet.
    std::error_code ec;
    // The error is dropped because a base that is still missing makes the mkdir below fail, and
    // that failure is reported.
    std::filesystem::create_directories(base, ec);
    path = with_slash(base) + std::string(default_name);
    write_back = true;
  } else {
    path = expand_home_path(value).value_or(value);
  }
  int result = 1;
  if (dir_status(path) == 0) {
    // EEXIST with the folder now present means something else created it after the check, which
    // counts as success. Mode 0700 keeps a new folder private to its owner.
    if (::mkdir(path.c_str(), 0700) != 0 && !(errno == EEXIST && dir_status(path) != 0)) {
      if (fail) fail(path);
      return 0;
    }
    result = 2;
  }
  if (path.back() != '/') {
    path += '/';
    write_back = true;
  }
  // With base /home/u/.local/share and the name Quarnel, /home/u/.local/share/Quarnel/ is stored.
  // A failed mkdir has returned before this point, so its path is not recorded.
  if (write_back) config.set_string("Directories", key, path);
  folder = path;
  return result;
}

bool InitFolders(Config& config, const FolderDefaults& defaults,
                 const FolderFailure& fail, AppFolders& folders) {
  folders.system = SystemFolder(config, defaults);
  const char* lists_name = LoadString(IDS_MY_LISTS);
  // User goes first; if it fails, Lists is neither looked up nor created.
  if (InitFolder(config, "User", defaults.data_home, "Quarnel", fail, folders.user) == 0 ||
      InitFolder(config, "Lists", defaults.documents,
                 lists_name != nullptr ? lists_name : "My Lists", fail,
                 folders.lists) == 0)
    return false;
  set_systemdir(folders.system);
  set_userdir(folders.user);
  set_listfiledir(folders.lists);
  return true;
}
