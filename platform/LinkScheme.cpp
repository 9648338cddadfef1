/*
 * Registers the running program with the desktop as the handler of its link scheme and two file
 * types. DefaultLinkSchemePaths finds the data folder and the executable, and RegisterLinkScheme
 * turns them into two files whose text comes from MakeDesktopEntry and MakeMimePackage. Both files
 * must be in place before the commands run, since update-mime-database reads the package. The
 * steps form a chain: the first failure skips the rest and leads to the clean-up at the end.
 */
#include "platform/LinkScheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/fileutils.h"
#include "platform/CommandRunner.h"

namespace {

// Writes the whole file beside its target and renames it over; mode 0600.
bool write_file(const std::string& path, const std::string& text) {
  // The temporary file shares the target's folder, hence its file system, so rename can replace
  // the target in one step. On failure before that step the target keeps its former content.
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so a crash should not leave the new name on unwritten
  // content. A short count from the loop above also ends here as a failure.
  bool ok = done == text.size() && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even when writing
  // failed.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Makes the folder of a file; no error record: a failed registration is
// not the user's concern at start-up.
bool make_parent(const std::string& path) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(dir, ec);
  // create_directories returns false for a folder that already exists, so the result is judged by
  // what is there now.
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace

// Two passes, because the value is unescaped twice by its reader: first as a string, then as a
// quoted argument. For a$b%c the first pass gives "a\$b%c" and the second "a\\$b%%c"; one
// backslash in the path ends up as four.
std::string DesktopExecArgument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '%') out += "%%";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string MakeDesktopEntry(std::string_view exe_path) {
  std::string e;
  e += "[Desktop Entry]\n";
  e += "Type=Application\n";
  e += "Name=Quarnel\n";
  e += "Comment=Shared lists\n";
  // The field code stays outside the quoted argument, where its percent sign would be doubled and
  // lose its meaning.
  e += "Exec=" + DesktopExecArgument(exe_path) + " %u\n";
  // This entry shadows the installed one, so it names the same icon.
  e += "Icon=quarnel\n";
  e += "Terminal=false\n";
  e += "Categories=Office;\n";
  e += std::string("MimeType=") + kSchemeMimeType + ";" + kListMimeType + ";" +
       kReferenceMimeType + ";\n";
  return e;
}

std::string MakeMimePackage() {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<mime-info xmlns=\"http://www.freedesktop.org/standards/"
             "shared-mime-info\">\n"
             "  <mime-type type=\"") +
         kListMimeType +
         "\">\n"
         "    <comment>Quarnel list</comment>\n"
         "    <glob pattern=\"*.qns\"/>\n"
         "  </mime-type>\n"
         "  <mime-type type=\"" +
         kReferenceMimeType +
         "\">\n"
         "    <comment>Quarnel list reference</comment>\n"
         "    <glob pattern=\"*.qnr\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

std::string LinkSchemePaths::DesktopFile() const {
  return data_home + "/applications/" + kDesktopFileName;
}

std::string LinkSchemePaths::MimePackage() const {
  return data_home + "/mime/packages/" + kMimePackageName;
}

LinkSchemePaths DefaultLinkSchemePaths() {
  LinkSchemePaths p;
  // A relative XDG_DATA_HOME is passed over in favour of HOME; with neither usable, data_home
  // stays empty and registration refuses.
  if (const char* d = std::getenv("XDG_DATA_HOME"); d != nullptr && d[0] == '/') {
    p.data_home = d;
  } else if (const char* h = std::getenv("HOME"); h != nullptr && *h) {
    p.data_home = std::string(h) + "/.local/share";
  }
  std::error_code ec;
  // A failed read gives an empty path, which RegisterLinkScheme also refuses.
  p.exe_path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  return p;
}

bool RegisterLinkScheme(bool force, const LinkSchemePaths& paths,
                        CommandRunner& runner) {
  auto run = [&runner](const std::vector<std::string>& argv) {
    CommandResult r = runner.run(argv[0], {argv.begin() + 1, argv.end()}, 30000);
    return r.started && r.finished && r.exit_code == 0;
  };
  if (paths.data_home.empty() || paths.exe_path.empty()) return false;
  const std::string desktop = paths.DesktopFile();
  const std::string mime = paths.MimePackage();
  if (!force && file_exists(desktop)) return true;

  bool wrote_desktop = false;
  bool wrote_mime = false;
  bool ok = make_parent(desktop) && make_parent(mime);
  // The flag records that this call replaced the file, so the clean-up leaves alone a file it
  // never got to write.
  if (ok) ok = wrote_desktop = write_file(desktop, MakeDesktopEntry(paths.exe_path));
  if (ok) ok = wrote_mime = write_file(mime, MakeMimePackage());
  if (ok) ok = run({"update-mime-database", paths.data_home + "/mime"});
  if (ok)
    ok = run({"xdg-mime", "default", kDesktopFileName, kSchemeMimeType,
              kListMimeType, kReferenceMimeType});
  if (!ok) {
    if (wrote_desktop) remove_file(desktop);
    if (wrote_mime) remove_file(mime);
  }
  return ok;
}
