// The words of errors: every client error code's message format (string
// 3000 + code, the core's error-format hook), the category heading of a
// code, and the HTML report of an error stack that the error box shows,
// with the system catalog's fuller explanations for the errors that need
// them.
//
// Everything that comes from outside (arguments, server texts and
// explanations, server addresses, list titles) is HTML-escaped before it
// enters the report.
//
// Threads: the format hook may be called from any thread; the rest reads
// the system catalog and the list directory and runs on the user-interface
// thread.

#ifndef QUARNEL_CLIENT_KD_TEXT_ERRORTEXTS_H_
#define QUARNEL_CLIENT_KD_TEXT_ERRORTEXTS_H_

#include <optional>
#include <string>
#include <string_view>

class ErrorContext;
class ErrorStack;

// String 3000 + code; nullopt when there is none.
std::optional<std::string> ShellErrorFormat(int code);
// Makes the core's get_error_format() answer ShellErrorFormat().
void InstallErrorFormatHook();

// The text of string 3000 + code / 100 * 100; empty without one or without
// an error.
std::string GetErrorCategory(const ErrorContext* error);
// "Quarnel - " and the newest error's category, or "Error" without one.
std::string GetErrorCaption(const ErrorStack& stack);

// The system catalog's template for the codes that need a fuller
// explanation (server errors, transfer failures), its places filled from
// the error's arguments and the stack's notes (0 server address, 1 server
// id, 2 account id); empty for other codes.
std::string FormatKnownError(const ErrorStack& stack, ErrorContext& error);
// html: FormatKnownError when the error belongs to a server request (note
// 0), else the catalog's "ERX_<code>" or "ERX_<category>" entry; plain: the
// error's text with its arguments in bold (for 101-103 the list's title, when
// the directory knows it, in place of its identifier).
void FormatErrorText(const ErrorStack& stack, ErrorContext& error,
                     std::string& html, std::string& plain);
// Appends the report of the stack, taking its errors off it: the newest
// error (with its own heading when with_heading), its explanation, the
// other errors newest first, and the troubleshooting link for the newest
// error's code. Nothing for an empty stack.
void FormatErrorReport(ErrorStack& stack, std::string& out, bool with_heading);

// The text the "err:" link shows: the catalog's "ERROR_HELP" with "$arg$"
// the escaped argument and "$client$" the client id.
std::string ErrorHelpText(std::string_view argument);

#endif  // QUARNEL_CLIENT_KD_TEXT_ERRORTEXTS_H_
