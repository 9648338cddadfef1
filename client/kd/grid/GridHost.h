// GridHost.h: the services the grid's logic asks of its window and of the
// application: repaint, scroll bars, texts, questions, dialogs, styles and
// queued calls.
//
// The grid core (CKDGrid) has no window. The grid window implements this
// interface on Qt; tests implement it with a spy that records each call.
//
// Ownership: the grid holds a GridHost pointer and owns nothing of it; the
// host outlives the grid.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_GRIDHOST_H_
#define QUARNEL_CLIENT_KD_GRID_GRIDHOST_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Config;
class ElementTree;

// What the sort dialog is given and gives back.
struct SortDialogData {
  // The choices: "(none)" first, then the shown columns, then the others
  // with " (hidden)". fields[i] is the field of names[i] (-1 for none);
  // seq[i] marks the sequence column.
  std::vector<std::string> names;
  std::vector<int> fields;
  std::vector<bool> seq;
  // Up to three keys: indexes into names (0 for none) and directions.
  int keys[3] = {0, 0, 0};
  int dirs[3] = {1, 1, 1};
};

// The grid's dialogs, supplied by the dialogs' side.
class GridDialogs {
 public:
  virtual ~GridDialogs() = default;
  // 1 when the user accepted; data then holds the chosen keys.
  virtual int RunSortDialog(SortDialogData& data) = 0;
};

class GridHost {
 public:
  GridHost() = default;
  virtual ~GridHost() = default;
  GridHost(const GridHost&) = delete;
  GridHost& operator=(const GridHost&) = delete;

  // The lines rectangle needs a repaint (the hover is cleared with it).
  virtual void InvalidateLines() = 0;
  virtual void UpdateVerticalScrollBar() = 0;
  // The header shows the sort marks afresh.
  virtual void UpdateSortMarks() = 0;
  // The string table's text of an id, "@" catalog keys resolved ("" when
  // none).
  virtual std::string LoadString(int id) = 0;
  // A warning box over the grid through the prompter: string id and the
  // text shown; answers the button pressed.
  virtual int ShowWarning(int id, const std::string& text) = 0;
  // Shows what the command left on the thread's error stack.
  virtual void ReportPendingErrors() = 0;
  // NULL when the program has no dialogs (tests that need none).
  virtual GridDialogs* Dialogs() = 0;
  // Runs fn later, once, from the event loop.
  virtual void post(std::function<void()> fn) = 0;

  // The display style: its element as the definition saves it (NULL when
  // nothing differs from the default); taking one back; loading a named
  // style (false when there is none such).
  virtual std::unique_ptr<ElementTree> ExportStyle() = 0;
  virtual bool ImportStyle(const ElementTree& style) = 0;
  virtual bool LoadStyle(const std::string& name) = 0;

  // The document saves itself (after column positions were mended).
  virtual void SaveDocument() = 0;

  // Pane 0 of the frame's status bar.
  virtual void SetStatusText(const std::string& text) = 0;
  // A sound effect by its resource id.
  virtual void PlaySoundEffect(int id) = 0;
  // The application's settings.
  virtual Config& Settings() = 0;
  // A monotonic clock in milliseconds, and a random number; tests give
  // fixed ones.
  virtual int64_t NowMs() = 0;
  virtual uint32_t Random() = 0;
};

#endif  // QUARNEL_CLIENT_KD_GRID_GRIDHOST_H_
