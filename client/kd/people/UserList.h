// CUserList: the people the user has named as list users before, most
// recent first, kept in "users.txt" in the user folder (one user per line
// in the text form "Name <address>" or the bare address). The users page
// completes typed names from it, and every user set on a list is added.
//
// Addresses are compared ignoring case; an empty address never matches.
// The list keeps at most kMaxUsers entries after an addition; loading keeps
// every line that parses (duplicates included).
//
// Ownership: the list owns its entries; the application owns the one list.
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_PEOPLE_USERLIST_H_
#define QUARNEL_CLIENT_KD_PEOPLE_USERLIST_H_

#include <string>
#include <vector>

#include "core/utils.h"

class CUserList {
 public:
  static constexpr int kMaxUsers = 250;
  // Longer lines are skipped (reading goes on).
  static constexpr std::size_t kMaxLine = 1023;

  CUserList() = default;
  CUserList(const CUserList&) = delete;
  CUserList& operator=(const CUserList&) = delete;

  // Reads the file into the list (which it empties first) and clears the
  // dirty flag. A missing or unreadable file gives an empty list.
  void Load(const std::string& path);
  // Rewrites the file atomically. True: written and the dirty flag
  // cleared. False: the error is on the thread's stack, the old file and
  // the dirty flag are as they were.
  bool Save(const std::string& path);

  // Moves the entry with the user's address to the front (keeping its
  // display name), or puts a copy of the user there, dropping the oldest
  // past kMaxUsers. An empty address: nothing.
  void Add(const UserSpec& user);
  void Remove(const UserSpec& user);
  // Index of the entry with the user's address; -1 when none.
  int Find(const UserSpec& user) const;

  int size() const { return static_cast<int>(users_.size()); }
  const UserSpec& at(int i) const { return users_.at(static_cast<std::size_t>(i)); }
  const std::vector<UserSpec>& users() const { return users_; }
  bool dirty() const { return dirty_; }

 private:
  std::vector<UserSpec> users_;
  bool dirty_ = false;
};

// The application's one list.
CUserList& theUserList();

#endif  // QUARNEL_CLIENT_KD_PEOPLE_USERLIST_H_
