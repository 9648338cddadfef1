// The one way the program asks the user anything: every message box,
// question and file or folder dialog goes through the prompter. The
// installed prompter shows the dialog it is handed; tests install one that
// answers by the question's string id instead, so that no test waits for a
// user and an unexpected question fails the test with its text.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_PLATFORM_PROMPTER_H_
#define QUARNEL_PLATFORM_PROMPTER_H_

#include <functional>
#include <string>
#include <vector>

struct PromptRequest {
  enum Kind { kBox, kOpenFiles, kSaveFile, kFolder };
  Kind kind = kBox;
  // The string id that names the question (a warning id, a text's id); 0
  // when the text has none.
  int id = 0;
  // The box's HTML text, or a file dialog's title.
  std::string text;
  std::string caption;
  // MB_* flags of a box (platform/BoxStyle.h).
  unsigned style = 0;
  // The path a save dialog proposes (its folder and file-name field).
  std::string proposed;
};

class Prompter {
 public:
  Prompter() = default;
  virtual ~Prompter();
  Prompter(const Prompter&) = delete;
  Prompter& operator=(const Prompter&) = delete;

  // The code a box ended with. The base runs show.
  virtual int box(const PromptRequest& request,
                  const std::function<int()>& show);
  // The chosen paths, none when cancelled. The base runs show.
  virtual std::vector<std::string> paths(
      const PromptRequest& request,
      const std::function<std::vector<std::string>()>& show);
};

// The installed prompter.
Prompter& prompter();
// Installs one (not owned; NULL puts back the one that shows) and returns
// the one installed before.
Prompter* set_prompter(Prompter* prompter);

#endif  // QUARNEL_PLATFORM_PROMPTER_H_
