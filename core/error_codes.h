// error_codes.h: the error codes the core raises, each named once.
//
// A code's message format is the application's string 3000 + code (handed
// to the core through get_error_format, core/hooks.h); the comment after
// each code gives that catalog key and its text, and the system catalog's
// fuller explanation where there is one. A code that is a multiple
// of 100 names a category. The client's codes are in
// client/ccore/ErrorCodes.h, the desktop's in client/kd/base/ErrorCodes.h; a
// number is named in the lowest layer that raises it.
//
// Threads: constants; any thread.

#ifndef QUARNEL_CORE_ERROR_CODES_H_
#define QUARNEL_CORE_ERROR_CODES_H_

enum CoreErrorCode : int {
  kErrNoDescription = 1,  // 3001 "No error description available"
  kErrWrongRoot = 2,      // 3002 "Unrecognized root element '%2' - expecting '%1'";
                          // ERX_BADXML
  kErrHtmlDocument = 3,   // 3003 "HTML document received unexpectedly"; ERX_BADSITE
  kErrCancelled = 4,      // 3004 "Transaction cancelled"; ERX_BADXML
  kErrXmlParse = 5,       // 3005 "XML error %1 at line %2 - '%3'"; ERX_BADXML
  kErrSystem = 21,        // 3021 "%2 (system error #%1)"; %3 the context;
                          // ERROR_WIN32
  kErrException = 1501,   // 4501 "Run-time exception error - '%1'"
  kErrDemand = 1502,      // 4502 "Failed demand - '%1'"
};

#endif  // QUARNEL_CORE_ERROR_CODES_H_
