/*
 * Checks path building, file status, directory listing, safe rewriting, error reporting and a few
 * desktop and timing helpers, mostly against real files in a ScratchDir. Pure string functions are
 * driven by tables of cases, while tests that read the thread's error stack use the FileUtilsTest
 * fixture. The safe-write tests share one path: seed a target and often its backup, call
 * safe_create, write, commit or give up, then compare contents, folder listing and permissions.
 * Some tests change HOME, the file size limit, a signal handler or a hook, and reset it themselves
 * before they end.
 */
#include "core/fileutils.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/hooks.h"
#include "core/utils.h"
#include "tests/core/os_test_util.h"

namespace fs = std::filesystem;

namespace {

// Names in a folder other than "." and "..".
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  // directory_iterator skips "." and ".." by itself, unlike the DirIterator tested below, which
  // lists them.
  for (const auto& e : fs::directory_iterator(folder))
    out.insert(e.path().filename().string());
  return out;
}

// The newest error on the thread's stack must be a system error for errno.
void expect_system_error(int err, const std::string& context) {
  ErrorContext* e = thread_errors().get(-1);
  // A fatal assertion in a helper leaves only the helper. It guards the dereferences below, but
  // the calling test goes on.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code(), kErrSystem);
  ASSERT_EQ(e->argc(), 3);
  // The number is compared as decimal text. Argument 1 is left out here; the SystemErrors test
  // shows that it is null when the system has no text for the number.
  EXPECT_STREQ(e->arg(0), std::to_string(err).c_str());
  EXPECT_STREQ(e->arg(2), context.c_str());
}

// The base supplies the per-thread record whose error stack expect_system_error reads.
class FileUtilsTest : public WithTls {};

TEST(Paths, MakeFullpathJoinsWithOneSlash) {
  // A slash is added only when the folder lacks one. A name that contains a slash comes back
  // unchanged, whether absolute or relative: "rel" with "sub/a.xml" gives "sub/a.xml".
  struct Case {
    const char* folder;
    const char* name;
    const char* want;
  } cases[] = {
      {"/data/", "a.xml", "/data/a.xml"},
      {"/data", "a.xml", "/data/a.xml"},
      {"/data", "/other/x.xml", "/other/x.xml"},
      {"rel", "sub/a.xml", "sub/a.xml"},
      {"/", "a", "/a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(make_fullpath(c.folder, c.name), c.want) << c.folder << " + " << c.name;
}

TEST(Paths, MakeFullpathOfEmptyFolderIsDemandFailure) {
  try {
    make_fullpath("", "a.xml");
    FAIL() << "no demand failure";
  } catch (const demand_error& e) {
    // This pins the exact text of the demanded condition, so rewording it in make_fullpath means
    // changing this line too.
    EXPECT_EQ(e.condition(), "len != 0");
    EXPECT_EQ(e.function(), "make_fullpath");
  }
}

TEST(Paths, LongPathsAreNotCut) {
  std::string folder = "/" + std::string(300, 'f');
  std::string name(300, 'n');
  // The folder has 301 bytes with its leading slash, the joining slash adds 1 and the name 300,
  // which makes 602.
  EXPECT_EQ(make_fullpath(folder, name).size(), 602u);
  EXPECT_EQ(full_path(folder + "/" + name).size(), 602u);
}

TEST(Paths, SafeFilename) {
  // Each forbidden character, dot or control character becomes one "-", so the seven characters of
  // the second case give seven dashes. Letters outside ASCII stay as they are.
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"a/b:c.d", "a-b-c-d"},
      {"\\*?\"<>|", "-------"},
      {".hidden", "-hidden"},
      {"..", "--"},
      {"tab\there\nnl", "tab-here-nl"},
      {"Einkäufe €", "Einkäufe €"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_filename(c.text), c.want) << c.text;
}

TEST(Paths, SafeFilenameLeavesRoomAndNeverSplitsACharacter) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += "é";  // 400 bytes
  std::string name = safe_filename(title);
  EXPECT_LE(name.size(), kMaxFileNameBytes - kSafeFilenameExtRoom);
  // "é" takes two bytes in UTF-8, so an odd size would mean that the cut went through a character.
  EXPECT_EQ(name.size() % 2, 0u);
  EXPECT_TRUE(is_valid_utf8(name));
  // The room left by default has to hold an extension and the backup suffix together, here 8
  // bytes.
  EXPECT_LE((name + ".qns.bak").size(), kMaxFileNameBytes);

  // A second argument of 0 reserves no room, so 300 bytes are cut to the full limit.
  std::string all = safe_filename(std::string(300, 'x'), 0);
  EXPECT_EQ(all.size(), kMaxFileNameBytes);
}

TEST(Paths, HomeExpansion) {
  const char* old = std::getenv("HOME");
  // The value is copied because the pointer from getenv may not survive the setenv below.
  std::string saved = old ? old : "";
  ::setenv("HOME", "/home/q", 1);
  EXPECT_EQ(expand_home_path("~"), "/home/q");
  EXPECT_EQ(expand_home_path("~/lists"), "/home/q/lists");
  // Only "~" alone or before a slash is expanded; the home of another user is not looked up.
  EXPECT_EQ(expand_home_path("~other/x"), "~other/x");
  EXPECT_EQ(expand_home_path("/abs"), "/abs");
  EXPECT_EQ(folder_with_backslash("~/lists"), "/home/q/lists/");
  EXPECT_EQ(folder_with_backslash("/x/"), "/x/");
  EXPECT_EQ(folder_with_backslash(""), "");
  ::unsetenv("HOME");
  // Without HOME a path that needs it has no answer, while a path without a tilde still passes
  // through.
  EXPECT_EQ(expand_home_path("~/lists"), std::nullopt);
  EXPECT_EQ(expand_home_path("plain"), "plain");
  // HOME is unset at this point, so there is something to put back only if it existed before.
  if (old) ::setenv("HOME", saved.c_str(), 1);
}

TEST(Paths, FullPaths) {
  std::string cwd = fs::current_path().string();
  // The test creates none of a, b and c, so the dot parts must be resolved without the folders
  // being there.
  EXPECT_EQ(full_path("a/../b/./c"), cwd + "/b/c");
  EXPECT_EQ(full_path("/x//y/"), "/x/y");
  EXPECT_EQ(full_dir_path(""), cwd + "/");
  EXPECT_EQ(full_dir_path("/tmp"), "/tmp/");
  EXPECT_EQ(full_dir_path("/tmp/"), "/tmp/");
}

TEST(Paths, WildcardMatch) {
  // The pattern has to cover the whole name, and case counts. "?" takes exactly one character, so
  // "a?c" fails on "ac", while "*.*" also accepts a name without a dot, as on DOS.
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*", "anything", true},   {"*.*", "noext", true},
      {"*.qns", "a.qns", true},  {"*.qns", "a.qns.bak", false},
      {"a?c", "abc", true},      {"a?c", "ac", false},
      {"*b*", "abc", true},      {"*.QNS", "a.qns", false},
      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
      {"", "", true},            {"", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.want)
        << c.pattern << " / " << c.name;
}

TEST(Files, StatusAndTimes) {
  ScratchDir dir;
  std::string file = dir.file("a.txt");
  spit(file, "hello");
  // The first entry is the access time, the second the modification time. A fixed moment allows
  // exact comparison below.
  struct timeval tv[2] = {{1151416800, 0}, {1151416800, 0}};
  ASSERT_EQ(::utimes(file.c_str(), tv), 0);

  EXPECT_TRUE(file_exists(file));
  EXPECT_FALSE(file_exists(dir.file("missing")));
  // The explicit length keeps the NUL byte in the string. A C call would stop at it and look for
  // "a", which is another name.
  EXPECT_FALSE(file_exists(std::string("a\0b", 3)));

  EXPECT_EQ(dir_status(dir.path()), dir_status(dir.path() + "/"));
  EXPECT_GE(dir_status(dir.path()), 1);
  // A plain file and a missing path both answer 0; a folder answers at least 1.
  EXPECT_EQ(dir_status(file), 0);
  EXPECT_EQ(dir_status(dir.file("missing")), 0);

  EXPECT_EQ(file_mtime(file), 1151416800);
  // The last part may be a pattern here, and a.txt is its only match. No match gives 0, the same
  // as a missing file.
  EXPECT_EQ(file_mtime(dir.file("*.txt")), 1151416800);
  EXPECT_EQ(file_mtime(dir.file("*.none")), 0);
  EXPECT_EQ(file_mtime(dir.file("missing")), 0);
  EXPECT_EQ(path_mtime(file), 1151416800);
  EXPECT_EQ(path_mtime(dir.file("*.txt")), 0);  // no wildcards here

  remove_file(file);
  EXPECT_FALSE(file_exists(file));
  remove_file(file);  // already gone: no failure

  // The low half comes first. Together the halves are 116444736000000000 ticks of 100 ns since
  // 1601, the start of Unix time, hence 0.
  EXPECT_EQ(filetime_to_seconds(0xD53E8000u, 0x019DB1DEu), 0);  // 1970-01-01
}

TEST(Files, DirIteratorFiltersAndFlags) {
  ScratchDir dir;
  spit(dir.file("a.txt"), "12345");
  spit(dir.file("b.txt"), "");
  spit(dir.file("c.log"), "");
  fs::create_directory(dir.file("sub"));

  DirIterator it;
  DirEntry e;
  std::set<std::string> txt;
  // first() starts a listing and delivers its first match, next() delivers the others. Paths go
  // into a set because a folder has no fixed order.
  for (bool ok = it.first(dir.path(), "*.txt", e); ok; ok = it.next(e)) {
    txt.insert(e.path);
    if (e.path == dir.file("a.txt")) {
      EXPECT_EQ(e.size, 5u);
    }
    EXPECT_GT(e.time, 0);
  }
  EXPECT_EQ(txt, (std::set<std::string>{dir.file("a.txt"), dir.file("b.txt")}));
  // Both the end of a listing and a failure return false; error() tells them apart, with 0 for a
  // normal end.
  EXPECT_EQ(it.error(), 0);

  int dots = 0, dirs = 0, all = 0;
  for (bool ok = it.first(dir.path(), "*", e); ok; ok = it.next(e)) {
    ++all;
    if (e.is_dot()) ++dots;
    if (e.is_dir() && !e.is_dot()) ++dirs;
  }
  // Three files, "sub", "." and ".." make six. The dot entries are folders too, so the loop leaves
  // them out of dirs.
  EXPECT_EQ(all, 6);
  EXPECT_EQ(dots, 2);
  EXPECT_EQ(dirs, 1);

  EXPECT_FALSE(it.first(dir.file("nope"), "*", e));
  EXPECT_EQ(it.error(), ENOENT);
  // A failed first() leaves nothing to continue, not even the earlier listing of this iterator.
  EXPECT_FALSE(it.next(e));
}

TEST(Files, DriveTypes) {
  // The mount point can outweigh the file system: ext4 under /run/media is removable.
  // "/mediaplayer" stays fixed, because a path that merely begins with the same letters as /media
  // does not count.
  struct Case {
    const char* fstype;
    const char* mount;
    int want;
  } cases[] = {
      {"ext4", "/", kDriveFixed},          {"nfs4", "/net/home", kDriveRemote},
      {"cifs", "/mnt/share", kDriveRemote}, {"fuse.sshfs", "/mnt/s", kDriveRemote},
      {"vfat", "/media/usb", kDriveRemovable},
      {"ext4", "/run/media/q/disk", kDriveRemovable},
      {"iso9660", "/mnt/cd", kDriveCdrom}, {"tmpfs", "/tmp", kDriveRamdisk},
      {"ext4", "/mediaplayer", kDriveFixed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drive_type_of_fs(c.fstype, c.mount), c.want) << c.fstype << " " << c.mount;
  EXPECT_EQ(drive_type("/no/such/folder"), kDriveNoRoot);
  // The real type of "/" depends on the machine, so only the "no such root" answer is ruled out.
  EXPECT_NE(drive_type("/"), kDriveNoRoot);
}

TEST_F(FileUtilsTest, MakeFolderIsPrivate) {
  ScratchDir dir;
  std::string deep = dir.file("a/b/c");
  EXPECT_TRUE(make_folder(deep));
  EXPECT_TRUE(make_folder(deep + "/"));  // exists already
  for (const std::string& f : {dir.file("a"), dir.file("a/b"), deep}) {
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // Every level that was created must be 0700, not just the last one. The mask strips the file
    // type bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
  }
  spit(dir.file("file"), "");
  EXPECT_FALSE(make_folder(dir.file("file")));
  // mkdir on an existing file gives EEXIST, but the error must say ENOTDIR, the same as for a file
  // in the middle of the path.
  expect_system_error(ENOTDIR, dir.file("file"));
  EXPECT_FALSE(make_folder(dir.file("file/sub")));
  expect_system_error(ENOTDIR, dir.file("file/sub"));
}

TEST_F(FileUtilsTest, RenameToBackup) {
  ScratchDir dir;
  std::string file = dir.file("list.qns");
  EXPECT_TRUE(rename_to_backup(file));  // nothing to back up
  EXPECT_FALSE(file_exists(backup_name(file)));

  spit(file, "new");
  spit(backup_name(file), "older");
  EXPECT_TRUE(rename_to_backup(file));
  EXPECT_FALSE(file_exists(file));
  // The backup now holds the former file, and "older" is gone: a single generation is kept.
  EXPECT_EQ(slurp(file + ".bak"), "new");
}

TEST_F(FileUtilsTest, SafeCreateKeepsTheOldFileAsBackup) {
  ScratchDir dir;
  std::string file = dir.file("list.qns");
  spit(file, "old");
  // 0640 differs from the 0600 that a new file gets, so the check at the end can tell kept
  // permissions from default ones.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  spit(backup_name(file), "older");

  std::optional<SafeFile> f = safe_create(file);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write("new\ncontent\n"));
  // Until the commit the target is untouched.
  EXPECT_EQ(slurp(file), "old");
  EXPECT_TRUE(f->commit());
  EXPECT_TRUE(no_errors());

  EXPECT_EQ(slurp(file), "new\ncontent\n");
  EXPECT_EQ(slurp(backup_name(file)), "old");  // the older backup is replaced
  // The exact listing also shows that no working file stays behind in the folder.
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"list.qns", "list.qns.bak"}));
  // The rewrite keeps the file's permissions.
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileUtilsTest, SafeCreateOfANewFileMakesNoBackup) {
  ScratchDir dir;
  std::string file = dir.file("fresh.xml");
  ASSERT_TRUE(safe_write_file(file, "x"));
  EXPECT_EQ(slurp(file), "x");
  EXPECT_FALSE(file_exists(backup_name(file)));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // There is no old file to take permissions from, so the result is readable and writable for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileUtilsTest, SafeCreateThroughATape) {
  ScratchDir dir;
  std::string file = dir.file("t.xml");
  std::optional<SafeFile> f = safe_create(file);
  ASSERT_TRUE(f);
  {
    // The tape writes into the file that f holds, so it lives in an inner scope and ends before f.
    // The commit is given the tape and happens while it still exists.
    FileTape tape(f->file());
    tape << "written " << 42 << " through a tape\n";
    EXPECT_TRUE(f->commit(tape));
  }
  EXPECT_EQ(slurp(file), "written 42 through a tape\n");
}

// A write that the system refuses (here: beyond the file size limit) must
// leave the old file and its backup as they were, and say so.
TEST_F(FileUtilsTest, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  std::string file = dir.file("list.qns");
  spit(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  spit(backup_name(file), "older");

  std::optional<SafeFile> f = safe_create(file);
  ASSERT_TRUE(f);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG instead,
  // which is the case wanted here.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again. The 1 MiB text is far beyond 4096 bytes.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string big(1 << 20, 'x');
  // The result is not checked, because buffered text may be refused here or only later. Either way
  // the commit has to answer false.
  f->write(big);
  bool ok = f->commit();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler hold for the whole process, so both are restored before any check can leave
  // the test.
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(ok);
  expect_system_error(EFBIG, file);
  EXPECT_EQ(slurp(file), "old");
  EXPECT_EQ(slurp(backup_name(file)), "older");
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"list.qns", "list.qns.bak"}));
}

TEST_F(FileUtilsTest, WriterFailureAndAbandonKeepTheOldFile) {
  ScratchDir dir;
  std::string file = dir.file("a.xml");
  spit(file, "old");
  {
    std::optional<SafeFile> f = safe_create(file);
    ASSERT_TRUE(f);
    f->write("half");
    // A writer can declare its own failure with an errno. The commit then refuses and reports that
    // number with the target's path.
    f->fail(ENOSPC);
    EXPECT_FALSE(f->commit());
    expect_system_error(ENOSPC, file);
  }
  {
    std::optional<SafeFile> f = safe_create(file);
    ASSERT_TRUE(f);
    f->write("never committed");
  }
  EXPECT_EQ(slurp(file), "old");
  // Neither attempt committed, so there is no backup either, and both working files are gone.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.xml"}));
}

TEST_F(FileUtilsTest, SafeCreateInAMissingFolderIsReported) {
  ScratchDir dir;
  std::string file = dir.file("no/such/x.xml");
  EXPECT_FALSE(safe_create(file));
  // Missing parent folders are not created, and the error names the target itself.
  expect_system_error(ENOENT, file);
}

TEST_F(FileUtilsTest, SafeCreateRefusesWhatItMustNotReplace) {
  ScratchDir dir;
  // A name beyond the system's limit fails at once, before any writing.
  std::string long_name = dir.file(std::string(kMaxFileNameBytes + 1, 'n'));
  EXPECT_FALSE(safe_create(long_name));
  expect_system_error(ENAMETOOLONG, long_name);
  // The temporary string lives until the end of the full expression, long enough to serve as an
  // output nobody looks at.
  EXPECT_EQ(read_file(long_name, *std::make_unique<std::string>()),
            ReadStatus::kFailed);

  std::string folder = dir.file("folder");
  fs::create_directory(folder);
  spit(folder + "/inside", "kept");
  EXPECT_FALSE(safe_create(folder));
  expect_system_error(EISDIR, folder);
  EXPECT_EQ(slurp(folder + "/inside"), "kept");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder"}));
}

TEST_F(FileUtilsTest, SafeCreateRewritesTheTargetOfALink) {
  ScratchDir dir;
  std::string real = dir.file("real.qns");
  std::string link = dir.file("link.qns");
  spit(real, "old");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(safe_write_file(link, "new"));
  // Replacing the name that was passed in would turn the link into a regular file. The backup
  // likewise belongs beside the real file, not beside the link.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), "new");
  EXPECT_EQ(slurp(backup_name(real)), "old");
}

TEST_F(FileUtilsTest, ReadFileTellsMissingFromBroken) {
  ScratchDir dir;
  // The old content shows that a missing file empties the output instead of leaving it as it was.
  std::string out = "stale";
  EXPECT_EQ(read_file(dir.file("missing"), out), ReadStatus::kMissing);
  EXPECT_TRUE(no_errors());
  EXPECT_EQ(out, "");

  EXPECT_EQ(read_file(dir.path(), out), ReadStatus::kFailed);
  expect_system_error(EISDIR, dir.path());

  spit(dir.file("big"), std::string(100, 'b'));
  // The file is one byte over the limit of 99. It is refused as a whole, not cut.
  EXPECT_EQ(read_file(dir.file("big"), out, 99), ReadStatus::kFailed);
  expect_system_error(EFBIG, dir.file("big"));
  EXPECT_EQ(read_file(dir.file("big"), out), ReadStatus::kOk);
  EXPECT_EQ(out, std::string(100, 'b'));
}

TEST_F(FileUtilsTest, SystemErrors) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(system_error_text(99999), std::nullopt);

  // The hook supplies the format for system errors, into which get_text() below puts the error's
  // arguments.
  set_error_format_hook([](int code) -> std::optional<std::string> {
    if (code == kErrSystem) return std::string(kSystemErrorFormat);
    return std::nullopt;
  });
  std::unique_ptr<ErrorContext> e = make_windows_error("opening x", EACCES);
  EXPECT_EQ(e->code(), 21);
  EXPECT_STREQ(e->get_text(), "Permission denied (system error #13)");
  EXPECT_STREQ(e->arg(2), "opening x");

  std::unique_ptr<ErrorContext> unknown = make_windows_error({}, 99999);
  // A number unknown to the system leaves the text argument null, while an empty context is stored
  // as "" and not as null.
  EXPECT_EQ(unknown->arg(1), nullptr);
  EXPECT_STREQ(unknown->arg(2), "");
  set_error_format_hook(nullptr);

  // make_windows_error hands the error to its caller; this one puts it on the thread's stack,
  // where the helper finds it.
  set_windows_error("ctx", ENOENT);
  expect_system_error(ENOENT, "ctx");
}

TEST(Desktop, LanguageIds) {
  // Encoding and modifier are ignored, so "sv_SE@euro" counts as sv_SE. An unknown region falls
  // back to its language ("es_XX" gives 0C0A), and an unknown language to 0409, as "C" does.
  struct Case {
    const char* locale;
    const char* want;
  } cases[] = {
      {"en_US.UTF-8", "0409"}, {"en_GB.UTF-8", "0809"}, {"de_DE.UTF-8", "0407"},
      {"de_AT", "0C07"},       {"de", "0407"},          {"fr_CA.utf8", "0C0C"},
      {"pt_BR", "0416"},       {"pt_PT", "0816"},       {"zh_TW.UTF-8", "0404"},
      {"sv_SE@euro", "041D"},  {"es_XX", "0C0A"},       {"C", "0409"},
      {"POSIX", "0409"},       {"", "0409"},            {"xx_YY", "0409"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(language_id_for_locale(c.locale), c.want) << c.locale;
  EXPECT_EQ(user_language_id().size(), 4u);
  // Equal addresses mean that both calls refer to one stored string, not to fresh copies.
  EXPECT_EQ(&user_language_id(), &user_language_id());
}

TEST(Desktop, Clipboard) {
  set_clipboard_reader(nullptr);
  EXPECT_EQ(get_clipboard_text(), std::nullopt);
  set_clipboard_reader([] { return std::optional<std::string>("a\r\nb\r\n"); });
  // Line ends are turned into "\n" unless the argument asks for the text as it is.
  EXPECT_EQ(get_clipboard_text(), "a\nb\n");
  EXPECT_EQ(get_clipboard_text(true), "a\r\nb\r\n");
  // A reader that has nothing to offer counts the same as no reader at all.
  set_clipboard_reader([] { return std::optional<std::string>(); });
  EXPECT_EQ(get_clipboard_text(), std::nullopt);
  set_clipboard_reader(nullptr);
}

TEST(Timing, PerfTimerReports) {
  PerfTimer t("fetch");
  EXPECT_GE(t.elapsed_ms(), 0.0);
  testing::internal::CaptureStderr();
  // A thread without a per-thread record: the line goes to stderr.
  std::thread([&] { t.report(); }).join();
  std::string line = testing::internal::GetCapturedStderr();
  // rfind with position 0 can match only at the start, so this is a prefix test. The measured time
  // varies, so only both ends of the line are compared.
  EXPECT_EQ(line.rfind("fetch : ", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 4), " ms\n");
}

}  // namespace
