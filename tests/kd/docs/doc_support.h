// Support for document tests: a small row set with named columns and set
// cells, a test document over it, and spy views and frames that record
// what the document tells them.
#ifndef QUARNEL_TESTS_KD_DOCS_DOC_SUPPORT_H_
#define QUARNEL_TESTS_KD_DOCS_DOC_SUPPORT_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/kd/docs/DocView.h"
#include "client/kd/docs/KDDoc.h"
#include "client/kd/docs/ViewState.h"
#include "core/ElementTree.h"
#include "core/ErrorContext.h"

namespace qtest {

// Columns with titles and types; cells set by the test.
class FakeSet : public TSet {
 public:
  struct Col {
    std::string title;
    int type = tc_string;
  };
  explicit FakeSet(std::vector<Col> cols = {}) : m_cols(std::move(cols)) {
    m_col_count = static_cast<int>(m_cols.size());
  }
  void set_cell(int row, int col, std::unique_ptr<TVal> v) { m_cells[{row, col}] = std::move(v); }
  int class_code() const override { return m_class; }
  void set_class(int c) { m_class = c; }
  std::string get_col_title(int col) const override {
    return col >= 0 && col < m_col_count ? m_cols[col].title : TSet::get_col_title(col);
  }
  int get_col_type(int col) const override {
    return col >= 0 && col < m_col_count ? m_cols[col].type : TSet::get_col_type(col);
  }
  const TVal* get_cell(int row, int col) const override {
    auto it = m_cells.find({row, col});
    return it == m_cells.end() ? nullptr : it->second.get();
  }
  int debug_probe() override { return 7; }

 protected:
  void rebuild_set() override {}
  std::unique_ptr<TRow> new_row(int) override { return nullptr; }
  int source_row_count() const override { return 0; }

 private:
  std::vector<Col> m_cols;
  std::map<std::pair<int, int>, std::unique_ptr<TVal>> m_cells;
  int m_class = kSetKindList;
};

// A document over a FakeSet, with a view-state path of the test's choice.
class TestDoc : public CKDDoc {
 public:
  explicit TestDoc(std::vector<FakeSet::Col> cols = {},
                   std::shared_ptr<CKDDocsApp> app = NoApplication())
      : CKDDoc(std::move(app)), m_set(std::make_unique<FakeSet>(std::move(cols))) {
    SetModel(m_set.get());
  }
  ~TestDoc() override {
    if (m_destroyed) *m_destroyed = true;
  }
  FakeSet& fake() { return *m_set; }
  void watch_destruction(bool* flag) { m_destroyed = flag; }
  std::string GetStatePath() const override { return m_state_path; }
  void set_state_path(std::string p) { m_state_path = std::move(p); }
  // A "listaux" tree, as a list document makes one.
  void attach_view_state(std::unique_ptr<ElementTree> tree) {
    ElementTree* element = tree->child(0);
    SetViewState(std::move(tree), element);
  }
  void new_view_state() { attach_view_state(LoadViewStateTree(eg_listaux, "")); }
  using CKDDoc::SetModel;

 private:
  std::unique_ptr<FakeSet> m_set;
  std::string m_state_path;
  bool* m_destroyed = nullptr;
};

struct SpyView : CKDView {
  struct Update {
    int hint;
    Anno anno;
  };
  std::vector<Update> updates;
  int commits = 0;
  void OnUpdate(CKDView*, int hint, const Anno* anno) override {
    updates.push_back({hint, anno != nullptr ? *anno : Anno{}});
  }
  void CommitEdits() override { ++commits; }
};

// A frame without a window: records errors shown, status texts and view
// states, and writes a placement of its own on save.
struct SpyFrame : CKDDocFrame {
  int errors_shown = 0;
  std::vector<std::string> errors_seen;  // the texts on the stack when shown
  std::vector<std::string> status;
  std::vector<int> view_states;
  std::function<void(ElementTree*)> on_save;
  bool destroyed = false;
  std::vector<CKDView*> views;

  QWidget* GetWindow() const override { return nullptr; }
  void ShowPendingErrors() override {
    ++errors_shown;
    ErrorStack& s = thread_errors();
    for (int i = 0; i < s.size(); ++i) errors_seen.push_back(s.get(i)->get_text());
    s.clear();
  }
  void SetStatusText(const std::string& text) override { status.push_back(text); }
  void OnViewState(int mode, ElementTree* root) override {
    view_states.push_back(mode);
    if (mode == kViewStateSave && on_save) on_save(root);
  }
  void DestroyFrame() override {
    if (destroyed) return;
    destroyed = true;
    std::vector<CKDView*> vs = views;
    for (CKDView* v : vs)
      if (v->GetDocument() != nullptr) v->GetDocument()->RemoveView(v);
  }
  void show(CKDDocument& doc, CKDView& view) {
    view.SetParentFrame(this);
    views.push_back(&view);
    doc.AddView(&view);
  }
};

}  // namespace qtest

#endif  // QUARNEL_TESTS_KD_DOCS_DOC_SUPPORT_H_
