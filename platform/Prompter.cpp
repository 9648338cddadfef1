/*
 * Passes each dialog request to the installed prompter, or to a built-in one that simply runs the
 * dialog.
 */
#include "platform/Prompter.h"

Prompter::~Prompter() = default;

int Prompter::box(const PromptRequest&, const std::function<int()>& show) {
  return show();
}

std::vector<std::string> Prompter::paths(
    const PromptRequest&,
    const std::function<std::vector<std::string>()>& show) {
  return show();
}

namespace {
Prompter*& installed() {
  static Prompter* p = nullptr;
  return p;
}
}  // namespace

Prompter& prompter() {
  static Prompter shows;
  return installed() != nullptr ? *installed() : shows;
}

// Hand the returned pointer back to restore the former state; it is null when none was installed.
Prompter* set_prompter(Prompter* p) {
  Prompter* old = installed();
  installed() = p;
  return old;
}
