// Stock content: the list templates ("content") and user files
// ("userstart") installed beside the program are copied into the user's
// folders at every start when they are newer than what was installed
// before. "stocklog.txt" in the user folder remembers the file time of every
// installed file, so an unchanged stock file is not copied again, and a copy
// the user edited is never overwritten: the newer stock version goes beside
// it under another name ("%s (New)" for lists, "new-%s" for user files).
//
// The log is keyed by file name alone (ignoring case): both source folders
// share it. File times compare in whole seconds; each copy takes its
// source's modification time.
//
// Threads: user-interface thread, at start-up.

#ifndef QUARNEL_CLIENT_KD_APP_STOCKCONTENT_H_
#define QUARNEL_CLIENT_KD_APP_STOCKCONTENT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct StockLogFile {
  std::string name;  // file name with extension
  int64_t time = 0;  // seconds since 1970, UTC
};

class StockLog {
 public:
  StockLog() = default;
  StockLog(const StockLog&) = delete;
  StockLog& operator=(const StockLog&) = delete;

  // Remembers file_name and reads its lines ("name<TAB>time text"); a line
  // with fewer fields is ignored. False when the file cannot be read (the
  // log is then empty).
  bool load(const std::string& file_name);
  // Writes every entry in order to file_name, or to the loaded name when
  // empty, replacing the file atomically. False when it cannot be written.
  bool save(const std::string& file_name = {});
  // The entry for name's file name gets time (with 0: that file's own
  // modification time; nothing when the file does not exist), else a new
  // entry is appended.
  void record(std::string_view name, int64_t time);
  // The entry of that file name, ignoring case; NULL when none. The pointer
  // stays valid until the next record.
  StockLogFile* find(std::string_view name);
  // Copies the newer files of source_folder that match pattern into
  // target_folder (see the file comment), with rename_format ("%s" for the
  // name without its extension) for edited copies. True when no copy failed;
  // a failed copy is logged and the other files are still installed.
  bool install_folder(const std::string& source_folder, std::string_view pattern,
                      const std::string& target_folder,
                      std::string_view rename_format);

  const std::string& file_name() const { return file_name_; }
  const std::vector<StockLogFile>& entries() const { return entries_; }

 private:
  std::string file_name_;
  std::vector<StockLogFile> entries_;
};

// The whole installation: the log from user_folder/stocklog.txt,
// system_folder/content into lists_folder, then (only when that succeeded)
// system_folder/userstart into user_folder, then (only when both succeeded)
// the log saved. A missing source folder installs nothing and is no failure.
// Folders may or may not end in "/".
bool InstallStockContent(const std::string& system_folder,
                         const std::string& user_folder,
                         const std::string& lists_folder);

#endif  // QUARNEL_CLIENT_KD_APP_STOCKCONTENT_H_
