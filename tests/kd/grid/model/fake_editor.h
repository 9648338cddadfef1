// A scripted in-place editor and the factory that makes it, for driving
// the grid's editing flows without widgets.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/KDTValViewer.h"

namespace grid_test {

class FakeEditor : public CellEditor {
 public:
  EditorKind kind = kEditorText;
  std::string text;
  bool modified = false;
  bool held = false;
  std::vector<bool> holds;  // every SetHold, in order
  bool shown = false;
  bool released = false;
  GRect rect;
  int sel_start = -2;
  int sel_end = -2;
  int char_at = -1;  // what CharFromPos answers
  int asked_y = -1;  // the y CharFromPos was asked for
  std::set<int> can;       // the GridEditorActions it can do
  std::vector<int> done;   // what the grid had it do, in order
  std::string replaced;    // the last ReplaceSelection

  // The user types: the text and the modified mark.
  void Type(const std::string& t) {
    text = t;
    modified = true;
  }

  std::string GetText() const override { return text; }
  void SetText(const std::string& t) override { text = t; }
  bool IsModified() const override { return modified; }
  void SetModified(bool on) override { modified = on; }
  void SetHold(bool on) override {
    held = on;
    holds.push_back(on);
  }
  void ShowAndFocus() override { shown = true; }
  bool HasFocus() const override { return shown && !released; }
  void SetRect(const GRect& r) override { rect = r; }
  GRect Rect() const override { return rect; }
  void SetSelection(int start, int end) override {
    sel_start = start;
    sel_end = end;
  }
  int CharFromPos(int, int y) const override {
    const_cast<FakeEditor*>(this)->asked_y = y;
    return char_at;
  }
  bool IsTextEditor() const override { return kind == kEditorText; }
  bool CanDo(int action) const override { return can.count(action) != 0; }
  void Do(int action) override { done.push_back(action); }
  void ReplaceSelection(const std::string& t) override {
    replaced = t;
    text = t;
    modified = true;
  }

 protected:
  // The factory keeps released editors for the test to look at.
  void Dispose() override { released = true; }
};

class FakeEditorFactory : public EditorFactory {
 public:
  std::vector<std::unique_ptr<FakeEditor>> made;
  bool refuse = false;
  int char_at = -1;  // given to each new editor

  CellEditor* CreateEditor(EditorKind kind, const CKDTValViewer&,
                           const GRect& rect, bool) override {
    if (refuse) return nullptr;
    made.push_back(std::make_unique<FakeEditor>());
    made.back()->kind = kind;
    made.back()->rect = rect;
    made.back()->char_at = char_at;
    return made.back().get();
  }
  FakeEditor* last() { return made.empty() ? nullptr : made.back().get(); }
};

}  // namespace grid_test
