#include "client/kd/grid/model/CellEditor.h"

CellEditor::~CellEditor() {
  // Only while the grid still listens: it forgets the editor.
  if (m_events.gone) {
    auto gone = std::move(m_events.gone);
    m_events = CellEditorEvents();
    gone();
  }
}

void CellEditor::Release() {
  m_events = CellEditorEvents();
  Dispose();
}

void CellEditor::Dispose() { delete this; }

// Each event is called through a copy: the grid may release the editor
// (and so clear its events) from inside the call.
void CellEditor::NotifyAction(int code, int x, int y) {
  auto fn = m_events.action;
  if (fn) fn(code, x, y);
}

void CellEditor::NotifyResize(int width, int height) {
  auto fn = m_events.resize;
  if (fn) fn(width, height);
}

void CellEditor::NotifyQuote() {
  auto fn = m_events.quote;
  if (fn) fn();
}

void CellEditor::NotifyTick() {
  auto fn = m_events.tick;
  if (fn) fn();
}

void CellEditor::NotifyChange() {
  auto fn = m_events.change;
  if (fn) fn();
}
