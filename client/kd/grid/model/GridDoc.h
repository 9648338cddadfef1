// GridDoc: what the grid and the head pages ask of their document.
//
// The grid never sees the document's row set directly: every row, cell and
// column question goes through these operations, which the document base
// (CKDDoc, client/kd/docs/KDDoc.h) forwards to its TSet. Rows and columns
// are the set's indexes; the pseudo-columns "seq" (-4) and "newmark" (-5)
// are valid columns wherever a column is asked for.
//
// The interface is plain C++ (no Qt), so that the grid's logic can be
// tested against a small fake document.
//
// Ownership: the grid holds a GridDoc pointer and owns nothing of it; the
// document outlives its views. Values and texts handed out (GetRow,
// GetCellValue) belong to the document's set and stay valid until the next
// change of that row or of the set.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDDOC_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDDOC_H_

#include <cstdint>
#include <string>
#include <vector>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/ccore/UpdateInfo.h"
#include "core/utils.h"

class TQuery;

class GridDoc {
 public:
  GridDoc() = default;
  virtual ~GridDoc() = default;
  GridDoc(const GridDoc&) = delete;
  GridDoc& operator=(const GridDoc&) = delete;

  // ---- rows
  // 0 live, 1 struck (STATE_NONE for an index without a row).
  virtual int GetRowState(int row) const = 0;
  virtual bool SetRowState(int row, int state) = 0;
  virtual bool MoveRow(int row, int position) = 0;
  virtual int GetRowCount() const = 0;
  // Columns 0 and up only; the pseudo-columns are not counted.
  virtual int GetColumnCount() const = 0;
  // Never NULL: the shared empty row stands for an index out of range.
  virtual const TRow* GetRow(int index) const = 0;
  virtual int FirstLiveRow() const = 0;
  // Advances position; false (position -1) at the end.
  virtual bool NextLiveRow(int& position) const = 0;
  // The new row, -1 when none was added.
  virtual int AddRow() = 0;
  // columns and values are taken pair by pair.
  virtual int AddRowWithValues(const std::vector<int>& columns,
                               const std::vector<std::string>& values) = 0;
  virtual bool SetRowValues(int row, const std::vector<int>& columns,
                            const std::vector<std::string>& values) = 0;
  // The grid's delete of a row; the directory resigns from a server list.
  virtual bool RemoveRow(int row) = 0;

  // ---- cells
  // NULL when the cell is empty.
  virtual const TVal* GetCellValue(int row, int column) const = 0;
  // The address of a string value's text or the number of an int value; 0
  // without a value.
  virtual intptr_t GetCellPayload(int row, int column) const = 0;
  // The 64-bit payload of a time or number value; 0 without a value.
  virtual int64_t GetCellPayload64(int row, int column) const = 0;
  virtual std::string GetCellText(int row, int column) const = 0;
  // NULL clears the cell.
  virtual bool SetCellText(int row, int column, NullableText text) = 0;
  // The number of the update that last set the cell, -1 when unknown.
  virtual int GetCellRevision(int row, int column) const = 0;
  virtual bool GetRevisionInfo(int number, TUpdateInfo& info) const = 0;
  // The cell's display text in its column type's default format.
  virtual std::string FormatCell(int row, int column) = 0;
  virtual void RunQuery(TQuery& query, int flags) const = 0;
  // Brings a result of RunQuery up to date after only the given rows
  // changed (TSet::patch_query_rows); false when the document cannot, and
  // the query must run again.
  virtual bool PatchQuery(TQuery& query, const std::vector<int>& rows) const {
    (void)query;
    (void)rows;
    return false;
  }

  // ---- columns
  // 0 shown, 1 hidden, 2 deleted, 3 no such column.
  virtual int GetColumnState(int column) const = 0;
  virtual bool SetColumnState(int column, int state) = 0;
  virtual bool IsColumnAlive(int column) const = 0;
  // position -1 puts the column after the last; the new column or -1.
  virtual int AddColumn(int type_code, NullableText viewer_name,
                        NullableText name, int position) = 0;
  // The columns a new view shows.
  virtual void GetDefaultColumns(std::vector<int>& ids) const = 0;
  virtual void GetAllColumns(std::vector<int>& ids) const = 0;
  // -1 when no column has the key.
  virtual int ColumnFromKey(NullableText key) const = 0;
  virtual std::string GetColumnKey(int column) const = 0;
  virtual std::string GetColumnTitle(int column) const = 0;
  // The title, or "Column N" (N = column + 1) for an unnamed column.
  virtual std::string GetColumnCaption(int column) const = 0;
  virtual bool RenameColumn(int column, NullableText name) = 0;
  virtual int GetColumnType(int column) const = 0;
  // Empty when the set names no viewer.
  virtual std::string GetColumnViewerName(int column) const = 0;
  // -1 when none is stored.
  virtual int GetColumnPos(int column) const = 0;
  virtual bool SetColumnPos(int column, int position) = 0;
  virtual bool IsColumnEditable(int column) const = 0;
  virtual bool IsColumnRenamable(int column) const = 0;
  // The proposal, or its base name with the next free number.
  virtual std::string MakeUniqueColumnName(const std::string& proposal) const = 0;
  // Names offered for a column of the type; sorted, each made unique.
  virtual void GetNameSuggestions(int type_code, const std::string& current,
                                  std::vector<std::string>& list) const = 0;

  // ---- what the set allows
  virtual bool CanAddRows() const = 0;
  virtual bool CanAddColumns() const = 0;
  virtual bool CanDeleteColumns() const = 0;
  virtual bool CanEditValues() const = 0;
  // Column positions and hidden states are stored in the model.
  virtual bool CanMoveColumns() const = 0;

  // ---- changes and undo
  // -1 when the document does not count changes.
  virtual int GetChangeCount() const = 0;
  // Several edits between Begin and End undo as one step.
  virtual int BeginChangeGroup() = 0;
  virtual void EndChangeGroup(int mark) = 0;
  virtual bool Undo() = 0;
  // -1 when there is nothing to undo.
  virtual int GetUndoLevel() const = 0;
  virtual bool Redo() = 0;
  // An undo of a change the user abandoned, leaving no redo step.
  virtual bool UndoForGood() { return Undo(); }
  virtual int GetRedoLevel() const = 0;
  // After the model renumbered its columns: old index -> new index, -1 for
  // a dropped column; empty when nothing was renumbered.
  virtual const std::vector<int>& GetColumnRemap() const = 0;
  virtual bool HasColumnPositions() const = 0;
  // While an undo's or redo's announcement 1 arrives: the cells it changed
  // (TSet::changed_cells); NULL when anything may differ.
  virtual const std::vector<AnnoCell>* GetChangedCells() const { return nullptr; }
  virtual bool IsPosted() const = 0;
  // Shows what the command left on the thread's error stack.
  virtual void EndCommand() = 0;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDDOC_H_
