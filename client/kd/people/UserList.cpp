/*
 * Keeps the remembered users in memory in order of last use and moves them to and from a text
 * file. Load and Save convert between lines and UserSpec values, while Add and Remove rely on Find
 * to locate an entry by address. Add and Remove set the dirty flag when they act; Load and a
 * successful Save clear it.
 */
#include "client/kd/people/UserList.h"

#include <algorithm>

#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"

void CUserList::Load(const std::string& path) {
  users_.clear();
  dirty_ = false;
  std::string bytes;
  if (read_file(path, bytes) == ReadStatus::kOk) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      // Either line-end character ends a line; the test below steps over the second half of a CR
      // LF pair.
      std::size_t end = bytes.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = bytes.size();
      const std::string_view line(bytes.data() + pos, end - pos);
      pos = end + 1;
      if (end < bytes.size() && bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n')
        ++pos;
      // A line too long for any user is skipped, not the rest of the file.
      if (line.empty() || line.size() > kMaxLine) continue;
      UserSpec user;
      if (user.parse(utf8_or_latin1(line))) users_.push_back(std::move(user));
    }
  } else {
    // Unreadable: an empty list, and the reason stays out of the way.
    clear_errors();
  }
  thread_log() << "kd: loaded " << static_cast<int>(users_.size()) << " users from " << path
               << "\n";
}

bool CUserList::Save(const std::string& path) {
  std::string bytes;
  int written = 0;
  for (const UserSpec& user : users_) {
    const std::string text = user.format();
    if (text.empty()) continue;
    bytes += text;
    bytes += '\n';
    ++written;
  }
  if (!safe_write_file(path, bytes)) {
    thread_log() << "kd: could not save " << written << " users to " << path << "\n";
    return false;
  }
  dirty_ = false;
  thread_log() << "kd: saved " << written << " users to " << path << "\n";
  return true;
}

int CUserList::Find(const UserSpec& user) const {
  if (user.address().empty()) return -1;
  for (std::size_t i = 0; i < users_.size(); ++i)
    if (str_iequal(users_[i].address().c_str(), user.address().c_str()))
      return static_cast<int>(i);
  return -1;
}

void CUserList::Add(const UserSpec& user) {
  if (user.address().empty()) return;
  const int found = Find(user);
  if (found >= 0) {
    // Moves one entry to the front and keeps the others in order: A, B, C with C found becomes C,
    // A, B.
    std::rotate(users_.begin(), users_.begin() + found, users_.begin() + found + 1);
  } else {
    // Makes room before the insertion. A loaded list of 300 is cut to 249, and the new entry makes
    // 250.
    if (users_.size() >= static_cast<std::size_t>(kMaxUsers))
      users_.resize(static_cast<std::size_t>(kMaxUsers) - 1);
    users_.insert(users_.begin(), user);
  }
  // Set even when the entry was already in front.
  dirty_ = true;
}

void CUserList::Remove(const UserSpec& user) {
  const int found = Find(user);
  if (found < 0) return;
  users_.erase(users_.begin() + found);
  dirty_ = true;
}

CUserList& theUserList() {
  static CUserList list;
  return list;
}
