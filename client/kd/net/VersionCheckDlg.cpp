/*
 * Lays out a fixed window of picture, text pane and button, and fills the text from a finished
 * check or from one it registers itself. m_index ties the dialog to its own check: it is 0 or more
 * only while that check is pending, and both OnResult and OnCancel set it back to -1, so one check
 * is not both shown and cancelled. Both functions at the end go through run_modal, which puts the
 * dialog up by way of the prompter.
 */
#include "client/kd/net/VersionCheckDlg.h"

#include <QPushButton>
#include <QTextDocument>
#include <QWidget>

#include "client/kd/net/VersionCheck.h"
#include "client/kd/res/strings.h"
#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/Prompter.h"
#include "platform/ThreadMessages.h"

namespace {

// The size of the picture "res:versioncheck".
constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 120;

}  // namespace

// Receives the dialog's own check's 0x8074.
class CKDVersionCheckDlg::Listener : public Receiver {
 public:
  explicit Listener(CKDVersionCheckDlg& dlg) : m_dlg(dlg) {}
  std::intptr_t onMessage(int message, std::intptr_t wparam, std::intptr_t lparam) override {
    if (message == kMsgVersionCheckResult)
      m_dlg.OnResult(static_cast<int>(wparam), reinterpret_cast<CKDVersionCheckThread*>(lparam));
    return 0;
  }

 private:
  CKDVersionCheckDlg& m_dlg;
};

CKDVersionCheckDlg::CKDVersionCheckDlg(QWidget* parent, CKDVersionCheckThread* result,
                                       std::shared_ptr<CKDDocsApp> app)
    : CKDDialog(parent), m_result(result), m_app(std::move(app)) {
  setWindowTitle(QStringLiteral("Check for New Version"));
  // The picture decides the width: it is shown whole, at its own size.
  HtmlPane* picture = AddHtmlPane(kIdVersionPicture, QRect(0, 0, 1, 1),
                                  "<img src=\"res:versioncheck\">");
  // With the document's default margin the picture would be larger than its pane and lose its
  // edges.
  picture->document()->setDocumentMargin(0);
  picture->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  picture->setGeometry(0, 0, kPictureWidth, kPictureHeight);
  HtmlPane* text = AddHtmlPane(kIdVersionText, QRect(0, 0, 1, 1),
                               "<h4>Checking for a new version ... </h4>");
  text->setGeometry(12, kPictureHeight + 6, kPictureWidth - 24, 130);
  QPushButton* button = AddButton(kIdCancel, QStringLiteral("Cancel"), QRect(0, 0, 50, 14));
  // 120 + 6 + 130 + 8 = 264: the button's top edge, 8 below the text pane. The window's height
  // follows from the button's own.
  int y = kPictureHeight + 6 + 130 + 8;
  button->move((kPictureWidth - button->width()) / 2, y);
  setFixedSize(kPictureWidth, y + button->height() + 10);
}

CKDVersionCheckDlg::~CKDVersionCheckDlg() = default;

bool CKDVersionCheckDlg::OnInitDialog() {
  bool focus = CKDDialog::OnInitDialog();
  if (m_result != nullptr) {
    ShowResult(*m_result);
    // The caller's thread need not outlive this call, so the pointer is not kept.
    m_result = nullptr;
  } else if (m_app->present()) {
    m_listener = std::make_unique<Listener>(*this);
    auto* thread = new CKDVersionCheckThread;
    // Set before AddThread, which hands the thread to the application's table; from then on the
    // dialog knows it only by its index.
    thread->set_notify_window(Target(m_listener.get()));
    m_index = m_app->AddThread(thread);
  }
  return focus;
}

void CKDVersionCheckDlg::OnResult(int index, CKDVersionCheckThread* thread) {
  if (index != m_index || m_index < 0 || thread == nullptr) return;
  // Cleared first, so that closing the dialog later does not cancel a check that has ended.
  m_index = -1;
  ShowResult(*thread);
}

void CKDVersionCheckDlg::ShowResult(const CKDVersionCheckThread& thread) {
  m_html = VersionCheckResultHtml(thread);
  SetItemHtml(kIdVersionText, m_html, false);
  if (auto* button = qobject_cast<QPushButton*>(GetDlgItem(kIdCancel)))
    button->setText(QString::fromUtf8(LoadString(IDS_CLOSE)));
  m_shown = true;
}

void CKDVersionCheckDlg::OnCancel() {
  if (m_index >= 0) {
    thread_log() << "kd: cancelling version check\n";
    m_app->CancelThread(m_index);
    m_index = -1;
  }
  // A result that arrives now finds no window.
  m_listener.reset();
  EndDialog(m_shown ? IDOK : IDCANCEL);
}

namespace {

// When Prepare returns true the end code already stands and no box is asked for. Otherwise the
// prompter gets the request and a callback, and DoModal runs only if it calls that. html() is
// empty until a result has been shown.
int run_modal(CKDVersionCheckDlg& dlg) {
  if (dlg.Prepare()) return dlg.end_code();
  PromptRequest request;
  request.id = kTemplateVersionCheck;
  request.text = dlg.html();
  request.caption = dlg.windowTitle().toStdString();
  request.style = MB_OK;
  return prompter().box(request, [&] { return dlg.DoModal(); });
}

}  // namespace

int RunVersionCheckDialog(QWidget* parent, std::shared_ptr<CKDDocsApp> app) {
  CKDVersionCheckDlg dlg(parent, nullptr, std::move(app));
  return run_modal(dlg);
}

void ShowVersionCheckResult(CKDVersionCheckThread& thread, QWidget* parent) {
  // No application is passed: with a result given, OnInitDialog shows it and starts no check.
  CKDVersionCheckDlg dlg(parent, &thread);
  run_modal(dlg);
}
