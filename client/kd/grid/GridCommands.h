// GridCommands.h: what the grid's commands are made of without a window:
// the scoped change group, the clipboard port, the clipboard text format,
// the copy region, the paste and delete plans, and the command table.
//
// The planners read the grid (lines, vields, selections) and the document
// and produce plain records; applying a plan changes the document only,
// always inside one change group, so that one command is one undo step.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_GRIDCOMMANDS_H_
#define QUARNEL_CLIENT_KD_GRID_GRIDCOMMANDS_H_

#include <string>
#include <utility>
#include <vector>

#include "client/kd/ui/command_ids.h"
#include "client/kd/grid/CellEditor.h"
#include "client/kd/grid/GridDoc.h"

class CKDGrid;

// Brackets document changes as one undo step; the group closes on every
// way out of the scope, errors included.
class ChangeGroup {
 public:
  explicit ChangeGroup(GridDoc& doc)
      : m_doc(doc), m_mark(doc.BeginChangeGroup()) {}
  ~ChangeGroup() { m_doc.EndChangeGroup(m_mark); }
  ChangeGroup(const ChangeGroup&) = delete;
  ChangeGroup& operator=(const ChangeGroup&) = delete;

 private:
  GridDoc& m_doc;
  int m_mark;
};

// The system clipboard's plain text (UTF-8).
class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  // False when the clipboard cannot take the text.
  virtual bool SetText(const std::string& text) = 0;
  // False when the clipboard holds no text.
  virtual bool GetText(std::string& text) = 0;
};

// Clipboard text into lines of fields: lines end at CR LF, CR or LF (one
// line end at the very end ends the last line and adds none); fields are
// cut at tabs; a field in double quotes (a quote doubled inside, as
// spreadsheets write them) keeps its tabs and line ends. An empty text
// gives no lines.
std::vector<std::vector<std::string>> SplitGridText(const std::string& text);
// A cell's text as a field of the tab-separated copy: in double quotes,
// with each quote doubled, when it holds a tab, a line end or a quote.
std::string QuoteGridField(const std::string& text);

// What cut, copy, delete and undelete work on.
struct GridCopyRegion {
  int top = 0;
  int left = 0;
  int bottom = -1;
  int right = -1;
  bool whole_rows = false;
  bool whole_columns = false;
  // The vields copied, left to right.
  std::vector<int> vields;
};

// The document changes of a delete.
struct DeletePlan {
  std::vector<std::pair<int, int>> cells;  // (row, field) emptied
  std::vector<int> strike;                 // live rows struck
  std::vector<int> remove;                 // struck rows removed
  bool empty() const {
    return cells.empty() && strike.empty() && remove.empty();
  }
};

// The document changes of a paste: the fields pasted (one per text field
// kept), and for each text line its target row (-1 appends a new row) and
// values.
struct PastePlan {
  std::vector<int> fields;
  struct Line {
    int row = -1;
    int line = -1;  // a filler line that becomes the row
    std::vector<std::string> values;
  };
  std::vector<Line> lines;
  // Text fields left out because no column could take them.
  int dropped_fields = 0;
};

// One command of the grid as data: an id range, what runs it and when it
// is enabled. The frames mirror the table into their actions.
struct GridCommandState {
  bool enabled = true;
  bool checked = false;
  // The string that says why the command is disabled (0 for none).
  int reason = 0;
};

struct GridCommand {
  int first;
  int last;
  void (CKDGrid::*run)(int id);
  void (CKDGrid::*update)(int id, GridCommandState& state) const;
};

const std::vector<GridCommand>& GridCommandTable();
// The entry that holds the id; NULL when the grid has no such command.
const GridCommand* FindGridCommand(int id);

// The grid's command ids are the desktop's (client/kd/ui/command_ids.h).
namespace gcmd {
using namespace cmd;
// Reasons for a disabled command.
inline constexpr int kReasonNothingSelected = 14;
inline constexpr int kReasonNoColumn = 115;
}  // namespace gcmd

// Editor reports after a paste or ditto, as if the key had been typed.
inline constexpr int kEditorNextCell = 17;
inline constexpr int kEditorDitto = 18;
inline constexpr int kEditorNextLine = 19;

// Most columns one paste may add.
inline constexpr int kMaxPastedColumns = 64;

#endif  // QUARNEL_CLIENT_KD_GRID_GRIDCOMMANDS_H_
