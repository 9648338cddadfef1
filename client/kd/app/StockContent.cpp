/*
 * Brings the user's folders up to date with the files installed beside the program by comparing
 * three times for a file: the source's, the logged one and the target's. InstallStockContent loads
 * the log, runs install_folder on one source folder after the other and saves the log last. For a
 * newer source, install_folder either just records it, copies it over the target or puts it beside
 * an edited copy. copy_file stamps the source's time on the copy, and that stamp is how a later
 * start recognises an untouched copy.
 */
#include "client/kd/app/StockContent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/fileutils.h"
#include "core/tls.h"
#include "core/utctime.h"
#include "core/utils.h"

namespace {

std::string base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  // An empty folder gets no slash, so the name stays relative instead of pointing into the root.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// Whole seconds of a file's modification time; 0 when it does not exist.
int64_t file_seconds(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies source onto target atomically and gives the copy the source's
// modification time. A folder in the target's place is a failure, never
// moved aside. Errors raised on the way are logged and taken off the stack:
// the caller reports the failure as a whole.
bool copy_file(const std::string& source, const std::string& target, int64_t time) {
  ErrorStack& errors = thread_errors();
  // Only errors above this mark are taken off below; those the caller already had stay on the
  // stack.
  int before = errors.size();
  bool ok = false;
  std::string bytes;
  if (!is_folder(target) && read_file(source, bytes) == ReadStatus::kOk) {
    std::optional<SafeFile> out = safe_create(target);
    if (out && out->write(bytes) && out->commit()) {
      struct timespec times[2];
      times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time);
      times[0].tv_nsec = times[1].tv_nsec = 0;
      // The time is set once the finished file is in place. A failure here counts as a failed
      // copy, so the source is not recorded and comes up again at the next start.
      ok = ::utimensat(AT_FDCWD, target.c_str(), times, 0) == 0;
    }
  }
  while (errors.size() > before) {
    std::unique_ptr<ErrorContext> e = errors.take_last();
    if (e) e->log("stock copy");
  }
  return ok;
}

// rename_format with "%s" the name without its extension, then the extension.
std::string renamed(std::string_view rename_format, std::string_view name) {
  size_t dot = name.rfind('.');
  // A name whose only dot comes first counts as all stem. With "%s (New)", "a.b.txt" becomes "a.b
  // (New).txt"; with "new-%s", ".rc" becomes "new-.rc".
  std::string stem(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  std::string ext(dot == std::string_view::npos || dot == 0 ? "" : name.substr(dot));
  std::string out(rename_format);
  ReplaceAll(out, "%s", stem);
  return out + ext;
}

}  // namespace

bool StockLog::load(const std::string& file_name) {
  file_name_ = file_name;
  entries_.clear();
  std::string bytes;
  if (read_file(file_name, bytes, size_t{16} << 20) != ReadStatus::kOk) return false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    // A last line without a line break is read too; pos then passes the end and stops the loop.
    if (end == std::string::npos) end = bytes.size();
    std::string_view line = std::string_view(bytes).substr(pos, end - pos);
    pos = end + 1;
    if (line.size() > 2047) line = line.substr(0, 2047);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    std::string_view rest = line.substr(tab + 1);
    size_t tab2 = rest.find('\t');
    // tab2 counts from the start of rest, so it is also the length of the time text; with no
    // second tab the rest of the line is taken. Further fields are ignored.
    std::string time_text(rest.substr(0, tab2));
    if (time_text.empty()) continue;
    UTCtime t(time_text.c_str());
    if (t.is_never()) continue;  // no time: nothing to compare against
    // Going through record keeps one entry per name: if a name is listed twice, the later time
    // wins.
    record(utf8_or_latin1(line.substr(0, tab)), t.value());
  }
  return true;
}

bool StockLog::save(const std::string& file_name) {
  const std::string& target = file_name.empty() ? file_name_ : file_name;
  if (target.empty()) return false;
  std::string bytes;
  for (const StockLogFile& f : entries_) {
    bytes += f.name;
    bytes += '\t';
    bytes += UTCtime(f.time).get_str();
    bytes += '\n';
  }
  return safe_write_file(target, bytes);
}

void StockLog::record(std::string_view name, int64_t time) {
  std::string key = base_name(name);
  if (key.empty()) return;
  if (time == 0) {
    // The full name is needed here, as key has lost its folder.
    time = file_seconds(std::string(name));
    if (time == 0) return;
  }
  // An existing entry keeps its place and its spelling; only the time changes.
  if (StockLogFile* f = find(key)) {
    f->time = time;
    return;
  }
  entries_.push_back(StockLogFile{key, time});
}

StockLogFile* StockLog::find(std::string_view name) {
  std::string wanted(name);
  for (StockLogFile& f : entries_)
    if (str_iequal(f.name.c_str(), wanted.c_str())) return &f;
  return nullptr;
}

bool StockLog::install_folder(const std::string& source_folder, std::string_view pattern,
                              const std::string& target_folder,
                              std::string_view rename_format) {
  bool ok = true;
  DirIterator it;
  DirEntry entry;
  for (bool more = it.first(source_folder, pattern, entry); more; more = it.next(entry)) {
    if (entry.is_dir() || entry.is_dot()) continue;
    const std::string key = base_name(entry.path);
    StockLogFile* logged_entry = find(key);
    // The time is copied out at once, because a later record may move the entries in memory.
    const int64_t logged = logged_entry != nullptr ? logged_entry->time : 0;
    const int64_t source = file_seconds(entry.path);
    // The target is not looked at for a source that is no newer than the log, so a stock file the
    // user deleted does not come back until a newer version is installed.
    if (source <= logged) continue;

    std::string target = join(target_folder, key);
    int64_t target_time = file_seconds(target);
    if (is_folder(target)) target_time = 0;  // in the way: the copy fails
    // The target already carries the source's time, as after a start that copied it but did not
    // save the log. Recording it is enough.
    if (target_time == source) {
      record(key, source);
      continue;
    }
    // Say the log has 100 and the source 200. A target of 100 is untouched and is overwritten, a
    // missing one (0) is copied afresh, and one of 150 was changed, so it is kept. With no log
    // entry, logged is 0 and an existing target counts as changed.
    if (target_time != 0 && target_time != logged) {
      // The user changed the installed copy (or a file of that name was
      // there before): the new version goes beside it.
      target = join(target_folder, renamed(rename_format, key));
      int64_t beside = file_seconds(target);
      if (beside == source) {
        record(key, source);
        continue;
      }
      // An older file beside the edited copy is moved out of the way first. If that fails, the
      // source is skipped without being recorded, so the next start tries again. A folder there
      // goes on to copy_file, which refuses it.
      if (beside != 0 && !is_folder(target) && !rename_to_backup(target)) continue;
    }
    if (copy_file(entry.path, target, source)) {
      record(key, source);
    } else {
      log_or_stderr("ccore: copy failed\n");
      ok = false;
    }
  }
  return ok;
}

bool InstallStockContent(const std::string& system_folder,
                         const std::string& user_folder,
                         const std::string& lists_folder) {
  StockLog log;
  // The result is not needed: without a readable log, such as at a first start, the log is empty,
  // but load has already remembered the name that save writes to.
  log.load(join(user_folder, "stocklog.txt"));
  const char* list_fmt = LoadString(IDS_STOCK_RENAME_LIST);
  const char* user_fmt = LoadString(IDS_STOCK_RENAME_USER);
  // Returning without saving the log costs little: copies made so far carry their source's time,
  // so if left unchanged they are merely recorded at the next start.
  if (!log.install_folder(join(system_folder, "content"), "*.*", lists_folder,
                          list_fmt != nullptr ? list_fmt : "%s (New)"))
    return false;
  if (!log.install_folder(join(system_folder, "userstart"), "*.*", user_folder,
                          user_fmt != nullptr ? user_fmt : "new-%s"))
    return false;
  return log.save();
}
