// ErrorCodes.h: the error codes of the client's engine, each named once,
// and the server's codes it acts on.
//
// A code's message format is the desktop's string 3000 + code; the comment
// after each code gives that catalog key and its text. Codes below 1000
// other than the core's are a server's: their text comes from the server's
// error element, and some have a fuller explanation in the system catalog
// (its key follows). The core's codes are in core/error_codes.h, the
// desktop's in client/kd/base/ErrorCodes.h; a number is named in the lowest
// layer that raises it.
//
// Threads: constants; any thread.

#ifndef QUARNEL_CLIENT_CCORE_ERRORCODES_H_
#define QUARNEL_CLIENT_CCORE_ERRORCODES_H_

#include "core/error_codes.h"
#include "core/wire_protocol.h"

// A server's codes, as both sides name them (core/wire_protocol.h).
using wire::kErrServer;           // 3006 "Server currently unavailable"; ERX_NOSERVER
using wire::kErrBadLogin;         // ERX_BADLOGIN; %1 the user name
using wire::kErrNoEdit;           // 3102 "You do not have permission to update '%1'";
                                  // ERX_NOUPDATE_READER
using wire::kErrWrongServer;      // ERX_WRONGSERVER; %1 the server id answered
using wire::kErrPasswordChanged;  // ERX_PWCHANGED; %1 the user name
// Also raised by the engine for a request it cannot make:
using wire::kErrBadRequest;       // 4401 "Missing or contradictory parameters"

enum ClientErrorCode : int {
  // The transfer (platform/HttpTransfer.h) and the account set.
  kErrBadServer = 1001,      // 4001 "Invalid server '%1'"; ERX_BADSERVER
  kErrUnreachable = 1002,    // 4002 "Couldn't reach server '%3'"; %2 (code %1) goes to the log
                             // ERX_NOPOST
  kErrUserCancelled = 1004,  // 4004 "You cancelled the operation"
  kErrAccountServer = 1007,  // 4007 "Account '%1' belongs to server '%2', but
                             // the server answered as '%3'"
  kErrPlainPassword = 1008,  // 4008 "Quarnel does not send your password
                             // unencrypted to '%1'"

  // The directory and its summaries.
  kErrNotInDirectory = 1101,  // 4101 "List '%1' is not in directory"
  kErrListOpen = 1104,        // 4104 "Operation can't be done to open list '%1'"
  kErrCantDeleteFile = 1105,  // 4105 "Unable to delete list file '%1'"
  kErrStaleSummary = 1218,    // 4218 "The server's summary of list '%1' is
                              // older than the one on this computer"

  // The open list and its editing.
  kErrAlreadyOpen = 1103,        // 4103 "List '%1' is already open"
  kErrCantChangeOwner = 1106,    // 4106 "Can't change owner of list '%1' to '%2'"
  kErrAlreadyPosted = 1201,      // 4201 "List has already been posted"
  kErrNoAccount = 1202,          // 4202 "No account has been associated with
                                 // this list"
  kErrNotParticipant = 1203,     // 4203 "Can't post a list unless you are a
                                 // participant"
  kErrMemberNoAddress = 1204,    // 4204 "List member '%1' is missing a valid
                                 // e-mail address"
  kErrCantCreateListFile = 1211, // 4211 "Can't create list file '%1'"
  kErrTextTooLong = 1219,        // 4219 "A text of %2 bytes is longer than a
                                 // list can hold: at most %1 bytes"
  kErrTextNotUtf8 = 1220,        // 4220 "A text holds bytes that are not
                                 // UTF-8: a list keeps UTF-8 text only"
  kErrTooLarge = 1403,           // 4403 "'%1' is too large to send to the
                                 // server: %2"
  kErrTooLargeForServer = 1404,  // 4404 "The list is too large for server
                                 // '%1': it takes requests of %2"
  kErrOpenedAgain = 1503,        // 4503 "List '%1' should not have been opened
                                 // again"

  // The model.
  kErrListFile = 1208,           // 4208 "List data file '%1' missing or invalid"
  kErrServerTookNothing = 1216,  // 4216 "The server took none of the changes to
                                 // list '%1'"
  kErrListIdentity = 1217,       // 4217 "List '%1' has a contradictory
                                 // identifier or time"

  // The request (1401 is kErrBadRequest above).
  kErrBadResponse = 1402,    // 4402 "Invalid response from server"
};

#endif  // QUARNEL_CLIENT_CCORE_ERRORCODES_H_
