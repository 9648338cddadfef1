// What the opening tests share: a spy frame factory whose frames record
// how they were shown, and the desktop on a private engine
// (tests/support/doc_harness.h) with the list template over it.
#ifndef QUARNEL_TESTS_KD_DOCS_OPENING_SUPPORT_H_
#define QUARNEL_TESTS_KD_DOCS_OPENING_SUPPORT_H_

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDListDocTemplate.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/doc_harness.h"

namespace qtest {

// A frame with a window of its own, so that placements can be seen.
struct SpyListFrame : SpyFrame {
  QWidget window;
  CKDListDoc* doc = nullptr;
  bool updated = false;
  bool visible = false;
  int activations = 0;
  // The view state's "window" element at load, as the frame saw it.
  bool loaded_with_window = false;
  QWidget* GetWindow() const override { return const_cast<QWidget*>(&window); }
  void OnViewState(int mode, ElementTree* root) override {
    if (mode == kViewStateLoad && root != nullptr)
      loaded_with_window = root->child(kLastviewWindowSlot) != nullptr;
    SpyFrame::OnViewState(mode, root);
  }
};

class SpyFrameFactory : public CKDListFrameFactory {
 public:
  struct Record {
    std::vector<std::unique_ptr<SpyListFrame>> frames;
    std::vector<std::unique_ptr<SpyView>> views;
    bool fail = false;
  };
  explicit SpyFrameFactory(Record& record) : m_r(record) {}
  CKDDocFrame* CreateNewFrame(CKDListDoc& doc) override {
    if (m_r.fail) return nullptr;
    m_r.frames.push_back(std::make_unique<SpyListFrame>());
    m_r.views.push_back(std::make_unique<SpyView>());
    m_r.frames.back()->doc = &doc;
    m_r.frames.back()->show(doc, *m_r.views.back());
    return m_r.frames.back().get();
  }
  void InitialUpdateFrame(CKDDocFrame& frame, CKDListDoc&, bool make_visible) override {
    auto& f = static_cast<SpyListFrame&>(frame);
    f.updated = true;
    f.visible = make_visible;
  }
  void ActivateFrame(CKDDocFrame& frame) override {
    ++static_cast<SpyListFrame&>(frame).activations;
  }

 private:
  Record& m_r;
};

class OpeningTest : public test_support::DesktopOnEngine {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartDesktop();
    tmpl = std::make_unique<CKDListDocTemplate>(docs_app(), spy_factory());
  }
  void TearDown() override {
    EXPECT_TRUE(pump_until([&] { return table_empty(*app); }));
    tmpl->documents().CloseAll();
    tmpl.reset();
    spy.frames.clear();
    spy.views.clear();
    desktop_seams().shift_held = nullptr;
    StopDesktop();
  }

  // A saved local list with columns Name and Note and the rows given.
  std::string saved_list(const std::string& title,
                         const std::vector<std::vector<std::string>>& rows = {{"milk"}}) {
    KListClaim list = new_list(title, rows);
    EXPECT_TRUE(list->save());
    std::string file = list->get_filename();
    return file;
  }
  DestID pair_of_file(const std::string& file) {
    int row = dir().find_by_filename(file);
    return row >= 0 ? dir().need_summary_at(row).get_destid() : DestID();
  }
  std::vector<int> asked_ids() const {
    std::vector<int> ids;
    for (const PromptRequest& r : prompter.asked()) ids.push_back(r.id);
    return ids;
  }
  // The texts on the thread's stack, oldest first, and the stack cleared.
  std::vector<std::string> take_errors() {
    std::vector<std::string> texts;
    ErrorStack& s = thread_errors();
    for (int i = 0; i < s.size(); ++i) texts.push_back(s.get(i)->get_text());
    s.clear();
    return texts;
  }
  std::string top_text() const {
    ErrorContext* e = thread_errors().get(-1);
    return e != nullptr ? std::string(e->get_text()) : std::string();
  }
  int codes_on_stack(int index = -1) const {
    ErrorContext* e = thread_errors().get(index);
    return e != nullptr ? e->code() : 0;
  }

  ScriptedPrompter prompter;
  SpyFrameFactory::Record spy;
  // A factory that records into spy, for a template or a host of the test.
  std::shared_ptr<CKDListFrameFactory> spy_factory() {
    return std::make_shared<SpyFrameFactory>(spy);
  }
  std::unique_ptr<CKDListDocTemplate> tmpl;
};

}  // namespace qtest

#endif  // QUARNEL_TESTS_KD_DOCS_OPENING_SUPPORT_H_
