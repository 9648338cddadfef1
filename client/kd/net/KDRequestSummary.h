// The box of a request whose several tasks were hit by errors: the
// errors, then the list of the tasks that could not be completed.
#ifndef QUARNEL_CLIENT_KD_NET_KDREQUESTSUMMARY_H_
#define QUARNEL_CLIENT_KD_NET_KDREQUESTSUMMARY_H_

#include <string>

#include "client/kd/net/KDRequestTask.h"
#include "core/ErrorContext.h"
#include "core/IndArray.h"

// Caption and HTML body for the errors of a request carrying tasks; the
// errors are taken off the stack. Each task's report text is escaped: it
// may hold names from outside.
void FormatRequestSummary(ErrorStack& errors, const IndArray<CKDRequestTask>& tasks,
                          std::string& caption, std::string& body);

class QWidget;

// The summary in a modal error box over parent, asked through the prompter
// with the error's code as id.
void ShowSummaryBox(QWidget* parent, const std::string& caption, const std::string& body,
                    int code);

#endif  // QUARNEL_CLIENT_KD_NET_KDREQUESTSUMMARY_H_
