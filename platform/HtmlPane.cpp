/*
 * Shows HTML in a Qt text browser whose links are handled here and not navigated, and also offers
 * a message box and page printing for HTML. setHtmlText() keeps the source text and collects the
 * initially checked choices in m_marks; render() then builds the displayed text from both, so a
 * changed mark means a new render. Clicks pass through mouseReleaseEvent() and onAnchor() to
 * activateLink(), which either marks a choice or treats the href as a link. Panes and printed
 * documents fetch resources through the same LoadPaneResource(). For printing, layout() must
 * follow setText() before printPage() draws anything.
 */
#include "platform/HtmlPane.h"

#include <QEvent>
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/tls.h"
#include "platform/BoxStyle.h"
#include "platform/CommandRunner.h"
#include "platform/Prompter.h"

namespace {

constexpr char kControlIdProperty[] = "quarnelControlId";
constexpr char kFormScheme[] = "form:";

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other static objects.
HtmlPane::Opener& opener() {
  static HtmlPane::Opener o;
  return o;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The prefix must be given in lower case, since only the text is lowered. A text shorter than the
// prefix compares unequal.
bool starts_with_ci(const std::string& text, const char* prefix) {
  return lower_ascii(text.substr(0, std::strlen(prefix))) == prefix;
}

}  // namespace

void SetControlId(QWidget* widget, int id) {
  widget->setProperty(kControlIdProperty, id);
}

int ControlId(const QWidget* widget) {
  if (widget == nullptr) return 0;
  QVariant v = widget->property(kControlIdProperty);
  return v.isValid() ? v.toInt() : 0;
}

QWidget* FindControl(const QWidget* parent, int id) {
  // Id 0 is refused because ControlId() gives 0 for a widget without an id, so a search for it
  // would hit an arbitrary child.
  if (parent == nullptr || id == 0) return nullptr;
  for (QWidget* w : parent->findChildren<QWidget*>())
    if (ControlId(w) == id) return w;
  return nullptr;
}

// ------------------------------------------------------------ HtmlPane

HtmlPane::HtmlPane(QWidget* parent, int id) : QTextBrowser(parent) {
  if (id != 0) SetControlId(this, id);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  connect(this, &QTextBrowser::anchorClicked, this, &HtmlPane::onAnchor);
}

HtmlPane::~HtmlPane() = default;

void HtmlPane::setHtmlText(const std::string& html) {
  m_html = html;
  // Marks of the previous text must not carry over, as the new one may use the same form and field
  // names.
  m_marks.clear();
  static const QRegularExpression href(
      QStringLiteral("href\\s*=\\s*[\"'](form:[^\"']*)[\"']"),
      QRegularExpression::CaseInsensitiveOption);
  QString text = QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
  for (auto it = href.globalMatch(text); it.hasNext();) {
    Choice c;
    bool checked = false;
    // One key holds one value, so when two choices of a field are marked ";checked" the later one
    // in the text wins.
    if (parseChoice(it.next().captured(1).toStdString(), c, checked) && checked)
      m_marks[{c.form, c.field}] = c.value;
  }
  render();
}

// Splits "form:opts/size=big;checked" into form "opts", field "size" and value "big", with checked
// set to true. The value may be empty; the form and the field may not. On false, choice may
// already be partly filled, so callers use it only after true.
bool HtmlPane::parseChoice(const std::string& href, Choice& choice,
                           bool& checked) {
  if (!starts_with_ci(href, kFormScheme)) return false;
  std::string rest = href.substr(std::strlen(kFormScheme));
  checked = false;
  // The suffix ";checked" has 8 characters and is compared case-sensitively. It is cut off before
  // the split, so it never becomes part of the value.
  if (rest.size() >= 8 && rest.compare(rest.size() - 8, 8, ";checked") == 0) {
    checked = true;
    rest.resize(rest.size() - 8);
  }
  size_t slash = rest.find('/');
  // The search for "=" starts at the slash, so an equals sign inside the form name does not end
  // the field.
  size_t eq = rest.find('=', slash == std::string::npos ? 0 : slash);
  if (slash == std::string::npos || eq == std::string::npos) return false;
  choice.form = rest.substr(0, slash);
  choice.field = rest.substr(slash + 1, eq - slash - 1);
  choice.value = rest.substr(eq + 1);
  return !choice.form.empty() && !choice.field.empty();
}

void HtmlPane::render() {
  // Each choice shows its mark at the start of its link.
  static const QRegularExpression anchor(
      QStringLiteral("<a\\b[^>]*\\bhref\\s*=\\s*[\"'](form:[^\"']*)[\"'][^>]*>"),
      QRegularExpression::CaseInsensitiveOption);
  QString text = QString::fromUtf8(m_html.data(), static_cast<qsizetype>(m_html.size()));
  QString out;
  qsizetype at = 0;
  for (auto it = anchor.globalMatch(text); it.hasNext();) {
    QRegularExpressionMatch m = it.next();
    // Copies everything up to and including the opening tag, so the mark added below lands inside
    // the link and is clickable with the label. A link that does not parse as a choice is copied
    // without a mark.
    out += text.mid(at, m.capturedEnd() - at);
    at = m.capturedEnd();
    Choice c;
    bool checked = false;
    if (!parseChoice(m.captured(1).toStdString(), c, checked)) continue;
    auto mark = m_marks.find({c.form, c.field});
    bool on = mark != m_marks.end() && mark->second == c.value;
    out += on ? QStringLiteral("\u25C9\u00A0") : QStringLiteral("\u25CB\u00A0");
  }
  out += text.mid(at);
  // setHtml() puts the view back to the top, so the scroll position is saved here and restored
  // afterwards; otherwise each click on a choice would make the page jump.
  int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  // Links in the pane's own link colour: Qt's text takes the application's,
  // which a page may have brought to contrast with its background.
  document()->setDefaultStyleSheet(
      QStringLiteral("a { color: %1; }").arg(palette().color(QPalette::Link).name()));
  setHtml(out);
  if (verticalScrollBar()) verticalScrollBar()->setValue(scroll);
}

QSize HtmlPane::drawnSize(int width) const {
  int frame = 2 * frameWidth();
  // A copy, so that measuring leaves the pane's own layout alone; with the
  // pane as parent it loads the same resources.
  std::unique_ptr<QTextDocument> doc(
      document()->clone(const_cast<HtmlPane*>(this)));
  // The frame lies outside the text, so at width 300 with a 1 pixel frame the text is laid out at
  // 298 and the 2 pixels are added back to both results. The width is capped at the one asked for,
  // the height is not.
  doc->setTextWidth(std::max(1, width - frame));
  int w = static_cast<int>(std::ceil(doc->idealWidth())) + frame;
  int h = static_cast<int>(std::ceil(doc->size().height())) + frame;
  return QSize(std::min(w, width), h);
}

void HtmlPane::setOption(int option, int) {
  // 9 is set with setFormCallback; 4 and 10 change nothing in this pane.
  (void)option;
}

bool HtmlPane::submitForm(const std::string& form) {
  if (!m_form_callback) return false;
  static const QRegularExpression href(
      QStringLiteral("href\\s*=\\s*[\"'](form:[^\"']*)[\"']"),
      QRegularExpression::CaseInsensitiveOption);
  QString text = QString::fromUtf8(m_html.data(), static_cast<qsizetype>(m_html.size()));
  bool found = false;
  // Looks only for the presence of one choice of the form. A form that has choices but no mark is
  // still submitted, with an empty field list.
  for (auto it = href.globalMatch(text); it.hasNext() && !found;) {
    Choice c;
    bool checked = false;
    found = parseChoice(it.next().captured(1).toStdString(), c, checked) &&
            c.form == form;
  }
  if (!found) return false;
  FormFields fields;
  // The fields come in the map's order, sorted by field name, and not in the order of the text.
  for (const auto& [key, value] : m_marks)
    if (key.first == form) fields.emplace_back(key.second, value);
  m_form_callback(fields, m_user);
  return true;
}

std::string HtmlPane::markedValue(const std::string& form,
                                  const std::string& field) const {
  auto it = m_marks.find({form, field});
  return it == m_marks.end() ? std::string() : it->second;
}

void HtmlPane::setOpener(Opener o) { opener() = std::move(o); }

QVariant HtmlPane::loadResource(int, const QUrl& name) {
  return LoadPaneResource(name);
}

QVariant LoadPaneResource(const QUrl& name) {
  // Always a value, never an invalid variant: for an invalid one Qt's
  // document would go on to read local files itself.
  QByteArray data;
  QString text = name.toString();
  if (text.startsWith(QStringLiteral("res:"), Qt::CaseInsensitive)) {
    QString res = text.mid(4);
    QFile file(QStringLiteral(":/res/") + res);
    // A name with a slash is refused, so a lookup stays directly under ":/res/": "res:logo.png"
    // reads ":/res/logo.png".
    if (!res.isEmpty() && !res.contains(QLatin1Char('/')) &&
        file.open(QIODevice::ReadOnly))
      data = file.readAll();
  }
  return data;
}

void HtmlPane::changeEvent(QEvent* event) {
  QTextBrowser::changeEvent(event);
  // Qt applies the default style sheet only when HTML is set, so a new link colour shows only
  // after the text is rendered again.
  if (event->type() == QEvent::PaletteChange && !m_html.empty()) render();
}

void HtmlPane::mouseReleaseEvent(QMouseEvent* event) {
  // The exact href, before QUrl has normalised it.
  m_pressed_href = anchorAt(event->position().toPoint()).toStdString();
  // The base class emits anchorClicked from inside this call, so onAnchor() runs while
  // m_pressed_href is still set. Clearing it afterwards keeps a later keyboard activation from
  // using an old click.
  QTextBrowser::mouseReleaseEvent(event);
  m_pressed_href.clear();
}

void HtmlPane::onAnchor(const QUrl& url) {
  std::string href = m_pressed_href;
  // Without a mouse release, as with the keyboard, the link under the text cursor gives the href
  // as written; the QUrl form is the last resort.
  if (href.empty()) href = textCursor().charFormat().anchorHref().toStdString();
  if (href.empty()) href = url.toString().toStdString();
  activateLink(href);
}

void HtmlPane::activateLink(const std::string& href) {
  Choice c;
  bool checked = false;
  if (parseChoice(href, c, checked)) {
    // Storing under the same form and field replaces the earlier value, which is what unmarks the
    // other choices when the text is rendered.
    m_marks[{c.form, c.field}] = c.value;
    render();
    return;
  }
  // Without a handler the pane follows the link itself.
  bool follow = m_link_handler ? m_link_handler(*this, href) : true;
  if (!follow) return;
  if (starts_with_ci(href, "http:") || starts_with_ci(href, "https:") ||
      starts_with_ci(href, "mailto:")) {
    if (opener())
      opener()(href);
    else if (href.find_first_of("\r\n") == std::string::npos)
      command_runner().run("xdg-open", {href}, 5000, false);
    return;
  }
  log_or_stderr("kd: pane ignores link " + href + "\n");
}

// ------------------------------------------------------------ message box

std::vector<int> BoxButtons(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {};
  }
}

int HtmlMessageBox(QWidget* owner, const std::string& html,
                   const std::string& caption, unsigned style, int id) {
  // The request repeats what the box would show, so the prompter has the question without the
  // widget. The function passed along captures by reference and is valid only during this call.
  PromptRequest request;
  request.id = id;
  request.text = html;
  request.caption = caption;
  request.style = style;
  return prompter().box(request, [&]() -> int {
    QMessageBox box(owner);
    box.setTextFormat(Qt::RichText);
    box.setText(QString::fromStdString(html));
    box.setWindowTitle(QString::fromStdString(caption));
    switch (style & MB_ICONMASK) {
      case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct Kind {
      int code;
      QMessageBox::StandardButton button;
    };
    static const Kind kinds[] = {
        {IDOK, QMessageBox::Ok},         {IDCANCEL, QMessageBox::Cancel},
        {IDABORT, QMessageBox::Abort},   {IDRETRY, QMessageBox::Retry},
        {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
        {IDNO, QMessageBox::No}};
    std::vector<int> codes = BoxButtons(style);
    if (codes.empty()) codes = {IDOK};
    std::vector<QAbstractButton*> buttons;
    // Every code that BoxButtons() can return has one entry in kinds, so buttons[i] belongs to
    // codes[i]; the default button and the answer below rely on this pairing.
    for (int code : codes)
      for (const Kind& k : kinds)
        if (k.code == code) buttons.push_back(box.addButton(k.button));
    // MB_YESNO with MB_DEFBUTTON2 gives index 1, the No button. An index beyond the buttons shown,
    // such as 2 for a two-button box, leaves the choice of default to Qt.
    size_t focus = (style & MB_DEFBUTTON2) ? 1 : (style & MB_DEFBUTTON3) ? 2 : 0;
    if (focus < buttons.size())
      box.setDefaultButton(static_cast<QPushButton*>(buttons[focus]));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i] == clicked) return codes[i];
    return IDCANCEL;
  });
}

// ------------------------------------------------------------ printing

namespace {
// A document that loads only what a pane may.
class PrintDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl& name) override {
    return LoadPaneResource(name);
  }
};
}  // namespace

HtmlPrint::HtmlPrint(int zoom) : m_doc(std::make_unique<PrintDocument>()) {
  static const double kScales[] = {0.6, 0.8, 1.0, 1.25, 1.5};
  // A zoom outside 0 to 4 takes the nearest end: -3 gives 0.6 and 9 gives 1.5.
  m_scale = kScales[std::clamp(zoom, 0, 4)];
}

HtmlPrint::~HtmlPrint() = default;

void HtmlPrint::setText(const std::string& html) {
  m_doc->setHtml(QString::fromStdString(html));
  // The old page count no longer fits the text, and 0 makes printPage() refuse until layout() has
  // run again.
  m_pages = 0;
}

int HtmlPrint::layout(QPaintDevice* device, const QRect& rect) {
  m_pages = 0;
  if (device == nullptr || rect.width() <= 0 || rect.height() <= 0) return 0;
  // The device is set before the page size so that lines and pages are broken with its font
  // metrics and not the screen's.
  m_doc->documentLayout()->setPaintDevice(device);
  // The page is measured in unscaled document units: a 600 by 900 rect at scale 1.5 gives a page
  // of 400 by 600, which printPage() enlarges to fill the rect.
  m_page = QSizeF(rect.width() / m_scale, rect.height() / m_scale);
  m_doc->setPageSize(m_page);
  m_pages = m_doc->pageCount();
  return m_pages;
}

bool HtmlPrint::printPage(QPainter& painter, int page, const QRect& rect) {
  if (page < 0 || page >= m_pages) return false;
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  // The order matters: the move to the rect is in device units, while the shift after the scaling
  // is in document units. With pages 600 high, page 2 starts at 1200 and is moved up by that
  // amount.
  painter.translate(rect.topLeft());
  painter.scale(m_scale, m_scale);
  QRectF part(0, page * m_page.height(), m_page.width(), m_page.height());
  painter.translate(0, -part.top());
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = part;
  // Text without a colour of its own prints black, whatever palette the application uses.
  context.palette.setColor(QPalette::Text, Qt::black);
  m_doc->documentLayout()->draw(&painter, context);
  painter.restore();
  return true;
}
