// A prompter that answers the program's questions by string id, so that no
// test waits for a user; an unscripted question fails the test with its
// text. A handler may instead show the real dialog and work it.
#ifndef QUARNEL_TESTS_KD_PROMPTER_SCRIPT_H_
#define QUARNEL_TESTS_KD_PROMPTER_SCRIPT_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

class ScriptedPrompter : public Prompter {
 public:
  using Handler =
      std::function<int(const PromptRequest&, const std::function<int()>&)>;

  ScriptedPrompter() { m_old = set_prompter(this); }
  ~ScriptedPrompter() override { set_prompter(m_old); }

  ScriptedPrompter& answer(int id, int code) {
    m_answers[id] = code;
    return *this;
  }
  // Every box goes to the handler.
  void handle(Handler handler) { m_handler = std::move(handler); }
  const std::vector<PromptRequest>& asked() const { return m_asked; }
  void clear() { m_asked.clear(); }

  int box(const PromptRequest& request,
          const std::function<int()>& show) override {
    m_asked.push_back(request);
    if (m_handler) return m_handler(request, show);
    auto it = m_answers.find(request.id);
    if (it == m_answers.end()) {
      ADD_FAILURE() << "unscripted question " << request.id << ": "
                    << request.text;
      return IDCANCEL;
    }
    return it->second;
  }

 private:
  Prompter* m_old = nullptr;
  std::map<int, int> m_answers;
  Handler m_handler;
  std::vector<PromptRequest> m_asked;
};

#endif  // QUARNEL_TESTS_KD_PROMPTER_SCRIPT_H_
