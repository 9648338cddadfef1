/*
 * Hands addresses and local paths to xdg-open, builds URLs for links, and finds the display name
 * of the desktop's mail program. SetShellOpenFolders stores a folder list under a mutex, and both
 * open functions test local paths against it, so until it is set every local path is refused. Web
 * and mail addresses pass on their scheme alone. The mail program's name comes from asking
 * xdg-mime for a desktop file, then searching the data directories for that file and its Name=
 * line.
 */
#include "client/kd/base/ShellServices.h"

#include <limits.h>
#include <stdlib.h>

#include <QString>
#include <QUrl>
#include <cstdlib>
#include <mutex>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/utils.h"
#include "platform/CommandRunner.h"

namespace {

// Guards g_folders, which SetShellOpenFolders replaces whole while in_open_folders walks it.
std::mutex g_folders_mu;
std::vector<std::string> g_folders;

constexpr size_t kMaxMailProgramName = 256;

// Resolves links, "." and ".." through realpath, which needs the path to exist; on failure the
// result is empty, and callers read that as no match.
std::string canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::string();
  return buf;
}

bool has_scheme(std::string_view target, std::string_view scheme) {
  // The size test comes first so that the index of the ':' is within target.
  if (target.size() <= scheme.size() || target[scheme.size()] != ':') return false;
  std::string head(target.substr(0, scheme.size()));
  return str_iequal(head.c_str(), std::string(scheme).c_str());
}

// A file inside one of the folders (after resolving links and ".."), or
// with or_folder one of the folders themselves.
bool in_open_folders(const std::string& path, bool or_folder = false) {
  std::string real = canonical(path);
  if (real.empty()) return false;
  std::lock_guard<std::mutex> lock(g_folders_mu);
  for (const std::string& folder : g_folders) {
    std::string base = canonical(folder);
    // Folders are resolved anew on each check, so one that does not exist yet is passed over now
    // and counts once it has been created.
    if (base.empty()) continue;
    if (or_folder && real == base) return true;
    // The closing slash makes the prefix end at a whole name: with folder /a/Lists, /a/Lists/x
    // matches but /a/Lists2/x does not.
    if (base.back() != '/') base += '/';
    if (real.compare(0, base.size(), base) == 0 && real.size() > base.size())
      return true;
  }
  return false;
}

// The user's own directory comes before the system ones, so the user's copy of a desktop file is
// found first. Entries of the XDG variables that are not absolute are skipped.
std::vector<std::string> data_dirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home != nullptr && home[0] == '/') {
    dirs.emplace_back(home);
  } else if (const char* h = std::getenv("HOME")) {
    dirs.push_back(std::string(h) + "/.local/share");
  }
  const char* sys = std::getenv("XDG_DATA_DIRS");
  std::string list = sys != nullptr && sys[0] != '\0' ? sys : "/usr/local/share:/usr/share";
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(':', pos);
    if (end == std::string::npos) end = list.size();
    // An empty entry, as after a trailing ':', has end equal to pos and is dropped before
    // list[pos] is read.
    if (end > pos && list[pos] == '/') dirs.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return dirs;
}

// The Name= of the [Desktop Entry] group of a desktop file's text.
std::string desktop_name(const std::string& text) {
  bool in_entry = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim_blanks(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line[0] == '[') {
      // Any other group header ends the entry, so a Name= in a later action group is not taken.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (in_entry && line.substr(0, 5) == "Name=") {
      std::string name(trim_blanks(line.substr(5)));
      if (name.size() > kMaxMailProgramName) {
        // Steps back from the cut to the start of a UTF-8 character. If a two-byte character fills
        // bytes 255 and 256, n drops to 255 and the whole character goes.
        size_t n = kMaxMailProgramName;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
        name.resize(n);
      }
      return utf8_or_latin1(name);
    }
  }
  return std::string();
}

}  // namespace

std::string WebHref(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if ((url[i] | 0x20) != prefix[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return {};
  std::string href = QUrl::fromUserInput(QString::fromUtf8(url.data(), static_cast<int>(url.size())))
                         .toString(QUrl::FullyEncoded)
                         .toStdString();
  return html_escape(href);
}

std::string MakeFileUrl(std::string_view path) {
  QString p = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  return QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded).toStdString();
}

void SetShellOpenFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> lock(g_folders_mu);
  g_folders = std::move(folders);
}

bool OpenWithShell(std::string_view target) {
  std::string t(target);
  bool allowed = has_scheme(t, "http") || has_scheme(t, "https") ||
                 has_scheme(t, "mailto");
  if (!allowed && !t.empty() && t[0] == '/') allowed = in_open_folders(t);
  // A line break refuses even a target that passed the tests above.
  if (allowed && t.find_first_of("\r\n") != std::string::npos) allowed = false;
  if (allowed) {
    CommandResult r = command_runner().run("xdg-open", {t}, 5000, false);
    if (r.started) return true;
  }
  // Reached both by a refused target and by an xdg-open that did not start.
  add_error(kErrCantStartBrowser, t.c_str());
  return false;
}

bool OpenLocalWithShell(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find_first_of("\r\n") != std::string::npos ||
      !in_open_folders(path, true))
    return false;
  CommandResult r = command_runner().run("xdg-open", {canonical(path)}, 5000, false);
  return r.started;
}

std::string MailProgramName() {
  CommandResult r = command_runner().run(
      "xdg-mime", {"query", "default", "x-scheme-handler/mailto"}, 3000);
  std::string file(trim_blanks(r.output));
  size_t nl = file.find('\n');
  if (nl != std::string::npos) file.resize(nl);
  // The answer is joined to directory names below, so it must be a bare file name without a slash
  // or leading dot.
  bool sound = r.finished && r.exit_code == 0 && !file.empty() &&
               file.find('/') == std::string::npos && file[0] != '.';
  if (sound) {
    for (const std::string& dir : data_dirs()) {
      std::string text;
      if (read_file(dir + "/applications/" + file, text, 1 << 20) != ReadStatus::kOk)
        continue;
      std::string name = desktop_name(text);
      // A file without a usable name does not end the search; the next directory may hold one that
      // has it.
      if (!name.empty()) return name;
    }
  }
  const char* none = LoadString(IDS_NO_MAIL_PROGRAM);
  return none != nullptr ? none : "";
}
