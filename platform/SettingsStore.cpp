/*
 * Keeps text settings in an INI file through one QSettings object, with one mutex around each read
 * and change. The asked section and key are first turned into the spelling already stored, and the
 * work is then done on that full name. Before the first change the folder and file are made with
 * private modes. Changes are synced to disk at once, and a failed set puts the in-memory value
 * back.
 */
#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdlib>

#include "core/fileutils.h"
#include "core/utils.h"

namespace {

QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// For example "/a/b.conf" gives "/a", "/a" gives "/" and "b.conf" gives ".".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes every missing folder of path with mode 0700.
bool make_private_folders(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = folder_of(folder);
  // The recursion ends where folder_of returns its own argument, at "/" or ".".
  if (parent != folder && !make_private_folders(parent)) return false;
  // EEXIST covers a folder that another process made after the stat above.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

SettingsStore::SettingsStore(std::string path)
    : path_(std::move(path)),
      settings_(std::make_unique<QSettings>(qs(path_), QSettings::IniFormat)) {}

// Defaulted here because unique_ptr needs the complete QSettings type to delete it, and the header
// only declares that class.
SettingsStore::~SettingsStore() = default;

std::string SettingsStore::default_path() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as is an empty one.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/ZEK Software/Quarnel.conf";
}

std::string SettingsStore::find_key(std::string_view section,
                                    std::string_view key) const {
  std::string wanted_section(section);
  std::string wanted_key(key);
  const QStringList groups = settings_->childGroups();
  for (const QString& g : groups) {
    std::string gs = g.toStdString();
    if (!str_iequal(gs.c_str(), wanted_section.c_str())) continue;
    wanted_section = gs;
    settings_->beginGroup(g);
    const QStringList keys = settings_->childKeys();
    // Back to the root before the name is used: callers look up the returned "Section/Key" from
    // there.
    settings_->endGroup();
    for (const QString& k : keys) {
      std::string ks = k.toStdString();
      if (str_iequal(ks.c_str(), wanted_key.c_str())) {
        // With "Window/Width" stored, asking for "window" and "WIDTH" gives "Window/Width".
        wanted_key = ks;
        break;
      }
    }
    if (gs == std::string(section)) break;  // an exact section wins
  }
  return wanted_section + "/" + wanted_key;
}

std::optional<std::string> SettingsStore::get(std::string_view section,
                                              std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  QString name = QString::fromStdString(find_key(section, key));
  // Asked first because value() of a missing key converts to empty text, which would look like a
  // stored empty value.
  if (!settings_->contains(name)) return std::nullopt;
  QVariant v = settings_->value(name);
  if (v.userType() == QMetaType::QStringList)
    return v.toStringList().join(QLatin1Char(',')).toStdString();
  return v.toString().toStdString();
}

bool SettingsStore::prepare_file() {
  if (prepared_) return true;
  if (!make_private_folders(folder_of(path_))) return false;
  // Without O_TRUNC an existing file keeps its content. The mode given here counts only for a new
  // file, so fchmod sets it on an older one.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  ::close(fd);
  prepared_ = true;
  return true;
}

bool SettingsStore::write_through() {
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

bool SettingsStore::set(std::string_view section, std::string_view key,
                        std::string_view value) {
  std::lock_guard<std::mutex> lock(mu_);
  QString name = QString::fromStdString(find_key(section, key));
  if (!prepare_file()) return false;
  // Read before setValue, so that a failed write can restore the old value, or remove the key if
  // there was none. Otherwise get would return text that the file lacks.
  QVariant old = settings_->value(name);
  bool had = settings_->contains(name);
  settings_->setValue(name, qs(value));
  if (write_through()) return true;
  if (had)
    settings_->setValue(name, old);
  else
    settings_->remove(name);
  return false;
}

bool SettingsStore::remove(std::string_view section, std::string_view key) {
  std::lock_guard<std::mutex> lock(mu_);
  QString name = QString::fromStdString(find_key(section, key));
  if (!settings_->contains(name)) return false;
  if (!prepare_file()) return false;
  settings_->remove(name);
  return write_through();
}
