// CInstanceChecker: one running program per user.
//
// A starting program takes a lock file (QLockFile) that serialises starts,
// then tries the running instance's local socket. When one answers, the new
// program hands over its argument and activation token and ends; otherwise
// it removes a dead socket, listens on the name itself and keeps the lock
// until its main window exists (Unlock), so a second program started at the
// same moment waits for it instead of racing it.
//
// The socket and the lock live in $XDG_RUNTIME_DIR, else in a folder of
// mode 0700 under /tmp owned by the user. A connecting peer is accepted only
// when the kernel (SO_PEERCRED) reports the expected user id.
//
// Threads: the user-interface thread only (it needs a Qt event loop to
// receive hand-overs).

#ifndef QUARNEL_PLATFORM_INSTANCECHECKER_H_
#define QUARNEL_PLATFORM_INSTANCECHECKER_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLockFile;

// What a second instance hands to the first.
struct InstanceHandover {
  std::string argument;          // absolute path or link; empty = none
  std::string activation_token;  // XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID
  bool print = false;            // print the argument's list instead of opening it
};

// The instance name: the fixed GUID, then "-" and the user's domain
// (USERDOMAIN, else the host name) and "-" and the user name, each cut to 64
// bytes; the suffix is left off when the whole would pass 259 bytes.
std::string MakeInstanceName(std::string_view domain, std::string_view user);
std::string MakeInstanceName();  // from the environment and the process

// A command-line argument as the first instance must see it: a "quarnel:"
// link (any case) unchanged, a path made absolute against cwd.
std::string MakeHandoverArgument(std::string_view arg, std::string_view cwd);

// The folder for the socket and lock: $XDG_RUNTIME_DIR when set and a
// folder, else /tmp/quarnel-<uid> (created 0700; refused when it is not a
// real folder of ours with mode 0700). nullopt when none can be had.
std::optional<std::string> InstanceRuntimeDir();

// The user id of a connected local socket's peer; nullopt when unknown.
std::optional<uid_t> PeerUid(int socket_fd);

class CInstanceChecker {
 public:
  using HandoverFn = std::function<void(const InstanceHandover&)>;

  // expected_uid: the only user whose hand-overs are taken (tests pass
  // another to see a refusal).
  CInstanceChecker(std::string name, std::string runtime_dir,
                   uid_t expected_uid);
  explicit CInstanceChecker(std::string name);  // the runtime dir, getuid()
  ~CInstanceChecker();
  CInstanceChecker(const CInstanceChecker&) = delete;
  CInstanceChecker& operator=(const CInstanceChecker&) = delete;

  // Waits up to timeout_ms for the start-up lock. False when it cannot be
  // had (no runtime folder, or another start hangs).
  bool Lock(int timeout_ms = 20000);
  void Unlock();

  // REQUIRES: Lock(). Tries to hand over to a running instance: true when
  // it accepted the hand-over (this program should end).
  bool HandOver(const InstanceHandover& handover, int timeout_ms = 5000);

  // REQUIRES: Lock(). Removes a dead socket and listens; each accepted
  // hand-over reaches on_handover on this thread. False when it cannot.
  bool Listen(HandoverFn on_handover);

  const std::string& socket_path() const { return socket_path_; }

 private:
  void OnConnection();

  std::string name_;
  std::string dir_;
  std::string socket_path_;
  uid_t expected_uid_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  HandoverFn on_handover_;
};

#endif  // QUARNEL_PLATFORM_INSTANCECHECKER_H_
