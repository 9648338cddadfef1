#include "platform/InstanceChecker.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

namespace {

constexpr const char* kInstanceGuid = "A78BA029-0512-4c23-A6D2-073CB0F2D143";
constexpr size_t kPartBytes = 64;
constexpr size_t kMaxNameBytes = 259;
// A hand-over is two short texts; anything larger is not ours.
constexpr quint32 kMaxHandoverBytes = 64 * 1024;
// After the argument, a hand-over that asks for a print.
constexpr char kPrintVerb[] = {'\0', 'p', 'r', 'i', 'n', 't'};

std::string cut_bytes(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t end = n;
  // Never split a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

bool starts_with_link_scheme(std::string_view arg) {
  static constexpr std::string_view kScheme = "quarnel:";
  if (arg.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

QByteArray encode(const InstanceHandover& h) {
  QByteArray payload;
  payload.append(h.activation_token.data(),
                 static_cast<qsizetype>(h.activation_token.size()));
  payload.append('\0');
  payload.append(h.argument.data(), static_cast<qsizetype>(h.argument.size()));
  // A path holds no NUL: what follows one is the verb.
  if (h.print) payload.append(kPrintVerb, static_cast<qsizetype>(sizeof kPrintVerb));
  QByteArray frame;
  quint32 n = static_cast<quint32>(payload.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    frame.append(static_cast<char>((n >> shift) & 0xFF));
  frame.append(payload);
  return frame;
}

// A whole frame in buf: the hand-over; nullopt while incomplete. Sets bad
// when the frame cannot be one of ours.
std::optional<InstanceHandover> decode(const QByteArray& buf, bool& bad) {
  bad = false;
  if (buf.size() < 4) return std::nullopt;
  quint32 n = 0;
  for (int i = 0; i < 4; ++i)
    n = (n << 8) | static_cast<unsigned char>(buf[i]);
  if (n > kMaxHandoverBytes) {
    bad = true;
    return std::nullopt;
  }
  if (static_cast<quint32>(buf.size()) < 4 + n) return std::nullopt;
  QByteArray payload = buf.mid(4, n);
  qsizetype nul = payload.indexOf('\0');
  if (nul < 0) {
    bad = true;
    return std::nullopt;
  }
  InstanceHandover h;
  h.activation_token = payload.left(nul).toStdString();
  QByteArray rest = payload.mid(nul + 1);
  const qsizetype verb = rest.indexOf('\0');
  if (verb >= 0) {
    if (rest.mid(verb) != QByteArray(kPrintVerb, static_cast<qsizetype>(sizeof kPrintVerb))) {
      bad = true;
      return std::nullopt;
    }
    h.print = true;
    rest.truncate(verb);
  }
  h.argument = rest.toStdString();
  return h;
}

}  // namespace

std::string MakeInstanceName(std::string_view domain, std::string_view user) {
  std::string name = kInstanceGuid;
  std::string suffix =
      "-" + cut_bytes(domain, kPartBytes) + "-" + cut_bytes(user, kPartBytes);
  if (name.size() + suffix.size() <= kMaxNameBytes) name += suffix;
  // The name becomes a file name: keep it to one component.
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  return name;
}

std::string MakeInstanceName() {
  std::string domain;
  if (const char* d = std::getenv("USERDOMAIN"); d != nullptr && *d) {
    domain = d;
  } else {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) domain = host;
  }
  std::string user;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    user = found->pw_name;
  } else {
    user = std::to_string(getuid());
  }
  return MakeInstanceName(domain, user);
}

std::string MakeHandoverArgument(std::string_view arg, std::string_view cwd) {
  if (arg.empty() || starts_with_link_scheme(arg)) return std::string(arg);
  QString a = QString::fromUtf8(arg.data(), static_cast<qsizetype>(arg.size()));
  if (QDir::isAbsolutePath(a)) return QDir::cleanPath(a).toStdString();
  QDir base(QString::fromUtf8(cwd.data(), static_cast<qsizetype>(cwd.size())));
  return QDir::cleanPath(base.absoluteFilePath(a)).toStdString();
}

std::optional<std::string> InstanceRuntimeDir() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r != nullptr && *r) {
    struct stat st;
    if (stat(r, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(r);
  }
  std::string dir = "/tmp/quarnel-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st;
  // Another user could have made the folder first: take only our own.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != getuid() || (st.st_mode & 0077) != 0)
    return std::nullopt;
  return dir;
}

std::optional<uid_t> PeerUid(int socket_fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (socket_fd < 0 ||
      getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      len != sizeof cred)
    return std::nullopt;
  return cred.uid;
}

CInstanceChecker::CInstanceChecker(std::string name, std::string runtime_dir,
                                   uid_t expected_uid)
    : name_(std::move(name)),
      dir_(std::move(runtime_dir)),
      expected_uid_(expected_uid) {
  if (dir_.empty()) return;
  socket_path_ = dir_ + "/" + name_;
  // A socket address holds at most 107 bytes; a long folder or user name
  // gets a digest of the name instead.
  if (socket_path_.size() > 100) {
    QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromStdString(name_), QCryptographicHash::Sha1).toHex();
    socket_path_ = dir_ + "/quarnel-" + digest.left(24).toStdString();
  }
}

CInstanceChecker::CInstanceChecker(std::string name)
    : CInstanceChecker(std::move(name), InstanceRuntimeDir().value_or(""),
                       getuid()) {}

CInstanceChecker::~CInstanceChecker() {
  if (server_) server_->close();
  Unlock();
}

bool CInstanceChecker::Lock(int timeout_ms) {
  if (dir_.empty()) return false;
  if (lock_ && lock_->isLocked()) return true;
  lock_ = std::make_unique<QLockFile>(QString::fromStdString(socket_path_ + ".lock"));
  // A start that has not published its window in this time is stuck; a
  // lock whose owner died is taken over by QLockFile itself.
  lock_->setStaleLockTime(timeout_ms * 2);
  return lock_->tryLock(timeout_ms);
}

void CInstanceChecker::Unlock() {
  if (lock_) lock_->unlock();
}

bool CInstanceChecker::HandOver(const InstanceHandover& handover,
                                int timeout_ms) {
  if (socket_path_.empty()) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socket_path_));
  if (!socket.waitForConnected(timeout_ms)) return false;
  // The listener must be ours too: a socket planted by another user in a
  // shared folder gets nothing.
  std::optional<uid_t> peer = PeerUid(static_cast<int>(socket.socketDescriptor()));
  if (!peer || *peer != expected_uid_) return false;
  socket.write(encode(handover));
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(timeout_ms)) return false;
  }
  char ack = 0;
  socket.read(&ack, 1);
  socket.disconnectFromServer();
  return ack == '1';
}

bool CInstanceChecker::Listen(HandoverFn on_handover) {
  if (socket_path_.empty()) return false;
  on_handover_ = std::move(on_handover);
  // Under the lock no other instance is starting, and HandOver failed, so
  // a socket file left here is dead.
  QLocalServer::removeServer(QString::fromStdString(socket_path_));
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(QString::fromStdString(socket_path_))) {
    server_.reset();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection,
                   [this] { OnConnection(); });
  return true;
}

void CInstanceChecker::OnConnection() {
  while (QLocalSocket* raw = server_->nextPendingConnection()) {
    QPointer<QLocalSocket> socket(raw);
    QObject::connect(raw, &QLocalSocket::disconnected, raw,
                     &QObject::deleteLater);
    std::optional<uid_t> peer = PeerUid(static_cast<int>(raw->socketDescriptor()));
    if (!peer || *peer != expected_uid_) {
      raw->abort();
      raw->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    // A peer that never finishes its frame is dropped.
    QTimer::singleShot(5000, raw, [socket] {
      if (socket) socket->abort();
    });
    QObject::connect(raw, &QLocalSocket::readyRead, raw, [this, socket, buffer] {
      if (!socket) return;
      buffer->append(socket->readAll());
      bool bad = false;
      std::optional<InstanceHandover> h = decode(*buffer, bad);
      if (bad) {
        socket->abort();
        return;
      }
      if (!h) return;
      socket->write("1", 1);
      socket->flush();
      socket->disconnectFromServer();
      if (on_handover_) on_handover_(*h);
    });
  }
}
