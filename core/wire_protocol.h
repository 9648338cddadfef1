// The words of the list protocol that the client writes and the server
// reads, and back: the error numbers the server answers with, the result
// and access words, and the names of the operations and answer elements
// with their attributes. One header, so that the two sides cannot drift
// apart; the limits are in core/wire_limits.h.
//
// An attribute list's order is its attribute indexes on both sides, so a
// name is only ever added at its end.
//
// Threads: constants; any thread.
#ifndef QUARNEL_CORE_WIRE_PROTOCOL_H_
#define QUARNEL_CORE_WIRE_PROTOCOL_H_

namespace wire {

// Error numbers in a server's error elements.
enum ErrorCode : int {
  kErrServer = 6,             // server currently unavailable
  kErrBadLogin = 100,         // unknown user or wrong password; %1 the user
  kErrNoRead = 101,           // list does not exist or may not be read
  kErrNoEdit = 102,           // the user may not update the list
  kErrNoManage = 103,         // users, visitor access, owner or reference
  kErrWrongServer = 108,      // %1 the server id answered
  kErrPasswordChanged = 112,  // %1 the user
  kErrTryLater = 113,         // login refused for now; %1 seconds to wait
  kErrBadRequest = 1401,      // missing or contradictory parameters
};

// The response's access word, and an operation's result word.
inline constexpr char kOk[] = "OK";
inline constexpr char kPartial[] = "PARTIAL";
inline constexpr char kError[] = "ERROR";
inline constexpr char kEmpty[] = "EMPTY";  // also updatedlist assignedseq

// Document elements.
inline constexpr char kRequest[] = "request";
inline constexpr char kResponse[] = "response";

// Operations; an operation's answer is its name plus kResultSuffix.
inline constexpr char kPostlist[] = "postlist";
inline constexpr char kGetlist[] = "getlist";
inline constexpr char kUpdatelist[] = "updatelist";
inline constexpr char kResignlist[] = "resignlist";
inline constexpr char kGetsummary[] = "getsummary";
inline constexpr char kGetserverinfo[] = "getserverinfo";
inline constexpr char kGetuserinfo[] = "getuserinfo";
inline constexpr char kResultSuffix[] = "_result";

// Elements inside an answer.
inline constexpr char kPostedlist[] = "postedlist";
inline constexpr char kUpdatedlist[] = "updatedlist";
inline constexpr char kServerinfo[] = "serverinfo";
inline constexpr char kStats[] = "stats";
inline constexpr char kUserinfo[] = "userinfo";

// Attribute lists, NULL-terminated as ElementGrammar takes them.
inline constexpr const char* kResponseAttrs[] = {"id", "access", "time", "protover", nullptr};
inline constexpr const char* kPostedlistAttrs[] = {"id", "time", "ref", "url", nullptr};
inline constexpr const char* kUpdatedlistAttrs[] = {"id",      "assignedseq", "time", "baserow",
                                                    "basecol", "ref",         "url",  nullptr};
inline constexpr const char* kServerinfoAttrs[] = {"id", "name", "version", "maxbody",
                                                  nullptr};
inline constexpr const char* kStatsAttrs[] = {"started", "uptime", "requests", "badlogins",
                                              nullptr};
inline constexpr const char* kUserinfoAttrs[] = {"id",      "username",   "dispname",
                                                 "email",   "account",    "subaccount",
                                                 "lastconnection", nullptr};

}  // namespace wire

#endif  // QUARNEL_CORE_WIRE_PROTOCOL_H_
