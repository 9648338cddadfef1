/*
 * Collects what an error stack holds into one body, clears the stack and shows the body in a modal
 * box. Caption, code and report are all taken from the stack before it is cleared, so that order
 * must stay.
 */
#include "client/kd/ui/ErrorBox.h"

#include "client/kd/text/ErrorTexts.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/jsyslog.h"
#include "platform/BoxStyle.h"

int ShowErrorBox(QWidget* parent, const char* title, ErrorStack* stack,
                 std::string caption, unsigned style) {
  ErrorStack& errors = stack != nullptr ? *stack : thread_errors();
  // A title alone is enough to show a box, even with an empty stack.
  if (title == nullptr && errors.empty()) return 1;
  if (caption.empty()) caption = GetErrorCaption(errors);
  int code = errors.last_code();
  std::string body;
  if (title != nullptr) {
    body = LoadString(IDS_HEADING);
    ReplaceAll(body, "%1", title);
  }
  if (title != nullptr) jsyslog(kLogWarning, "%s", title);
  // The last argument asks for the report's own heading, which would double the one the title has
  // just put into body.
  FormatErrorReport(errors, body, title == nullptr);
  // The box is the end of every error path: nothing it showed stays.
  errors.clear();
  CKDErrorBox box(kTemplateMessageBox, parent, body, caption, style);
  return RunBox(box, code);
}

void ShowErrorHelp(QWidget* parent, std::string_view argument) {
  ShowMessageBox(parent, ErrorHelpText(argument), {}, MB_OK);
}
