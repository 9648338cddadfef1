/*
 * Composes and shows the box for a request with several tasks: the error report comes first, then
 * one list naming the tasks. The caption and body filled in by FormatRequestSummary are what
 * ShowSummaryBox expects.
 */
#include "client/kd/net/KDRequestSummary.h"

#include "client/kd/ui/ErrorBox.h"
#include "client/kd/text/ErrorTexts.h"
#include "client/kd/ui/KDMessageBox.h"
#include "client/kd/res/strings.h"
#include "core/Tape.h"

namespace {

// Replaces the first occurrence of what; the text is the program's own.
void replace_first(std::string& text, std::string_view what, std::string_view with) {
  std::size_t p = text.find(what);
  if (p != std::string::npos) text.replace(p, what.size(), with);
}

std::string text_of(int id) {
  const char* t = LoadString(id);
  return t != nullptr ? t : "";
}

}  // namespace

void FormatRequestSummary(ErrorStack& errors, const IndArray<CKDRequestTask>& tasks,
                          std::string& caption, std::string& body) {
  // Read before the report is made, because the errors are off the stack by the end of this
  // function.
  caption = GetErrorCaption(errors);
  body.clear();
  FormatErrorReport(errors, body, true);
  std::string items;
  int count = 0;
  // Null entries are neither listed nor counted, so the number shown matches the items.
  for (CKDRequestTask* task : tasks) {
    if (task == nullptr) continue;
    ++count;
    std::string item = text_of(IDS_TASK_ITEM);
    replace_first(item, "%1", html_escape(task->GetReportText()));
    items += item;
  }
  std::string list = text_of(IDS_TASKS_NOT_DONE);
  // The count goes in before the items; otherwise a "%d" in a task's text could be replaced in its
  // stead.
  replace_first(list, "%d", std::to_string(count));
  replace_first(list, "%s", items);
  body += list;
}

void ShowSummaryBox(QWidget* parent, const std::string& caption, const std::string& body,
                    int code) {
  CKDErrorBox box(kTemplateMessageBox, parent, body, caption, kErrorBoxStyle);
  RunBox(box, code);
}
