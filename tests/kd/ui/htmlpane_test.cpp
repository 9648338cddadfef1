/*
 * Drives HtmlPane, HtmlPrint and HtmlMessageBox from outside and checks what each hands back. The
 * pane tests set HTML, find a label's place in the viewport and send mouse clicks there; a link
 * handler, a replaced opener or a form callback then records what arrived. The print tests lay
 * text out for a device first and then paint it page by page with the same rectangle, once into a
 * PDF and once onto an image whose pixels can be counted. The opener and the prompter are not tied
 * to one widget, so the tests that replace them also put them back.
 */
#include "platform/HtmlPane.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/BoxStyle.h"
#include "platform/Prompter.h"

namespace {

// Where the text of the first anchor with that label sits in the viewport.
QPoint anchor_point(HtmlPane& pane, const QString& label) {
  // The search takes the first match in the whole document, so a label must not also occur in
  // earlier text.
  QTextCursor c = pane.document()->find(label);
  EXPECT_FALSE(c.isNull()) << label.toStdString();
  QTextCursor mid(pane.document());
  // The middle of the match keeps the click well inside the anchor: "first" spans 0 to 5, which
  // gives position 2.
  mid.setPosition((c.selectionStart() + c.selectionEnd()) / 2);
  return pane.cursorRect(mid).center();
}

struct Opened {
  Opened() {
    HtmlPane::setOpener([this](const std::string& url) { urls.push_back(url); });
  }
  // The opener captured this object, so it has to be dropped before urls is destroyed.
  ~Opened() { HtmlPane::setOpener(nullptr); }
  std::vector<std::string> urls;
};

TEST(HtmlPane, DrawnHeightGrowsWithTheText) {
  HtmlPane pane;
  pane.setHtmlText("<p>One line.</p>");
  // The height of one line serves as the measure, so no font size is assumed.
  int one = pane.drawnSize(200).height();
  std::string long_text = "<p>";
  for (int i = 0; i < 40; ++i) long_text += "many words in a row ";
  long_text += "</p>";
  pane.setHtmlText(long_text);
  QSize size = pane.drawnSize(200);
  EXPECT_GT(size.height(), one * 4);
  EXPECT_LE(size.width(), 200);
  // Half the width wraps the same text into more lines, so the height has to follow the width
  // asked for.
  EXPECT_GT(pane.drawnSize(100).height(), size.height());
  EXPECT_EQ(pane.htmlText(), long_text);
}

TEST(HtmlPane, ClickHandsTheExactHrefAndNeverNavigates) {
  Opened opened;
  HtmlPane pane;
  pane.resize(300, 200);
  pane.show();
  std::vector<std::string> clicked;
  // The handler returns this flag and captures it by reference, so one handler can first keep the
  // link (false) and later leave it to the pane (true).
  bool follow = false;
  pane.setLinkHandler([&](HtmlPane&, const std::string& href) {
    clicked.push_back(href);
    return follow;
  });
  // The escapes %41 and %20 would change if the href were decoded on its way to the handler; the
  // checks below want them byte for byte.
  const std::string text =
      "<p><a href=\"acct:5%41\">first</a> and <a "
      "href=\"https://example.org/a%20b\">second</a> and <a "
      "href=\"app:32787\">third</a></p>";
  pane.setHtmlText(text);
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                    anchor_point(pane, "first"));
  // Must be an ASSERT, as the next line reads the first element.
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], "acct:5%41");
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                    anchor_point(pane, "second"));
  ASSERT_EQ(clicked.size(), 2u);
  EXPECT_EQ(clicked[1], "https://example.org/a%20b");
  EXPECT_TRUE(opened.urls.empty());  // handled by the owner
  EXPECT_TRUE(pane.source().isEmpty());
  EXPECT_EQ(pane.htmlText(), text);

  // Left to the pane: web addresses go to the desktop, others nowhere.
  follow = true;
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                    anchor_point(pane, "second"));
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                    anchor_point(pane, "third"));
  EXPECT_EQ(opened.urls, std::vector<std::string>{"https://example.org/a%20b"});
  EXPECT_TRUE(pane.source().isEmpty());
  EXPECT_EQ(pane.htmlText(), text);
}

TEST(HtmlPane, ServesProgramResourcesOnly) {
  HtmlPane pane;
  // The resource has to be bytes in a format QImage can decode, not merely something non-empty.
  QByteArray picture = pane.loadResource(QTextDocument::ImageResource,
                                         QUrl("res:versioncheck")).toByteArray();
  EXPECT_FALSE(QImage::fromData(picture).isNull());
  // A file URL, a bare path, a name that climbs with "..", a network address and an unknown name
  // all have to give an empty array.
  for (const char* url : {"file:///etc/passwd", "/etc/passwd", "res:../x",
                          "http://127.0.0.1:1/x.png", "res:nothing"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(
        pane.loadResource(QTextDocument::ImageResource, QUrl(url)).toByteArray().isEmpty());
  }
  // What the document asks for (images, style sheets) takes the same way.
  pane.setHtmlText("<img src=\"file:///etc/passwd\"><img src=\"res:versioncheck\">");
  EXPECT_TRUE(pane.document()
                  ->resource(QTextDocument::StyleSheetResource,
                             QUrl("file:///etc/passwd"))
                  .toByteArray()
                  .isEmpty());
  EXPECT_FALSE(pane.document()
                   ->resource(QTextDocument::ImageResource, QUrl("res:versioncheck"))
                   .isNull());
}

TEST(HtmlPane, FormChoicesAreMarkedAndSubmitted) {
  HtmlPane pane;
  pane.resize(300, 200);
  pane.show();
  // Stays false as long as the pane deals with "form:" links itself and does not pass them to the
  // link handler.
  bool link = false;
  pane.setLinkHandler([&](HtmlPane&, const std::string&) { return link = true; });
  // Two forms share the page: "dlg" has the field "res" with the values 21 and 22, the latter
  // marked at the start by ";checked", and "other" has a field of its own.
  pane.setHtmlText(
      "<p><a href=\"form:dlg/res=21\">keep</a><br>"
      "<a href=\"form:dlg/res=22;checked\">drop</a><br>"
      "<a href=\"form:other/x=1\">else</a></p>");
  HtmlPane::FormFields got;
  void* user = nullptr;
  int marker = 0;
  pane.setUserData(&marker);
  pane.setFormCallback([&](const HtmlPane::FormFields& f, void* u) {
    got = f;
    user = u;
  });
  ASSERT_TRUE(pane.submitForm("dlg"));
  // Nothing was clicked yet, so the preset 22 is sent; the field of the form "other" must not
  // appear.
  EXPECT_EQ(got, (HtmlPane::FormFields{{"res", "22"}}));
  EXPECT_EQ(user, &marker);
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {},
                    anchor_point(pane, "keep"));
  EXPECT_FALSE(link);
  EXPECT_EQ(pane.markedValue("dlg", "res"), "21");
  ASSERT_TRUE(pane.submitForm("dlg"));
  // The click moved the mark, and a field still goes out once, with 21 in place of 22.
  EXPECT_EQ(got, (HtmlPane::FormFields{{"res", "21"}}));
  // The mark is drawn before the chosen label only.
  QString shown = pane.toPlainText();
  // The dot stands for the single character between the mark and the label, whatever it is.
  EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("\u25C9.keep"))));
  EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("\u25CB.drop"))));
  EXPECT_FALSE(pane.submitForm("nosuch"));
  HtmlPane bare;
  bare.setHtmlText("<p>no form</p>");
  bare.setFormCallback([](const HtmlPane::FormFields&, void*) {});
  // A callback alone is not enough: without a form of that name in the text the call reports
  // false.
  EXPECT_FALSE(bare.submitForm("dlg"));
}

// Makes one paragraph for each number, with `to` left out, so that 0 to 20 and 20 to 200 join
// without a repeat.
std::string numbered_lines(int from, int to, const char* color) {
  std::string html;
  for (int i = from; i < to; ++i)
    html += "<p><font color=\"" + std::string(color) + "\">Line " +
            std::to_string(i) + "</font></p>";
  return html;
}

TEST(HtmlPrint, LongTextTakesSeveralPagesEachWithItsPart) {
  QTemporaryDir dir;
  QPdfWriter pdf(dir.filePath("long.pdf"));
  HtmlPrint print(2);
  print.setText(numbered_lines(0, 300, "#000000"));
  // Half the page height makes the text fill more pages, and shows that the layout goes by the
  // rectangle, not by the page.
  QRect rect(0, 0, pdf.width(), pdf.height() / 2);
  int pages = print.layout(&pdf, rect);
  EXPECT_GT(pages, 2);
  {
    // The inner block ends the painter, and with it the PDF, before the file size is read.
    QPainter painter(&pdf);
    for (int p = 0; p < pages; ++p) {
      // The writer starts with a page open, so a new one is needed only from the second on.
      if (p > 0) pdf.newPage();
      EXPECT_TRUE(print.printPage(painter, p, rect));
    }
    // Pages count from 0, so the index `pages` is the first one past the end.
    EXPECT_FALSE(print.printPage(painter, pages, rect));
  }
  EXPECT_GT(QFileInfo(dir.filePath("long.pdf")).size(), 1000);

  // On an image: the first page red text only, the last blue only, and
  // nothing outside the rectangle.
  QImage image(400, 600, QImage::Format_RGB32);
  HtmlPrint colored(2);
  colored.setText(numbered_lines(0, 20, "#ff0000") + numbered_lines(20, 200, "#0000ff"));
  // Smaller than the image on every side, which leaves a white border where stray drawing would
  // show.
  QRect box(50, 50, 300, 400);
  int n = colored.layout(&image, box);
  ASSERT_GT(n, 1);
  // Paints one page on a fresh white image and counts its red, blue and outside pixels.
  auto count = [&](int page) {
    image.fill(Qt::white);
    QPainter painter(&image);
    colored.printPage(painter, page, box);
    painter.end();
    int red = 0, blue = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        QColor c = image.pixelColor(x, y);
        if (c == Qt::white) continue;
        if (!box.contains(x, y)) ++outside;
        // The limits skip the blended edges of letters: red half mixed with white is about (255,
        // 127, 127) and counts as neither colour.
        if (c.red() > 150 && c.blue() < 100) ++red;
        if (c.blue() > 150 && c.red() < 100) ++blue;
      }
    return std::tuple{red, blue, outside};
  };
  auto [red0, blue0, out0] = count(0);
  EXPECT_GT(red0, 0);
  EXPECT_EQ(out0, 0);
  auto [redn, bluen, outn] = count(n - 1);
  EXPECT_EQ(redn, 0);
  EXPECT_GT(bluen, 0);
  EXPECT_EQ(outn, 0);
}

TEST(HtmlMessageBox, AsksThroughThePrompter) {
  struct Script : Prompter {
    // Answers at once without showing a window and keeps a copy of the request for the checks.
    int box(const PromptRequest& r, const std::function<int()>&) override {
      asked = r;
      return IDNO;
    }
    PromptRequest asked;
  } script;
  Prompter* old = set_prompter(&script);
  EXPECT_EQ(HtmlMessageBox(nullptr, "<b>Sure?</b>", "Quarnel",
                           MB_YESNO | MB_ICONQUESTION, 255),
            IDNO);
  EXPECT_EQ(script.asked.id, 255);
  EXPECT_EQ(script.asked.text, "<b>Sure?</b>");
  EXPECT_EQ(script.asked.style, MB_YESNO | MB_ICONQUESTION);
  // The script lives on this test's stack, so the former prompter must be back before the test
  // returns.
  set_prompter(old);
  EXPECT_EQ(BoxButtons(MB_YESNOCANCEL), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
  EXPECT_TRUE(BoxButtons(6).empty());
}

}  // namespace
