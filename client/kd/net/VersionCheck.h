// The version check: asks the version service whether a newer release
// exists, automatically at start-up every few days and on demand.
//
// The request is a GET of "Web"/"VersionCheckURL" (default: string 99),
// whose "%s" stands for the client id (percent-encoded). Without an
// address nothing is contacted and the outcome is "no answer". The answer
// (at most 64 KiB) is a text catalog with the entries version,
// releasedate, downloadurl, infourl and message.
//
// Versions are dotted texts read from their first digit, four numbers
// (missing ones 0), compared number by number.
//
// Threads: the user-interface thread, except the transfer (CKDHttpThread).

#ifndef QUARNEL_CLIENT_KD_NET_VERSIONCHECK_H_
#define QUARNEL_CLIENT_KD_NET_VERSIONCHECK_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/kd/net/KDHttp.h"
#include "client/kd/text/TextCatalog.h"

// The largest version answer that is read.
inline constexpr std::size_t kMaxVersionAnswer = std::size_t{64} << 10;

// The four numbers of a version text, from its first digit; missing
// numbers (and a text without digits) give 0.
std::array<uint32_t, 4> ParseVersion(std::string_view text);
// The text up to, not including, the dot after `parts` numbers; the whole
// text when it has fewer.
std::string VersionPrefix(std::string_view version, int parts);
// The address: "%s" replaced by the percent-encoded client id.
std::string VersionCheckUrl(std::string_view pattern, std::string_view client_id);

// The version-check address pattern: "Web"/"VersionCheckURL", else string
// 99; empty when no version service is set up (then nothing checks).
std::string VersionCheckPattern();

class CKDVersionCheckThread : public CKDHttpThread {
 public:
  enum Outcome : int {
    kUpToDate = 0,
    kUpdateSuggested = 1,
    kPrerelease = 2,
    kNoAnswer = 3,
    kBadAnswer = 4,
    kNoService = 5,  // no version-check address is set up: nothing asked
  };

  CKDVersionCheckThread();
  ~CKDVersionCheckThread() override;

  // The address from the settings; a GET.
  bool Start() override;
  // Without an address: no transfer, just the end.
  int Run() override;
  // Reads the answer, records a successful check, sends 0x8074 (index,
  // this) to the notify window, then the base completion.
  void Complete(int result) override;

  int outcome() const { return m_outcome; }
  int precision() const { return m_precision; }
  const CTextCatalog& reply() const { return m_reply; }
  const std::string& reply_text() const { return m_reply_text; }
  // This build's version ("1.0.15.1").
  static const char* BuildVersion();

 private:
  CTextCatalog m_reply;
  std::string m_reply_text;
  int m_outcome = kNoAnswer;
  int m_precision = 4;
};

// The HTML that the version-check dialog shows for a finished check. Every
// text from the answer is escaped; "$downloadurl$" and "$infourl$" (the
// catalog puts them in links) take only http and https addresses.
std::string VersionCheckResultHtml(const CKDVersionCheckThread& thread);

#endif  // QUARNEL_CLIENT_KD_NET_VERSIONCHECK_H_
