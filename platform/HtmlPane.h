// HTML panes: the program's HTML control, on Qt's rich text.
//
// A pane shows HTML text (Qt's HTML subset) in dialogs, heads, pages and
// notices. It never navigates: a clicked link goes, as its exact href, to
// the owner's link handler, which answers whether the pane should follow it
// itself; a followed http, https or mailto link goes to the desktop's
// opener, any other is logged and ignored. Resources come only from the
// program: "res:NAME" is the compiled-in resource ":/res/NAME"; no pane
// reads a file or the network.
//
// Forms: a choice is a link of the pane's own scheme,
//   <a href="form:FORM/FIELD=VALUE">label</a>
// (";checked" after the value marks it at the start). A click marks the
// choice and unmarks the others of its field; it never reaches the link
// handler. submitForm hands the marked {field, value} pairs of a form to the
// form callback.
//
// HtmlPrint lays HTML out on pages and prints them one by one; HtmlMessageBox
// is the control's own message box (through the prompter).
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_PLATFORM_HTMLPANE_H_
#define QUARNEL_PLATFORM_HTMLPANE_H_

#include <QTextBrowser>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QPaintDevice;
class QTextDocument;

// The control id of a child window (a dialog's id of a pane or button).
void SetControlId(QWidget* widget, int id);
// 0 when none was set.
int ControlId(const QWidget* widget);
// The descendant of parent with that control id; NULL when none.
QWidget* FindControl(const QWidget* parent, int id);

// What a pane or printed text may load: "res:NAME" from the compiled-in
// resources, empty data for anything else.
QVariant LoadPaneResource(const QUrl& name);

class HtmlPane : public QTextBrowser {
  Q_OBJECT

 public:
  using FormFields = std::vector<std::pair<std::string, std::string>>;
  // The submitted fields and the pane's user data.
  using FormCallback = std::function<void(const FormFields&, void* user)>;
  // The clicked href; true asks the pane to follow the link itself.
  using LinkHandler = std::function<bool(HtmlPane& pane, const std::string&)>;
  // Opens an http, https or mailto address on the desktop.
  using Opener = std::function<void(const std::string& url)>;

  explicit HtmlPane(QWidget* parent = nullptr, int id = 0);
  ~HtmlPane() override;

  // The text as given (so that "@" keys stay readable) and shown.
  void setHtmlText(const std::string& html);
  const std::string& htmlText() const { return m_html; }

  // The size the current text takes drawn at this width (frame included).
  QSize drawnSize(int width) const;

  // Display options: 9 is the form callback (setFormCallback); 4 and 10
  // are accepted and change nothing here.
  void setOption(int option, int value);
  void setFormCallback(FormCallback callback) { m_form_callback = callback; }
  void setUserData(void* user) { m_user = user; }
  void* userData() const { return m_user; }
  // Hands the marked fields of the form to the callback; false without a
  // callback or when the text holds no choice of that form.
  bool submitForm(const std::string& form);
  // The marked value of a field; empty when none.
  std::string markedValue(const std::string& form,
                          const std::string& field) const;

  void setLinkHandler(LinkHandler handler) { m_link_handler = handler; }
  // The opener every pane uses (tests record instead); NULL restores the
  // desktop's (xdg-open through the command runner).
  static void setOpener(Opener opener);

  // Serves "res:NAME" only.
  QVariant loadResource(int type, const QUrl& name) override;

  // What a click on the href does; for keyboard and tests.
  void activateLink(const std::string& href);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  // A new palette draws the text again in its link colour.
  void changeEvent(QEvent* event) override;

 private:
  struct Choice {
    std::string form, field, value;
  };
  static bool parseChoice(const std::string& href, Choice& choice,
                          bool& checked);
  void render();
  void onAnchor(const QUrl& url);

  std::string m_html;
  // Marked value by form and field.
  std::map<std::pair<std::string, std::string>, std::string> m_marks;
  FormCallback m_form_callback;
  LinkHandler m_link_handler;
  void* m_user = nullptr;
  std::string m_pressed_href;
};

// The pane a widget is, NULL when it is none.
inline HtmlPane* IsHtmlControl(QWidget* widget) {
  return qobject_cast<HtmlPane*>(widget);
}

// The HTML control's own box: the text in a pane, buttons and icon by the
// MB_* style; answers the code of the button pressed (IDCANCEL for the
// close box or Escape). Asked through the prompter with the id.
int HtmlMessageBox(QWidget* owner, const std::string& html,
                   const std::string& caption, unsigned style, int id = 0);

// The buttons a style shows, in order, as codes (none for an unknown
// button field).
std::vector<int> BoxButtons(unsigned style);

// HTML laid out on pages.
class HtmlPrint {
 public:
  // zoom 2 is 100 %; 0 to 4 from small to large.
  explicit HtmlPrint(int zoom = 2);
  ~HtmlPrint();
  HtmlPrint(const HtmlPrint&) = delete;
  HtmlPrint& operator=(const HtmlPrint&) = delete;

  void setText(const std::string& html);
  // Lays the text out for pages the size of rect on device; the page
  // count, 0 when nothing can be laid out.
  int layout(QPaintDevice* device, const QRect& rect);
  // Draws page (0-based) into rect, clipped to it. REQUIRES: layout.
  // False for a page outside the layout.
  bool printPage(QPainter& painter, int page, const QRect& rect);
  int pageCount() const { return m_pages; }

 private:
  double m_scale;
  std::unique_ptr<QTextDocument> m_doc;
  QSizeF m_page;
  int m_pages = 0;
};

#endif  // QUARNEL_PLATFORM_HTMLPANE_H_
