// DesktopContacts: the people in the desktop's address books (Evolution
// Data Server, which GNOME Contacts and Evolution keep theirs in), read
// through libebook.
//
// Loading is asynchronous on the thread's default GLib main context, which
// Qt's event loop runs on Linux: Start() returns at once, and the contacts
// of every enabled address book arrive while the window stays live. Where
// the session has no bus or no address-book service, the state becomes
// kUnavailable and the contact list stays empty; nothing is shown to the
// user, since the program works without one.
//
// Ownership: one process-wide instance (instance()). Threads: the
// user-interface thread only.

#ifndef QUARNEL_PLATFORM_DESKTOPCONTACTS_H_
#define QUARNEL_PLATFORM_DESKTOPCONTACTS_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct DesktopContact {
  std::string name;                 // the full name, may be empty
  std::vector<std::string> emails;  // in the contact's order, never empty
};

class DesktopContacts {
 public:
  enum class State { kIdle, kLoading, kReady, kUnavailable };

  static DesktopContacts& instance();

  DesktopContacts();
  ~DesktopContacts();
  DesktopContacts(const DesktopContacts&) = delete;
  DesktopContacts& operator=(const DesktopContacts&) = delete;

  // Starts loading unless a load is running or has ended; after Reset()
  // it loads afresh.
  void Start();
  // Forgets the contacts and cancels a running load.
  void Reset();
  State state() const { return state_; }
  const std::vector<DesktopContact>& contacts() const { return contacts_; }

  // Runs the event loop until the load has ended or `timeout_ms` passed;
  // true when it ended.
  bool WaitLoaded(int timeout_ms);

  // Called after contacts arrive and when the load ends.
  int Subscribe(std::function<void()> on_change);
  void Unsubscribe(int token);

  struct Impl;

 private:
  friend struct Impl;
  void SourceDone();
  void Finished();
  void Failed();
  void Notify();

  State state_ = State::kIdle;
  std::vector<DesktopContact> contacts_;
  std::unique_ptr<Impl> impl_;
  std::map<int, std::function<void()>> listeners_;
  int next_token_ = 1;
};

#endif  // QUARNEL_PLATFORM_DESKTOPCONTACTS_H_
