// The guard every command, queued call and thread completion runs in, and
// the backstops it reports through: an exception never leaves a command and
// never crosses the event loop; each one becomes one error box.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_BACKSTOP_H_
#define QUARNEL_CLIENT_KD_UI_BACKSTOP_H_

#include <exception>
#include <functional>

class QWidget;
class client_error;
class demand_error;

// Runs fn. What it throws is reported over parent: a client_error with
// ReportClientError, a demand_error with ReportDemandError (both before
// other run-time errors, from which they derive), a std::runtime_error with
// ReportRuntimeError, std::bad_alloc and any other exception with
// ReportMfcException. True when fn returned normally (a caught command
// counts as not handled).
bool RunGuarded(QWidget* parent, const std::function<void()>& fn);

// Each pushes one error onto the thread's stack and shows it with
// ShowErrorBox: title string 207 "Exception error", the default caption and
// style 48.
void ReportRuntimeError(QWidget* parent, const std::exception& error);   // 1501
void ReportDemandError(QWidget* parent, const demand_error& error);      // 1502
void ReportClientError(QWidget* parent, const client_error& error);
// Another exception: its message (at most 256 characters), code 2005.
void ReportMfcException(QWidget* parent, const char* message);

// Idle processing found errors on the stack (0x806C): one box over the
// window of the focus widget (or parent when there is none) with caption
// string 190 "Application backstop error" and style 48.
void OnBackstopError(QWidget* parent = nullptr);

// Error 1107 ("This feature isn't ready to be used yet") in the error box.
void ReportFeatureNotReady(QWidget* parent = nullptr);

#endif  // QUARNEL_CLIENT_KD_UI_BACKSTOP_H_
