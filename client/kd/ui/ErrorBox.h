// The error box: what is left on an error stack, shown as one report.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_UI_ERRORBOX_H_
#define QUARNEL_CLIENT_KD_UI_ERRORBOX_H_

#include <string>
#include <string_view>

class ErrorStack;
class QWidget;

// MB_ICONHAND | MB_OK.
inline constexpr unsigned kErrorBoxStyle = 0x10;

// Shows the report of stack (the calling thread's when NULL) in a modal
// CKDErrorBox and clears the stack, errors and notes. The body is string
// 205 around the title when there is one, then the report (with its own
// heading only without a title); the caption defaults to GetErrorCaption.
// Without a title and with an empty stack nothing is shown and the result
// is 1. The box is asked through the prompter with the newest error's code
// as id. The box's result.
int ShowErrorBox(QWidget* parent, const char* title = nullptr,
                 ErrorStack* stack = nullptr, std::string caption = {},
                 unsigned style = kErrorBoxStyle);

// The troubleshooting text of an "err:" link, in a message box over parent.
void ShowErrorHelp(QWidget* parent, std::string_view argument);

#endif  // QUARNEL_CLIENT_KD_UI_ERRORBOX_H_
