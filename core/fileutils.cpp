// fileutils.cpp: the operating-system layer. Paths first, then file and
// folder helpers, then the safe rewrite (temporary file, fsync, ".bak",
// rename) that every save uses, then the system error records, process
// and desktop helpers, and the timer.
#include "core/fileutils.h"
#include "core/jsyslog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/utils.h"

namespace fs = std::filesystem;

namespace {

// Paths with an embedded NUL would be cut short by the system: refuse them.
bool os_path_ok(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

// One line to the calling thread's log stream; stderr on a thread without a
// per-thread record, so that helpers work before start-up and in tools.
void log_line(const std::string& line) { log_or_stderr(line); }

// The folder part of a path ("." when there is none) and its last component.
void split_last(const std::string& path, std::string& folder,
                std::string& name) {
  // Splitting is purely textual: "a/b" gives "a" and "b", while "a/b/" gives "a/b" and an empty
  // name, which safe_create refuses as a folder.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    // A bare name gets "." so that the folder can be opened, synced and given to make_temp_file,
    // which needs a non-empty one.
    name = path;
  } else if (slash == 0) {
    // The root needs its own case: cutting "/x" before its slash would leave an empty folder.
    folder = "/";
    name = path.substr(1);
  } else {
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// A UTF-8 continuation byte.
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Flushes a folder's entries (the rename) to disk; failures do not matter
// for the result, the file itself is already synced.
void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The open of a regular file for reading, as a descriptor; -1 with errno.
int open_regular_fd(const std::string& path) {
  if (!os_path_ok(path)) {
    // Set by hand because no system call has run yet, and callers read errno after -1.
    errno = path.empty() ? ENOENT : EINVAL;
    return -1;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  // The checks run on the open descriptor and not on the path, so the file examined is the very
  // one that will be read, even if the name is given to another file meanwhile.
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (!S_ISREG(st.st_mode))
    err = EINVAL;
  if (err == 0) {
    // The flag was wanted for the open alone; it is cleared so that the descriptor handed out
    // reads in the ordinary blocking way.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  // Restored after close(), which may itself change errno.
  errno = err;
  return -1;
}

LinkFunction g_link = nullptr;
WriteFunction g_backup_write = nullptr;

int do_link(const char* from, const char* to) {
  return g_link != nullptr ? g_link(from, to) : ::link(from, to);
}

ssize_t do_backup_write(int fd, const void* bytes, size_t n) {
  return g_backup_write != nullptr ? g_backup_write(fd, bytes, n) : ::write(fd, bytes, n);
}

// What becomes of a backup goes to the event log as well as the trace: the
// user may look for the ".bak" later.
void backup_warning(const std::string& line) {
  log_line(line);
  // The line must end in a newline: its last character is cut off for the event log, whatever it
  // is.
  jsyslog_text(kLogWarning, std::string_view(line).substr(0, line.size() - 1));
}

std::string errno_words(int err) {
  return "errno=" + std::to_string(err) + " (" +
         system_error_text(err).value_or("unknown error") + ")";
}

// A fresh temporary name in a folder, made and kept empty by mkostemp;
// "" with errno on failure.
std::string make_temp_file(const std::string& folder, int* fd_out) {
  // mkostemp overwrites the six X characters in place, so temp holds the real name afterwards.
  // is_safe_temp_name recognises this pattern; the two must change together.
  std::string temp = make_fullpath(folder, ".qn-XXXXXX");
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::string();
  *fd_out = fd;
  return temp;
}

// Whether the process's user may write the file.
bool user_may_write(const struct stat& st, const std::string& path) {
  // An owner is judged by the permission bit and not by access(), which lets root write whatever
  // the mode says. A file of root's own with mode 0444 therefore still counts as read-only.
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  return ::access(path.c_str(), W_OK) == 0;
}

// Copies a file into a new temporary in folder (same permissions, synced);
// the temporary's path, "" on failure with errno set.
std::string copy_to_temp(const std::string& path, const std::string& folder) {
  int in = open_regular_fd(path);
  if (in < 0) return std::string();
  // Stays -1 when no temporary could be made, which the close further down tests for.
  int out = -1;
  std::string temp = make_temp_file(folder, &out);
  bool ok = !temp.empty();
  int err = ok ? 0 : errno;
  struct stat st;
  // mkostemp creates the file with mode 0600; the source's permission bits are put on it before
  // the contents go in, and fchmod is not subject to the umask.
  if (ok && ::fstat(in, &st) == 0) ::fchmod(out, st.st_mode & 0777);
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    // A read interrupted by a signal is repeated; it is neither an error nor the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      if (!ok) err = errno;
      break;
    }
    // A write may take fewer bytes than asked. With n = 65536 and a first write of 4096, the next
    // one starts at buf + 4096 and asks for 61440.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = do_backup_write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      // A write that returns 0 sets no errno, so it is reported as a full disk; treating it as
      // progress would make this loop spin for ever.
      if (!ok) err = w < 0 ? errno : ENOSPC;
      done += w > 0 ? w : 0;
    }
  }
  // The copy must be on disk before keep_backup gives it the backup's name.
  if (ok && ::fsync(out) != 0) {
    ok = false;
    err = errno;
  }
  ::close(in);
  // Some file systems report a failed write as late as close(), so its result counts, but an
  // earlier error is kept in preference.
  if (out >= 0 && ::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok && !temp.empty()) {
    ::unlink(temp.c_str());
    temp.clear();
  }
  // Comes last because close() and unlink() may have overwritten errno. On success it leaves EIO
  // behind, so a caller may look at errno after an empty result and not otherwise.
  errno = err != 0 ? err : EIO;
  return temp;
}

std::mutex& clipboard_mutex() {
  // A function-local static is built on first use, so a reader can be set from another file's
  // static initialiser without depending on the order of initialisation.
  static std::mutex m;
  return m;
}
ClipboardReader& clipboard_reader() {
  static ClipboardReader reader;
  return reader;
}

}  // namespace

// ---------------------------------------------------------------- paths

std::string make_fullpath(std::string_view folder, std::string_view name) {
  size_t len = folder.size();
  // The folder must not be empty, even when the name has a slash and the folder goes unused:
  // out.back() below needs a character to look at.
  DEMAND_IN("make_fullpath", len != 0, "");
  // A name that already has a folder part wins outright: folder "/a" with name "b/c" gives "b/c",
  // not "/a/b/c".
  if (has_folder_part(name)) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool has_folder_part(std::string_view text) {
  return text.find('/') != std::string_view::npos;
}

std::optional<std::string> expand_home_path(std::string_view path) {
  // Just "~" and "~/..." are expanded: with HOME=/home/u, "~/x" becomes "/home/u/x". "~bob/x"
  // names another user's home and passes through unchanged, as does an empty path.
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/'))
    return std::string(path);
  const char* home = std::getenv("HOME");
  // Without HOME a "~" path has no meaning, so the caller gets nullopt rather than a path that
  // starts with a literal "~".
  if (home == nullptr || *home == '\0') return std::nullopt;
  std::string out(home);
  out.append(path.substr(1));
  return out;
}

std::optional<std::string> folder_with_backslash(std::string_view path) {
  std::optional<std::string> out = expand_home_path(path);
  // The separator added is "/", and just one is ensured. An empty path stays empty, since adding a
  // slash would turn it into the root.
  if (out && !out->empty() && out->back() != '/') *out += '/';
  return out;
}

std::string full_path(std::string_view path) {
  std::error_code ec;
  // An empty path means the current folder. "~" is not expanded here; full_dir_path does that
  // first.
  fs::path p = path.empty() ? fs::path(".") : fs::path(std::string(path));
  fs::path abs = fs::absolute(p, ec);
  // absolute() can fail, for instance when the current folder has been deleted; the path is then
  // tidied as it stands and may remain relative.
  if (ec) abs = p;
  // "." and ".." are resolved by text alone, without looking at the disk: "/a/b/../c" becomes
  // "/a/c" even if "/a/b" is a symbolic link to somewhere else.
  std::string out = abs.lexically_normal().string();
  // "dir/." normalises to "dir/"; keep a plain path without the slash.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string full_dir_path(std::string_view path) {
  std::string folder = ".";
  if (!path.empty()) {
    std::optional<std::string> expanded = expand_home_path(path);
    // When "~" cannot be expanded the path is taken literally, relative to the current folder, so
    // this function has a result in every case.
    folder = expanded ? *expanded : std::string(path);
  }
  std::string out = full_path(folder);
  if (out.back() != '/') out += '/';
  return out;
}

std::string safe_filename(std::string_view text, size_t ext_room) {
  // Room for the extension is taken off the limit first; an ext_room at or above the maximum gives
  // a limit of 0 and so an empty name.
  size_t limit = ext_room < kMaxFileNameBytes ? kMaxFileNameBytes - ext_room : 0;
  std::string out;
  out.reserve(std::min(text.size(), limit));
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The dot is replaced as well, so "a.b/c" becomes "a-b-c" and the result can be neither
    // hidden, "." nor "..". The caller must add the extension afterwards. Bytes from 0x80 up pass
    // through, which keeps UTF-8 text intact.
    if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|.", ch) != nullptr)
      out += '-';
    else
      out += ch;
  }
  if (out.size() > limit) {
    // out[cut] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so it moves back to that character's first byte: a limit falling between
    // the two bytes of "é" drops both.
    size_t cut = limit;
    while (cut > 0 && is_cont(static_cast<unsigned char>(out[cut]))) --cut;
    out.resize(cut);
  }
  return out;
}

// ------------------------------------------------------ files and folders

bool file_exists(const std::string& path) {
  struct stat st;
  // stat() follows symbolic links: a link whose target is gone counts as absent, while a folder or
  // device counts as present.
  return os_path_ok(path) && ::stat(path.c_str(), &st) == 0;
}

FILE* open_regular_file(const std::string& path) {
  int fd = open_regular_fd(path);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and the caller's fclose() closes both; on failure
  // the descriptor is still ours to close.
  FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

bool make_folder(const std::string& path) {
  if (!os_path_ok(path)) {
    set_windows_error(path, EINVAL);
    return false;
  }
  // Each level in turn, so that every folder made gets 0700 (the umask
  // cannot widen it, and parents are not left at the default mode).
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    std::string part = path.substr(0, pos);
    // EEXIST is accepted for each level, so existing parents and a folder made by another process
    // at the same moment are no failure. It is also what mkdir gives for a plain file in the way,
    // hence the check after the loop.
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      set_windows_error(path, errno);
      return false;
    }
    if (pos == std::string::npos) break;
  }
  if (dir_status(path) == 0) {
    set_windows_error(path, ENOTDIR);
    return false;
  }
  return true;
}

// Gives 0 when the path is not a folder that can be reached, 1 when it is one that cannot be
// written to, and 2 when it can.
int dir_status(std::string_view path) {
  std::string p(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  if (!os_path_ok(p) || ::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return 0;
  return ::access(p.c_str(), W_OK) == 0 ? 2 : 1;
}

namespace {
// 0001-01-01T00:00:00 and 9999-12-31T23:59:59 UTC.
bool in_text_years(int64_t t) {
  // Bounds the times reported to years of four digits; callers turn a time outside them into 0,
  // the same value as for a missing file.
  return t >= -62135596800LL && t <= 253402300799LL;
}
}  // namespace

int64_t file_mtime(const std::string& path_or_pattern) {
  if (!os_path_ok(path_or_pattern)) return 0;
  std::string folder, name;
  split_last(path_or_pattern, folder, name);
  if (!has_wildcard(name)) return path_mtime(path_or_pattern);
  DirIterator it;
  DirEntry entry;
  // For a pattern the result is the time of the first match in the folder's own order, not of the
  // newest one; "." and ".." are passed over.
  for (bool ok = it.first(folder, name, entry); ok; ok = it.next(entry)) {
    if (!entry.is_dot()) return in_text_years(entry.time) ? entry.time : 0;
  }
  return 0;
}

int64_t path_mtime(const std::string& path) {
  struct stat st;
  if (!os_path_ok(path) || ::stat(path.c_str(), &st) != 0) return 0;
  const int64_t t = static_cast<int64_t>(st.st_mtime);
  return in_text_years(t) ? t : 0;
}

void remove_file(const std::string& path) {
  // A file that is already gone is the wanted outcome, so ENOENT is not logged.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    log_line("core: couldn't delete " + path + "\n");
}

int64_t filetime_to_seconds(uint32_t low, uint32_t high) {
  // The two halves form one count of 100-nanosecond ticks since 1601. Ten million ticks make a
  // second, and the subtraction moves the origin to 1970; a zero input gives -11644473600, not 0.
  uint64_t ticks = (static_cast<uint64_t>(high) << 32) | low;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

int drive_type_of_fs(std::string_view fstype, std::string_view mount_point) {
  // True for the folder itself or something below it. The slash test keeps "/mediafoo" from
  // counting as under "/media".
  auto under = [&](std::string_view top) {
    return mount_point == top ||
           (mount_point.size() > top.size() &&
            mount_point.substr(0, top.size()) == top &&
            mount_point[top.size()] == '/');
  };
  // The place is tested before the type, so a disc mounted under /media is removable and not a
  // CD-ROM. drive_type relies on this order when it passes an empty type.
  if (under("/media") || under("/run/media")) return kDriveRemovable;
  static constexpr std::array<std::string_view, 20> kRemote = {
      "nfs",      "nfs4",        "cifs",       "smb3",      "smbfs",
      "ncpfs",    "afs",         "coda",       "9p",        "ceph",
      "glusterfs", "lustre",     "davfs",      "fuse.sshfs", "fuse.rclone",
      "fuse.davfs2", "fuse.s3fs", "fuse.gvfsd-fuse", "fuse.glusterfs",
      "fuse.cephfs"};
  for (std::string_view r : kRemote)
    if (fstype == r) return kDriveRemote;
  if (fstype == "iso9660" || fstype == "udf") return kDriveCdrom;
  if (fstype == "tmpfs" || fstype == "ramfs") return kDriveRamdisk;
  if (fstype.empty()) return kDriveUnknown;
  return kDriveFixed;
}

namespace {

// The mount table's names escape blanks and the like as "\ooo".
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash without three digits after it is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      // The digits are octal: "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
      out += static_cast<char>((field[i + 1] - '0') * 64 +
                               (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

int drive_type(const std::string& root_path) {
  if (!os_path_ok(root_path)) return kDriveNoRoot;
  std::error_code ec;
  // Mount points are compared as text, so symbolic links and ".." must be resolved first; this
  // also requires the path to exist.
  fs::path real = fs::canonical(fs::path(root_path), ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? kDriveNoRoot
                                                            : kDriveUnknown;
  std::string target = real.string();
  // The mount that holds the path is the longest mount point above it.
  std::ifstream mounts("/proc/self/mounts");
  std::string line, best_type, best_point;
  while (std::getline(mounts, line)) {
    // A line reads "device point type options ...". a, b and c are the blanks after the first
    // three fields, and a line with fewer is skipped. Splitting comes before unescaping, because
    // an unescaped name may itself contain blanks.
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
    if (c == std::string::npos) continue;
    std::string point = unescape_mount_field(line.substr(a + 1, b - a - 1));
    std::string type = line.substr(b + 1, c - b - 1);
    // "/" needs its own test: for the target "/home" the character after it is "h", not a slash.
    bool above = point == "/" || target == point ||
                 (target.size() > point.size() &&
                  target.compare(0, point.size(), point) == 0 &&
                  target[point.size()] == '/');
    // The >= lets a later line win between equal mount points, because a later mount covers an
    // earlier one at the same place.
    if (above && point.size() >= best_point.size()) {
      best_point = point;
      best_type = type;
    }
  }
  // No line matched, for example because the table could not be read; a statfs that works then at
  // least shows a file system there.
  if (best_point.empty()) {
    struct statfs sf;
    return ::statfs(target.c_str(), &sf) == 0 ? kDriveFixed : kDriveUnknown;
  }
  // A removable medium is judged by where the path is, whatever holds it.
  if (drive_type_of_fs("", target) == kDriveRemovable) return kDriveRemovable;
  return drive_type_of_fs(best_type, best_point);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // "*.*" also finds names without a dot, such as "README", as it does on Windows.
  if (pattern == "*.*") pattern = "*";
  // Greedy matching with one back-track point for the last "*".
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; its position and the current place in the name are kept
      // for a later retry.
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more byte and matching resumes behind it. For "a*c"
      // and "abcc" the star first takes "b"; the first "c" matches but leaves a "c" over, so the
      // star grows to "bc" and the last "c" completes the match.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

DirIterator::~DirIterator() { close(); }

void DirIterator::close() {
  if (dir_ != nullptr) {
    ::closedir(dir_);
    dir_ = nullptr;
  }
}

bool DirIterator::first(std::string_view folder, std::string_view pattern,
                        DirEntry& entry) {
  // An iterator can be used again: the previous folder is closed and its error forgotten before
  // the new scan starts.
  close();
  error_ = 0;
  folder_.assign(folder);
  pattern_.assign(pattern.empty() ? std::string_view("*") : pattern);
  std::string open_name = folder_.empty() ? std::string(".") : folder_;
  if (open_name.find('\0') != std::string::npos) {
    error_ = EINVAL;
    return false;
  }
  dir_ = ::opendir(open_name.c_str());
  if (dir_ == nullptr) {
    error_ = errno;
    return false;
  }
  // The first entry is fetched at once, which gives the callers' loop shape: for (ok = first(...);
  // ok; ok = next(...)).
  return next(entry);
}

bool DirIterator::next(DirEntry& entry) {
  if (dir_ == nullptr) return false;
  for (;;) {
    // readdir() returns null both at the end and on failure, and errno tells them apart, so it has
    // to be 0 beforehand. After a false result error_ is 0 for a normal end.
    errno = 0;
    struct dirent* d = ::readdir(dir_);
    if (d == nullptr) {
      // Saved before close(), because closedir() may change errno.
      error_ = errno;
      close();
      return false;
    }
    std::string_view name(d->d_name);
    if (!wildcard_match(pattern_, name)) continue;
    // Starts from a fresh entry so that flags, size and time of the previous one do not linger
    // when both stat calls below fail; the name is still returned then.
    entry = DirEntry();
    entry.path = folder_.empty() ? std::string(name) : make_fullpath(folder_, name);
    if (name == "." || name == "..") entry.flags |= DirEntry::kDotEntry;
    struct stat st;
    // Details are those of a link's target. lstat() steps in for a link that leads nowhere, which
    // then has neither the folder nor the regular flag.
    if (::stat(entry.path.c_str(), &st) == 0 ||
        ::lstat(entry.path.c_str(), &st) == 0) {
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.time = static_cast<int64_t>(st.st_mtime);
      if (S_ISDIR(st.st_mode)) entry.flags |= DirEntry::kDirectory;
      if (S_ISREG(st.st_mode)) entry.flags |= DirEntry::kRegular;
    }
    return true;
  }
}

// ----------------------------------------------------------- safe rewrite

std::string backup_name(std::string_view path) {
  std::string out(path);
  out += ".bak";
  return out;
}

bool rename_to_backup(const std::string& path) {
  if (!os_path_ok(path)) return false;
  // After success the file is gone from its own name, unlike after SafeFile::keep_backup, which
  // leaves it in place.
  std::string bak = backup_name(path);
  // rename() replaces an older backup in one step.
  if (::rename(path.c_str(), bak.c_str()) == 0) return true;
  int err = errno;
  // No file means nothing to back up, which counts as success; an older backup is left alone.
  if (err == ENOENT) return true;
  log_line("core: couldn't rename " + path + " to backup; got errno=" +
           std::to_string(err) + "\n");
  return false;
}

SafeFile::SafeFile(std::string path, std::string temp_path, FILE* file)
    : path_(std::move(path)), temp_path_(std::move(temp_path)), file_(file) {}

SafeFile::SafeFile(SafeFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)),
      file_(std::exchange(other.file_, nullptr)),
      failed_errno_(other.failed_errno_) {
  // A moved-from string may still hold its text, and the other object's destructor would then
  // unlink the temporary that now belongs to this one.
  other.temp_path_.clear();
}

SafeFile& SafeFile::operator=(SafeFile&& other) noexcept {
  if (this != &other) {
    // An unfinished save held here is closed and its temporary removed before the new one is taken
    // over, or both would leak.
    abandon();
    path_ = std::move(other.path_);
    temp_path_ = std::move(other.temp_path_);
    file_ = std::exchange(other.file_, nullptr);
    failed_errno_ = other.failed_errno_;
    other.temp_path_.clear();
  }
  return *this;
}

SafeFile::~SafeFile() { abandon(); }

// Drops the save: the target is untouched and the temporary goes. It can be called repeatedly,
// since both fields are emptied, and does nothing after a successful commit.
void SafeFile::abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

bool SafeFile::write(std::string_view bytes) {
  // The first failure sticks: later writes are refused and commit() reports it, so a caller may
  // write many pieces and check just the commit.
  if (file_ == nullptr || failed_errno_ != 0) return false;
  if (bytes.empty()) return true;
  // fwrite() need not set errno on a short count; clearing it keeps an old value from being taken
  // for the cause.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_errno_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

// Lets a caller mark the contents as bad from outside; commit() will then leave the target alone.
// The first error is kept, and 0 is turned into EIO so that it still counts as a failure.
void SafeFile::fail(int err) {
  if (failed_errno_ == 0) failed_errno_ = err != 0 ? err : EIO;
}

bool SafeFile::commit() {
  // Reached on a second commit or on a moved-from object.
  if (file_ == nullptr || temp_path_.empty()) {
    set_windows_error(path_, EBADF);
    return false;
  }
  // The first error is carried through the steps: flush moves the stream's buffer to the system,
  // fsync moves it to disk. Both come before the rename, so that the target's name cannot end up
  // on a half-written file after a crash.
  int err = failed_errno_;
  if (err == 0 && std::ferror(file_)) err = EIO;
  if (err == 0 && std::fflush(file_) != 0) err = errno;
  if (err == 0 && ::fsync(::fileno(file_)) != 0) err = errno;
  // The stream is closed whatever happened, and file_ is emptied first because abandon() would
  // otherwise close it again.
  FILE* f = std::exchange(file_, nullptr);
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (err != 0) {
    log_line("core: couldn't write file " + path_ + "; got errno=" +
             std::to_string(err) + "\n");
    abandon();
    set_windows_error(path_, err);
    return false;
  }

  struct stat st;
  const std::string bak = backup_name(path_);
  bool moved_to_backup = false;
  // A first save has no old file and so makes no backup.
  if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (int why = keep_backup(); why != 0) {
      // No link and no room for a copy: the old file itself becomes the
      // backup, for the moment until the new one takes its name (a list
      // lost in that moment comes back from the backup at start-up). An
      // older backup must never stand for this save's.
      if (::rename(path_.c_str(), bak.c_str()) == 0) {
        moved_to_backup = true;
        backup_warning("core: couldn't copy " + path_ + " to its backup, " + errno_words(why) +
                 "; moved it there instead\n");
      } else {
        // Kept before the unlink, which may overwrite errno; both reasons appear in the message.
        const int moved = errno;
        const bool gone = ::unlink(bak.c_str()) == 0 || errno == ENOENT;
        backup_warning("core: couldn't make a backup of " + path_ + ", " + errno_words(why) +
                 ", nor move it to " + bak + ", " + errno_words(moved) +
                 (gone ? "; removed the older backup, which is not this save's\n"
                       : "; the older backup could not be removed either\n"));
      }
    }
  }

  // Temporary and target are in the same folder, so this replaces the file in one step: a reader
  // sees the old contents or the new, not a mixture.
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    err = errno;
    log_line("core: couldn't replace file " + path_ + "; got errno=" +
             std::to_string(err) + "\n");
    // The old file was moved away above; without this the path would have no file at all after a
    // failed save.
    if (moved_to_backup) ::rename(bak.c_str(), path_.c_str());
    abandon();
    set_windows_error(path_, err);
    return false;
  }
  // The temporary's name no longer exists, and an empty field tells abandon() and a second
  // commit() that nothing is left to do.
  temp_path_.clear();
  std::string folder, name;
  split_last(path_, folder, name);
  sync_folder(folder);
  return true;
}

int SafeFile::keep_backup() const {
  std::string folder, name;
  split_last(path_, folder, name);
  const std::string bak = backup_name(path_);
  // A hard link under a fresh name keeps the old file where it is; where
  // links are not possible (vfat, some network folders) it is copied.
  std::string kept;
  // mkostemp finds a free name, but link() refuses an existing one, so the empty file is removed
  // first. If another process takes the name in between, link() gives EEXIST and a new name is
  // tried, four times at most; other errors lead to the copy.
  for (int attempt = 0; attempt < 4 && kept.empty(); ++attempt) {
    int fd = -1;
    std::string temp = make_temp_file(folder, &fd);
    if (temp.empty()) return errno != 0 ? errno : EIO;
    ::close(fd);
    ::unlink(temp.c_str());
    if (do_link(path_.c_str(), temp.c_str()) == 0)
      kept = temp;
    else if (errno != EEXIST)
      break;
  }
  if (kept.empty()) kept = copy_to_temp(path_, folder);
  if (kept.empty()) return errno != 0 ? errno : EIO;
  // The older backup is replaced in this single step, so until then it remains whole under its
  // name.
  const int err = ::rename(kept.c_str(), bak.c_str()) == 0 ? 0 : errno;
  // A rename between two links of one file does nothing: the name stays.
  ::unlink(kept.c_str());
  return err;
}

bool SafeFile::commit(FileTape& tape) {
  // The tape is closed before the file. If that fails, the error is recorded first, so that
  // commit() discards the temporary instead of putting an incomplete file in place.
  if (!tape.close()) fail(tape.error());
  return commit();
}

std::optional<SafeFile> safe_create(const std::string& path) {
  std::string target = path;
  int err = 0;
  if (!os_path_ok(target)) {
    err = EINVAL;
  } else {
    // Rewrite the file a symbolic link points at, not the link.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // realpath() allocates the result, which is freed here. The temporary must lie beside the
      // real file, as a rename cannot cross file systems.
      if (char* real = ::realpath(target.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
    }
    std::string folder, name;
    // The temporary is made in the target's own folder, so the user needs write permission there,
    // not just on the file.
    split_last(target, folder, name);
    struct stat old;
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (name.empty() || (exists && S_ISDIR(old.st_mode))) {
      err = EISDIR;
    } else if (exists && !S_ISREG(old.st_mode)) {
      // Never replace a device or a pipe with a file.
      err = EINVAL;
    } else if (exists && !user_may_write(old, target)) {
      // A read-only file stays as the user made it.
      err = EACCES;
    } else if (name.size() > kMaxFileNameBytes || target.size() >= PATH_MAX) {
      // Found now rather than at the final rename, after all the writing.
      err = ENAMETOOLONG;
    } else {
      // A short hidden name: directory scans pass it by, and it stays
      // within the name limit whatever the target's name.
      int fd = -1;
      std::string temp = make_temp_file(folder, &fd);
      if (temp.empty()) {
        err = errno;
      } else {
        ::fchmod(fd, exists ? (old.st_mode & 0777) : 0600);
        FILE* f = ::fdopen(fd, "wb");
        if (f == nullptr) {
          err = errno;
          ::close(fd);
          ::unlink(temp.c_str());
        } else {
          return SafeFile(target, temp, f);
        }
      }
    }
  }
  // The failures above meet here. The caller's own path is reported, not the one a link led to.
  log_line("core: warning - couldn't create file " + path + "\n");
  set_windows_error(path, err);
  return std::nullopt;
}

bool is_safe_temp_name(std::string_view name) {
  // Six letters or digits, as mkostemp puts for the X characters: ".qn-a1B2c3" is accepted,
  // ".qn-notes.txt" is not.
  auto random_part = [](std::string_view s) {
    return s.size() == 6 &&
           std::all_of(s.begin(), s.end(), [](char c) {
             return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
  };
  for (std::string_view prefix : {".qn-probe-", ".qn-"})
    if (name.substr(0, prefix.size()) == prefix &&
        random_part(name.substr(prefix.size())))
      return true;
  return false;
}

int remove_stale_temporaries(const std::string& folder) {
  int removed = 0;
  DirIterator it;
  DirEntry entry;
  // Call it when no save is under way in this folder: a live temporary looks the same as a stale
  // one, and without it that save's final rename fails.
  for (bool ok = it.first(folder, ".qn-*", entry); ok; ok = it.next(entry)) {
    std::string folder_part, name;
    split_last(entry.path, folder_part, name);
    struct stat st;
    // The pattern is just a first sieve. The exact name, a regular file by lstat (so not a link)
    // and ownership by this user must all hold before something is deleted.
    if (!is_safe_temp_name(name) || ::lstat(entry.path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink(entry.path.c_str()) == 0) ++removed;
  }
  return removed;
}

void set_link_function_for_testing(LinkFunction fn) { g_link = fn; }
void set_backup_write_function_for_testing(WriteFunction fn) { g_backup_write = fn; }

bool safe_write_file(const std::string& path, std::string_view bytes) {
  std::optional<SafeFile> f = safe_create(path);
  if (!f) return false;
  // The result can be ignored because a failed write is remembered and makes commit() fail.
  f->write(bytes);
  return f->commit();
}

ReadStatus read_file(const std::string& path, std::string& out,
                     size_t max_bytes) {
  out.clear();
  if (!os_path_ok(path)) {
    set_windows_error(path, EINVAL);
    return ReadStatus::kFailed;
  }
  int fd = open_regular_fd(path);
  if (fd < 0) {
    int err = errno;
    // A missing file is an ordinary answer, not an error: no error record is set, unlike for the
    // other failures.
    if (err == ENOENT || err == ENOTDIR) return ReadStatus::kMissing;
    set_windows_error(path, err);
    return ReadStatus::kFailed;
  }
  int err = 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
    err = EFBIG;
  }
  char buf[65536];
  while (err == 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
    } else if (n == 0) {
      break;
    } else if (out.size() + static_cast<size_t>(n) > max_bytes) {
      err = EFBIG;
    } else {
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (err != 0) {
    // A failure part-way must not leave the caller with the beginning of a file.
    out.clear();
    set_windows_error(path, err);
    return ReadStatus::kFailed;
  }
  return ReadStatus::kOk;
}

// --------------------------------------------------------- system errors

std::optional<std::string> system_error_text(int err) {
  // Returns null for an unknown number and does not translate, so the wording is the same in each
  // locale; the result is a constant string, with no shared buffer between threads.
  const char* text = ::strerrordesc_np(err);
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  auto ctl = std::find_if(out.begin(), out.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20;
  });
  out.erase(ctl, out.end());
  return out;
}

std::unique_ptr<ErrorContext> make_windows_error(std::string_view context,
                                                 int err) {
  std::string number = std::to_string(err);
  std::optional<std::string> text = system_error_text(err);
  std::string ctx(context);
  // The order is that of the format's %1, %2 and %3: number, text, context. The text is null for
  // an unknown number.
  const char* argv[3] = {number.c_str(), text ? text->c_str() : nullptr,
                         ctx.c_str()};
  return std::make_unique<ErrorContext>(kErrSystem, 3, argv);
}

void set_windows_error(std::string_view context, int err) {
  std::unique_ptr<ErrorContext> e = make_windows_error(context, err);
  // Without a per-thread record there is nowhere to keep the error, so its text is logged instead
  // of being lost.
  if (current_tls() != nullptr) {
    set_error(std::move(e));
  } else {
    log_line(std::string("core: ") + e->get_text() + "\n");
  }
}

// ---------------------------------------------------- process and desktop

namespace {

// The language must be in lower case and the region in upper case, as language_id_for_locale
// normalises its input that way before comparing.
struct LangEntry {
  const char* locale;  // "ll" for the language's default, or "ll_CC"
  const char* id;
};

// Language ids of the locales that the data files may be made for. A
// locale whose region is not listed takes its language's default.
constexpr LangEntry kLanguages[] = {
    {"ar", "0401"},    {"bg", "0402"},    {"ca", "0403"},    {"zh_TW", "0404"},
    {"zh_HK", "0C04"}, {"zh_SG", "1004"}, {"zh", "0804"},    {"zh_CN", "0804"},
    {"cs", "0405"},    {"da", "0406"},    {"de", "0407"},    {"de_CH", "0807"},
    {"de_AT", "0C07"}, {"de_LU", "1007"}, {"de_LI", "1407"}, {"el", "0408"},
    {"en", "0409"},    {"en_US", "0409"}, {"en_GB", "0809"}, {"en_AU", "0C09"},
    {"en_CA", "1009"}, {"en_NZ", "1409"}, {"en_IE", "1809"}, {"en_ZA", "1C09"},
    {"en_IN", "4009"}, {"es", "0C0A"},    {"es_MX", "080A"}, {"es_AR", "2C0A"},
    {"es_CO", "240A"}, {"es_CL", "340A"}, {"es_US", "540A"}, {"fi", "040B"},
    {"fr", "040C"},    {"fr_BE", "080C"}, {"fr_CA", "0C0C"}, {"fr_CH", "100C"},
    {"fr_LU", "140C"}, {"he", "040D"},    {"hu", "040E"},    {"is", "040F"},
    {"it", "0410"},    {"it_CH", "0810"}, {"ja", "0411"},    {"ko", "0412"},
    {"nl", "0413"},    {"nl_BE", "0813"}, {"nb", "0414"},    {"no", "0414"},
    {"nn", "0814"},    {"pl", "0415"},    {"pt", "0816"},    {"pt_BR", "0416"},
    {"ro", "0418"},    {"ru", "0419"},    {"hr", "041A"},    {"sk", "041B"},
    {"sq", "041C"},    {"sv", "041D"},    {"sv_FI", "081D"}, {"th", "041E"},
    {"tr", "041F"},    {"uk", "0422"},    {"be", "0423"},    {"sl", "0424"},
    {"et", "0425"},    {"lv", "0426"},    {"lt", "0427"},    {"vi", "042A"},
    {"id", "0421"},    {"ms", "043E"},    {"hi", "0439"},    {"sr", "081A"},
};

}  // namespace

std::string language_id_for_locale(std::string_view locale) {
  // Encoding and modifier are cut off: "de_AT.UTF-8" and "de_AT@euro" both become "de_AT", which
  // gives "0C07".
  size_t end = locale.find_first_of(".@");
  std::string_view base = locale.substr(0, end);
  size_t us = base.find('_');
  std::string lang(base.substr(0, us));
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lang.empty() || lang == "c" || lang == "posix") return "0409";
  std::string full = lang;
  if (us != std::string_view::npos) {
    full += '_';
    for (char c : base.substr(us + 1))
      full += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The full name is tried over the whole table before the language alone. "de_BE" is not listed,
  // so the second pass finds "de" and gives "0407".
  for (const LangEntry& e : kLanguages)
    if (full == e.locale) return e.id;
  for (const LangEntry& e : kLanguages)
    if (lang == e.locale) return e.id;
  return "0409";
}

const std::string& user_language_id() {
  static const std::string id = [] {
    // The usual order of precedence for messages; a variable that is set but empty is passed over.
    // The answer is worked out once, so later changes to the environment have no effect.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      if (v != nullptr && *v != '\0') return language_id_for_locale(v);
    }
    return std::string("0409");
  }();
  return id;
}

void set_clipboard_reader(ClipboardReader reader) {
  std::lock_guard<std::mutex> lock(clipboard_mutex());
  clipboard_reader() = std::move(reader);
}

std::optional<std::string> get_clipboard_text(bool keep_crlf) {
  ClipboardReader reader;
  {
    std::lock_guard<std::mutex> lock(clipboard_mutex());
    // The reader is copied under the lock and called outside it, so a slow reader does not block
    // set_clipboard_reader, and one that calls it does not deadlock.
    reader = clipboard_reader();
  }
  if (!reader) return std::nullopt;
  std::optional<std::string> text = reader();
  if (!text || keep_crlf) return text;
  crlf_to_lf(*text);
  return text;
}

// ----------------------------------------------------------------- timing

PerfTimer::PerfTimer(std::string label)
    : label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

double PerfTimer::elapsed_ms() const {
  // The steady clock is not moved by changes to the system time, so the result cannot be negative.
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start_)
      .count();
}

void PerfTimer::report() {
  char buf[64];
  // Reporting does not restart the timer: a second report gives the time since construction again.
  std::snprintf(buf, sizeof buf, " : %3.3f ms\n", elapsed_ms());
  log_line((label_.empty() ? std::string("elapsed") : label_) + buf);
}
