// The "My Lists" window that stands in for the list directory's frame
// until the documents exist: the tray commands in its menu, and the known
// lists by title as "list:" links in an HTML pane.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_APP_DIRFRAMESTANDIN_H_
#define QUARNEL_CLIENT_KD_APP_DIRFRAMESTANDIN_H_

#include <functional>
#include <string>

#include <QMainWindow>

#include "client/kd/ui/MenuBuild.h"
#include "client/kd/ui/SimpleTip.h"

class HtmlPane;
class ListDir;

// The pane's text: each known list's escaped title as a "list:" link.
std::string MakeListIndexHtml(const ListDir* dir);

class CKDDirFrameStandIn : public QMainWindow {
 public:
  using CommandFn = std::function<void(int command)>;
  using LinkFn = std::function<void(const std::string& pair)>;

  // on_command runs menu commands, on_list a clicked list's pair text,
  // on_closed runs once the window has closed.
  CKDDirFrameStandIn(CommandFn on_command, LinkFn on_list,
                     std::function<void()> on_closed);
  ~CKDDirFrameStandIn() override;

  // Where the File menu's list pop-ups and its tips come from (none by
  // default).
  void SetMenuSources(std::function<MenuLists()> lists, CSimpleTipCtrl::TipSource tips);

  // Shows the directory's lists again.
  void Refresh();
  HtmlPane* pane() const { return pane_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CommandFn on_command_;
  LinkFn on_list_;
  std::function<void()> on_closed_;
  HtmlPane* pane_;
  std::function<MenuLists()> lists_;
  CSimpleTipCtrl* tips_;
};

#endif  // QUARNEL_CLIENT_KD_APP_DIRFRAMESTANDIN_H_
