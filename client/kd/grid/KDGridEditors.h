// The in-place editors' widgets: the multi-line text editor CKDGTextEdit,
// the picture editors CKDStripEdit (a number of lit pictures) and
// CKDCellEdit (one picture per value), and the factory the grid makes them
// through.
//
// Each editor is a child of the grid's viewport over one cell and speaks
// to the grid through CellEditor's events. Keys that move go through the
// grid's key mapper (shared with the grid, so Home pressed twice counts the
// same in both). Focus leaving an editor is read from
// QApplication::focusChanged: to the grid (or a window holding it) is
// "commit and close", anywhere else "commit, the grid inactive, close".
//
// Ownership: the parent widget owns an editor until the grid releases it;
// a released editor hides at once and is deleted from the event loop, so
// an editor may report the action that ends it from its own event handler.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_KDGRIDEDITORS_H_
#define QUARNEL_CLIENT_KD_GRID_KDGRIDEDITORS_H_

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/KDTValViewer.h"

class CStyleBox;
class QMimeData;

// What the editors look like: the style's ListFont, ValMargins and the
// editor colours.
struct EditorLook {
  QFont font;
  QColor text{Qt::black};
  QColor back{Qt::white};
  GMargins margins;
  // "Settings"/"DragoutMarginX" and "DragoutMarginY".
  int dragout_x = 20;
  int dragout_y = 10;
};
EditorLook EditorLookFrom(CStyleBox& style);

// What every editor widget shares: the 125 ms tick, the hold flag and the
// focus watch.
class EditorWidgetBase {
 protected:
  // Hides widget; when it had the keyboard focus, the grid window (the
  // nearest ancestor that takes focus) gets it back.
  static void HideGivingFocusBack(QWidget* widget);

 protected:
  // editor is both the widget and the CellEditor.
  void AttachEditor(QWidget* widget, CellEditor* editor);
  // The widget's destructor calls this first: its focus loss while it is
  // torn down reports nothing.
  void DetachEditor();
  bool held() const { return m_held; }
  void set_held(bool on) { m_held = on; }

 private:
  bool m_held = false;
  QTimer* m_tick = nullptr;
  QMetaObject::Connection m_focus;
};

class CKDGTextEdit : public QPlainTextEdit,
                     public CellEditor,
                     private EditorWidgetBase {
 public:
  // alignment: kAlignLeft, kAlignCenter or kAlignRight.
  CKDGTextEdit(QWidget* parent, const EditorLook& look, int alignment,
               bool word_break);
  ~CKDGTextEdit() override;

  // A set word-break flag wraps the text at the editor's width instead of
  // growing it sideways.
  void SetWordBreak(bool on);
  void SetMargins(const GMargins& margins);
  // The document's undo, for an Undo the editor cannot take itself.
  void SetDocumentUndo(std::function<void()> fn) { m_document_undo = std::move(fn); }
  // The grid's Paste, for Ctrl+V of rows or columns into a one-line editor.
  void SetGridPaste(std::function<void()> fn) { m_grid_paste = std::move(fn); }
  // Shows what a failed copy left on the error stack.
  void SetErrorReporter(std::function<void()> fn) { m_report = std::move(fn); }
  // Copies the selection; false (error 1210 pushed and reported) when the
  // clipboard did not take it.
  bool CopySelection();
  // Copies, and only then removes the selection.
  bool CutSelection();

  std::string GetText() const override;
  void SetText(const std::string& text) override;
  bool IsModified() const override;
  void SetModified(bool on) override;
  void SetHold(bool on) override { set_held(on); }
  void ShowAndFocus() override;
  bool HasFocus() const override { return hasFocus(); }
  void SetRect(const GRect& rect) override;
  GRect Rect() const override;
  void SetSelection(int start, int end) override;
  GPoint CaretPos() const override;
  int CharFromPos(int x, int y) const override;
  bool IsTextEditor() const override { return true; }
  void PlaceCaretAt(int x, int y) override;
  bool CanDo(int action) const override;
  void Do(int action) override;
  void ReplaceSelection(const std::string& text) override;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void Dispose() override;

 private:
  void AutoGrow();
  // The clipboard holds several cells, or one quoted one.
  static bool HoldsGridText();
  // The caret's x in the editor's own coordinates.
  int CaretX() const;

  bool m_word_break;
  GMargins m_margins;
  int m_dragout_x;
  int m_dragout_y;
  bool m_tracking = false;
  // SetText's own change is not the user's.
  bool m_setting_text = false;
  std::function<void()> m_document_undo;
  std::function<void()> m_grid_paste;
  std::function<void()> m_report;
};

// The base of the picture editors: the value is the text, a decimal
// number.
class CKDImageSetEdit : public QWidget,
                        public CellEditor,
                        private EditorWidgetBase {
 public:
  CKDImageSetEdit(QWidget* parent, const EditorLook& look,
                  const ImageSetDesc& desc);
  ~CKDImageSetEdit() override;

  // The text as a decimal number (0 for none).
  int GetValue() const;
  // A different value becomes the text and the editor repaints.
  void SetValue(int value);
  int hovered() const { return m_hovered; }
  bool button_down() const { return m_button_down; }
  const ImageSetDesc& GetImageSetDesc() const { return m_desc; }

  std::string GetText() const override { return m_text; }
  void SetText(const std::string& text) override;
  bool IsModified() const override { return m_modified; }
  void SetModified(bool on) override { m_modified = on; }
  void SetHold(bool on) override { set_held(on); }
  void ShowAndFocus() override;
  bool HasFocus() const override { return hasFocus(); }
  void SetRect(const GRect& rect) override;
  GRect Rect() const override;

 protected:
  bool event(QEvent* event) override;
  // Maps a key to a navigation code and reports it; true when it did.
  bool ReportNavigationKey(QKeyEvent* event);
  // The pictures' left edge and top within the widget.
  QPoint PicturesOrigin() const;
  void PaintPictures(int lit_or_image, bool strip);
  void Dispose() override;
  // The user set a value: modified, and the grid hears of it.
  void UserChanged();

  ImageSetDesc m_desc;
  QColor m_back;
  int m_hovered = -1;
  bool m_button_down = false;

 private:
  std::string m_text;
  bool m_modified = false;
};

class CKDStripEdit : public CKDImageSetEdit {
 public:
  CKDStripEdit(QWidget* parent, const EditorLook& look,
               const ImageSetDesc& desc);

  // -1 above or below the pictures, 0 left of the first, the 1-based
  // picture under x, INT_MAX right of the last.
  int PictureAt(int x, int y) const;
  // The value of n lit pictures.
  int ValueFor(int lit) const;
  void ClickAt(int x, int y) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetLit(int lit);
  int m_value_at_press = 0;
};

class CKDCellEdit : public CKDImageSetEdit {
 public:
  CKDCellEdit(QWidget* parent, const EditorLook& look,
              const ImageSetDesc& desc);
  void ClickAt(int x, int y) override;
  // The value a click or Space gives: one above, or for a set of two
  // values (a check box) the other one (empty counts as the lower).
  int NextValue() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // A value within min ... max is taken and marks the editor modified.
  void Step(int value);
};

// Makes the editors as children of parent (the grid's viewport), hidden.
class QtEditorFactory : public EditorFactory {
 public:
  QtEditorFactory(QWidget* parent, const EditorLook& look);
  void SetLook(const EditorLook& look) { m_look = look; }
  void SetDocumentUndo(std::function<void()> fn) { m_document_undo = std::move(fn); }
  void SetGridPaste(std::function<void()> fn) { m_grid_paste = std::move(fn); }
  void SetErrorReporter(std::function<void()> fn) { m_report = std::move(fn); }

  CellEditor* CreateEditor(EditorKind kind, const CKDTValViewer& viewer,
                           const GRect& rect, bool locked) override;

 private:
  QPointer<QWidget> m_parent;
  EditorLook m_look;
  std::function<void()> m_document_undo;
  std::function<void()> m_grid_paste;
  std::function<void()> m_report;
};

#endif  // QUARNEL_CLIENT_KD_GRID_KDGRIDEDITORS_H_
