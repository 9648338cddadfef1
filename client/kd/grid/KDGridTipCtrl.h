// CKDGridTipCtrl: the grid window's tip. A "*" tip (a row's selection
// margin) shows the grid's cell tip of the hovered cell, asked at the
// moment the tip shows, so a tip that waits shows what is true then.
//
// Ownership: the grid window owns the control (QObject parent) and the
// grid, which outlives it. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_KDGRIDTIPCTRL_H_
#define QUARNEL_CLIENT_KD_GRID_KDGRIDTIPCTRL_H_

#include <string>

#include "client/kd/ui/SimpleTip.h"

class CKDGrid;

class CKDGridTipCtrl : public CSimpleTipCtrl {
 public:
  CKDGridTipCtrl(CKDGrid& grid, QObject* owner)
      : CSimpleTipCtrl(owner), m_grid(grid) {}

 protected:
  std::string GetTipText() override;

 private:
  CKDGrid& m_grid;
};

// The cursor for a GridCursor id: Qt's own shapes for the system's, drawn
// pictures for the program's (made once).
class QCursor;
const QCursor& GridCursorFor(int id);

#endif  // QUARNEL_CLIENT_KD_GRID_KDGRIDTIPCTRL_H_
