// QtClipboardPort: the grid's clipboard over the system clipboard's plain
// text (UTF-8 in, UTF-8 out).
//
// Threads: the user-interface thread only (QGuiApplication must exist).

#ifndef QUARNEL_CLIENT_KD_GRID_QTCLIPBOARD_H_
#define QUARNEL_CLIENT_KD_GRID_QTCLIPBOARD_H_

#include <string>

#include "client/kd/grid/model/GridCommands.h"

class QtClipboardPort : public ClipboardPort {
 public:
  // Qt reports no failure of its own: false only without a clipboard.
  bool SetText(const std::string& text) override;
  bool GetText(std::string& text) override;
};

#endif  // QUARNEL_CLIENT_KD_GRID_QTCLIPBOARD_H_
