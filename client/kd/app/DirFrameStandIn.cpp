/*
 * Shows the user's lists as a page of links in a small window with a File menu. MakeListIndexHtml
 * writes each link as "list:" plus the list's identifier, and the pane's link handler strips that
 * prefix again before calling on_list_. The page is a snapshot taken by Refresh, so it has to be
 * called again after the list directory changes.
 */
#include "client/kd/app/DirFrameStandIn.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>

#include "client/ccore/ListDir.h"
#include "client/kd/app/KDTrayIcon.h"
#include "client/kd/ui/MenuBuild.h"
#include "client/kd/ui/SimpleTip.h"
#include "client/kd/ui/SmallControls.h"
#include "client/kd/res/strings.h"
#include "core/Tape.h"
#include "platform/HtmlPane.h"
#include "platform/MenuRealize.h"

std::string MakeListIndexHtml(const ListDir* dir) {
  std::string html = "<h3>My Lists</h3>";
  int count = 0;
  std::string items;
  if (dir != nullptr) {
    int pos = -1;
    for (ListSummary* s = dir->first_summary(pos); s != nullptr; s = dir->next_summary(pos)) {
      DestID pair = s->get_destid();
      // A list without a valid identifier could not be opened from its link, so it is left out and
      // not counted.
      if (!pair.is_ok()) continue;
      std::string title = s->title.empty() ? LoadString(IDS_UNTITLED_LIST) : s->title;
      items += "<li><a href=\"list:" + html_escape(pair.str()) + "\">" +
               html_escape(title) + "</a></li>";
      ++count;
    }
  }
  if (count == 0) return html + "<p>No lists yet.</p>";
  return html + "<ul>" + items + "</ul>";
}

CKDDirFrameStandIn::CKDDirFrameStandIn(CommandFn on_command, LinkFn on_list,
                                       std::function<void()> on_closed)
    : on_command_(std::move(on_command)),
      on_list_(std::move(on_list)),
      on_closed_(std::move(on_closed)) {
  setWindowTitle(QStringLiteral("My Lists - Quarnel"));
  setWindowIcon(QIcon(LoadImageResource(129)));
  setObjectName(QStringLiteral("qndir"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // The model is built anew at each showing, so sources set after construction take effect; until
  // then the lists are empty.
  realize_on_show(file, [this](MenuModel& model) {
    model = TrayMenuModel();
    CustomizeFileMenu(model, lists_ ? lists_() : MenuLists());
  });
  tips_ = new CSimpleTipCtrl(this);
  tips_->AttachMenu(file);
  connect(file, &QMenu::triggered, this, [this](QAction* action) {
    // An id of 0 means the action carries no command.
    const int id = menu_action_id(action);
    if (id != 0 && on_command_) on_command_(id);
  });
  pane_ = new HtmlPane(this);
  pane_->setLinkHandler([this](HtmlPane&, const std::string& href) {
    // The prefix is five characters long, hence substr(5); other links are not passed on.
    if (href.rfind("list:", 0) == 0 && on_list_) on_list_(href.substr(5));
    return false;
  });
  setCentralWidget(pane_);
  resize(520, 380);
  // Comes last because it writes into pane_, which must exist by then.
  Refresh();
}

CKDDirFrameStandIn::~CKDDirFrameStandIn() = default;

void CKDDirFrameStandIn::SetMenuSources(std::function<MenuLists()> lists,
                                        CSimpleTipCtrl::TipSource tips) {
  lists_ = std::move(lists);
  tips_->SetTipSource(std::move(tips));
}

void CKDDirFrameStandIn::Refresh() {
  pane_->setHtmlText(MakeListIndexHtml(current_listdir()));
}

void CKDDirFrameStandIn::closeEvent(QCloseEvent* event) {
  event->accept();
  // This runs inside the window's own event handler, so the callback must not delete the window
  // directly.
  if (on_closed_) on_closed_();
}
