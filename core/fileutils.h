// fileutils.h: the core's thin layer over the file system and the process.
//
// Paths are UTF-8 bytes with "/" separators, held in std::string and never
// cut to a fixed length: a path that the system finds too long fails with
// the system's own error (ENAMETOOLONG). A path that holds a NUL byte is
// refused by every helper that hands it to the system.
//
// Files that these helpers create are mode 0600 and folders 0700. Every
// rewrite of a user's file goes through safe_create(), which writes a
// temporary file beside the target and only replaces the target once every
// byte is on disk; the old file stays as the ".bak" name.
//
// System errors become ErrorContext records of code 21 whose arguments are
// the errno value, its text and the caller's context (kSystemErrorFormat).
//
// Thread safety: every function may be called from any thread. The only
// shared state is the cached language id (computed once) and the clipboard
// reader, which is installed at start-up before other threads run.
// A DirIterator, SafeFile or PerfTimer belongs to one thread at a time.

#ifndef QUARNEL_CORE_FILEUTILS_H_
#define QUARNEL_CORE_FILEUTILS_H_

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <dirent.h>
#include <sys/types.h>

class ErrorContext;
class FileTape;

// ---------------------------------------------------------------- paths

// The text that the application's message table gives a system error
// (kErrSystem: "%1" errno, "%2" its text, "%3" context).
constexpr const char* kSystemErrorFormat = "%2 (system error #%1)";

// A file name is at most this many bytes.
constexpr size_t kMaxFileNameBytes = 255;
// Room that safe_filename() leaves by default for what callers append
// (an extension such as ".qns", then ".bak" for the backup).
constexpr size_t kSafeFilenameExtRoom = 16;

// Joins a folder and a name with exactly one "/". A name that has a folder
// part (see has_folder_part) is returned as it is.
// REQUIRES: folder is not empty (a demand failure otherwise).
std::string make_fullpath(std::string_view folder, std::string_view name);

// Whether the text holds a "/" (an absolute path or a folder part).
bool has_folder_part(std::string_view text);

// The path with a leading "~" (alone or before "/") replaced by $HOME;
// nullopt when the path needs $HOME and it is not set.
std::optional<std::string> expand_home_path(std::string_view path);

// expand_home_path(), then a "/" appended when the result is not empty and
// does not end with one. The name is historical: the separator is "/".
std::optional<std::string> folder_with_backslash(std::string_view path);

// The absolute, lexically normalised form of a path (no symbolic link is
// resolved, "." and ".." are). An empty path gives the current folder.
std::string full_path(std::string_view path);

// The absolute folder path with a trailing "/"; an empty path means the
// current folder. A "~" start is expanded as by expand_home_path().
std::string full_dir_path(std::string_view path);

// A file name made from a text from outside (a title, a server answer):
// each of \ / : * ? " < > | . and every control character becomes "-", so
// the result never holds "/" and never starts with ".". It is cut, never
// inside a UTF-8 sequence, to kMaxFileNameBytes - ext_room bytes.
std::string safe_filename(std::string_view text,
                          size_t ext_room = kSafeFilenameExtRoom);

// ------------------------------------------------------ files and folders

bool file_exists(const std::string& path);

// Opens a file by path for reading ("rb"). Only a regular file is opened,
// and the open never waits (a FIFO, a device). nullptr otherwise, with
// errno: ENOENT or ENOTDIR when the path does not exist, EISDIR for a
// folder, EINVAL for anything else that is not a regular file.
FILE* open_regular_file(const std::string& path);

// Creates the folder and any missing folders above it, each mode 0700.
// True when the folder exists afterwards; false, with a code-21 error on the
// thread's stack, otherwise (a file in the way, no right).
bool make_folder(const std::string& path);

// 0 when the path is not a folder (or does not exist), 1 for a folder,
// 2 for a folder the process may write into. A trailing "/" is ignored.
int dir_status(std::string_view path);

// The last-write time (seconds since 1970) of the first file that matches
// the path, whose last component may hold the wildcards "*" and "?";
// 0 when nothing matches.
int64_t file_mtime(const std::string& path_or_pattern);

// The last-write time of exactly this path (no wildcards). 0 when it does
// not exist, or when its time lies outside the years 1 to 9999 that time
// texts can hold: a file's time comes from outside.
int64_t path_mtime(const std::string& path);

// Deletes a file; a missing file is no failure, other failures are logged.
void remove_file(const std::string& path);

// A file time in 100-nanosecond units since 1601-01-01 (as other systems
// store it) as seconds since 1970.
int64_t filetime_to_seconds(uint32_t low, uint32_t high);

// Drive kinds, judged from the file system that holds a path.
enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRoot = 1,     // the path does not exist
  kDriveRemovable = 2,  // under /media or /run/media
  kDriveFixed = 3,
  kDriveRemote = 4,     // NFS, SMB/CIFS, FUSE network file systems ...
  kDriveCdrom = 5,      // ISO 9660, UDF
  kDriveRamdisk = 6,    // tmpfs, ramfs
};
int drive_type(const std::string& root_path);
// The drive kind of a file system type (as the mount table names it)
// mounted at a mount point.
int drive_type_of_fs(std::string_view fstype, std::string_view mount_point);

// Whether a name matches a pattern of "*" (any run) and "?" (one byte);
// case-sensitive. The pattern "*.*" matches every name.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Closes a stdio stream when the scope ends (also on an exception).
class FileCloser {
 public:
  explicit FileCloser(FILE* file) : file_(file) {}
  ~FileCloser() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

  FILE* get() const { return file_; }
  // The caller closes the stream from now on.
  FILE* release() {
    FILE* f = file_;
    file_ = nullptr;
    return f;
  }

 private:
  FILE* file_;
};

// One entry found by a DirIterator.
struct DirEntry {
  enum : unsigned { kDirectory = 1, kDotEntry = 2, kRegular = 4 };

  std::string path;   // the folder joined with the found name
  uint64_t size = 0;  // bytes
  int64_t time = 0;   // last-write time, seconds since 1970
  unsigned flags = 0;

  bool is_dir() const { return (flags & kDirectory) != 0; }
  bool is_dot() const { return (flags & kDotEntry) != 0; }
  // A regular file (after following a symbolic link).
  bool is_regular() const { return (flags & kRegular) != 0; }
};

// Walks the entries of one folder whose names match a wildcard pattern.
// The "." and ".." entries are given too, flagged kDotEntry.
class DirIterator {
 public:
  DirIterator() = default;
  ~DirIterator();
  DirIterator(const DirIterator&) = delete;
  DirIterator& operator=(const DirIterator&) = delete;

  // Starts a walk and fills the entry with the first match; false when
  // nothing matches or the folder cannot be read (see error()).
  bool first(std::string_view folder, std::string_view pattern,
             DirEntry& entry);
  // The next match; at the end the walk is closed and false returned.
  bool next(DirEntry& entry);

  // The errno of the last failure to open or read the folder, 0 when none;
  // ENOENT when the folder does not exist.
  int error() const { return error_; }

 private:
  void close();

  std::string folder_;
  std::string pattern_;
  DIR* dir_ = nullptr;
  int error_ = 0;
};

// ----------------------------------------------------------- safe rewrite

// The path with ".bak" appended.
std::string backup_name(std::string_view path);

// Moves the file to its backup name, replacing an older backup. True when
// it was moved or did not exist; false (logged) on any other failure.
bool rename_to_backup(const std::string& path);

// An atomic rewrite of one file. Bytes go into a temporary file beside the
// target; commit() flushes and syncs it, keeps the old file as the ".bak"
// name and renames the temporary onto the target. The target's name holds a
// whole file all along (the old one, then the new one), and so does the
// backup's: a new backup is linked or copied to a temporary name and
// renamed over the old one. Until commit() succeeds the target is
// untouched; a SafeFile dropped without a commit removes its temporary.
class SafeFile {
 public:
  SafeFile(SafeFile&& other) noexcept;
  SafeFile& operator=(SafeFile&& other) noexcept;
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;
  ~SafeFile();

  // The stream to write into. REQUIRES: neither committed nor abandoned.
  FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_path_; }

  // Writes bytes; false (and the SafeFile will not commit) on failure.
  bool write(std::string_view bytes);

  // Marks the contents as bad: commit() will fail and keep the old file.
  // For writers whose own output step failed.
  void fail(int err = EIO);

  // Puts the new contents in place. False, with a code-21 error on the
  // thread's error stack, when any write, the flush, the sync or the
  // rename failed; the old file is then as it was. Afterwards file() is
  // closed.
  bool commit();
  // Closes a tape written over file() (flushing what it holds), then
  // commit(); a failed write of the tape fails the commit.
  bool commit(FileTape& tape);

  // Drops the temporary; the target stays as it was.
  void abandon();

 private:
  friend std::optional<SafeFile> safe_create(const std::string& path);
  SafeFile(std::string path, std::string temp_path, FILE* file);
  // Keeps the current target as the ".bak" name, leaving it in place: 0
  // when done, else the errno of the step that failed.
  int keep_backup() const;

  std::string path_;       // the target (symbolic links resolved)
  std::string temp_path_;  // the temporary beside it
  FILE* file_ = nullptr;
  int failed_errno_ = 0;   // first write failure, 0 when none
};

// Starts an atomic rewrite of the file. nullopt, with a code-21 error on the
// thread's error stack and the "couldn't create" line logged, when the
// temporary cannot be made (a missing folder, no room, no right) or the
// file may not be written (EACCES: no write permission for the user). The
// new file gets the old one's permissions; a new file is 0600.
std::optional<SafeFile> safe_create(const std::string& path);

// Whether a name is one that safe_create() and the folder probe give their
// temporary files.
bool is_safe_temp_name(std::string_view name);

// Removes the temporaries that interrupted rewrites left in a folder: only
// regular files of those names that the process's user owns. Answers how
// many went. REQUIRES: no rewrite in the folder is under way (start-up,
// while the single instance holds).
int remove_stale_temporaries(const std::string& folder);

// For tests: the link() that commit() uses to keep the old file as the
// backup without moving it away; nullptr restores the system's.
using LinkFunction = int (*)(const char* from, const char* to);
void set_link_function_for_testing(LinkFunction fn);
// For tests: the write() that copies the old file to its backup where links
// fail (a full disk answers ENOSPC); nullptr restores the system's.
using WriteFunction = ssize_t (*)(int fd, const void* bytes, size_t n);
void set_backup_write_function_for_testing(WriteFunction fn);

// safe_create(), write the bytes, commit(). False (error on the stack) on
// any failure, in which case the old file is as it was.
bool safe_write_file(const std::string& path, std::string_view bytes);

// Reads a whole file. A file that does not exist gives kMissing without an
// error; any other failure (no right, a folder, a read error, a file larger
// than max_bytes) gives kFailed with a code-21 error on the thread's stack.
enum class ReadStatus { kOk, kMissing, kFailed };
ReadStatus read_file(const std::string& path, std::string& out,
                     size_t max_bytes = size_t{64} << 20);

// --------------------------------------------------------- system errors

// The system's English text for an errno value, nullopt for an unknown one.
std::optional<std::string> system_error_text(int err);

// A new error of code 21: errno in decimal, its text (absent when unknown),
// the context (empty when none). Pass the errno explicitly when other calls
// may have run since the failure.
std::unique_ptr<ErrorContext> make_windows_error(std::string_view context = {},
                                                 int err = errno);

// make_windows_error() put on the calling thread's error stack. On a thread
// without a per-thread record the error is logged instead.
void set_windows_error(std::string_view context = {}, int err = errno);

// ---------------------------------------------------- process and desktop

// The user's language as four hex digits of the language ids that the data
// files are named by ("0409" for US English), from LC_ALL, LC_MESSAGES or
// LANG; "0409" when unknown. Read once, then kept.
const std::string& user_language_id();

// The language id of one locale name such as "de_AT.UTF-8"; "0409" when
// the name is not known.
std::string language_id_for_locale(std::string_view locale);

// The clipboard belongs to the desktop layer, which installs a reader at
// start-up. The reader answers nullopt when the clipboard holds no text.
using ClipboardReader = std::function<std::optional<std::string>()>;
void set_clipboard_reader(ClipboardReader reader);

// The clipboard's text with CR LF turned into LF unless keep_crlf is set;
// nullopt without text or without a reader.
std::optional<std::string> get_clipboard_text(bool keep_crlf = false);

// ----------------------------------------------------------------- timing

// Times a piece of work on the monotonic clock for a log line.
class PerfTimer {
 public:
  explicit PerfTimer(std::string label = {});
  PerfTimer(const PerfTimer&) = delete;
  PerfTimer& operator=(const PerfTimer&) = delete;

  // Milliseconds since construction.
  double elapsed_ms() const;
  // Writes "<label> : <ms> ms" (label "elapsed" when none) and a newline
  // to the thread's log stream.
  void report();

 private:
  std::string label_;
  std::chrono::steady_clock::time_point start_;
};

#endif  // QUARNEL_CORE_FILEUTILS_H_
