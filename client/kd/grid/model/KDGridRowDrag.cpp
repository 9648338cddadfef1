// The grid's side of its row drag (GridRowDrag): the drag that tests may
// stand in for, and what the drag asks of the grid.
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/KDGrid.h"

bool CKDGrid::BeginRowDrag(int line, int vield, GPoint point) {
  return m_drag.Start(line, vield, point);
}

void CKDGrid::LayoutIfInvalid() {
  if (m_invalid != 0) Layout();
}

void CKDGrid::ResetSortByCommand() { m_commands.OnResetSort(gcmd::kResetSort); }
