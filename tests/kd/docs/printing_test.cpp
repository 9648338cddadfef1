// Printing a list as a person does: Ctrl+P in the list's window, the print
// dialog worked by events after a pause, the progress box, and the PDF read
// back with poppler (pdftotext -layout for the words, pdftoppm for the
// rules). Also the cancelled and the failed print, Print Setup, the preview
// and the command line's print. No printer is known (CUPS_SERVER points
// nowhere), so Qt offers its PDF printer. The first printed page's picture
// is left in build/screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/kd/ui/PrintSetup.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/GridPrinter.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/res/string_ids_print.h"
#include "platform/BoxStyle.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/doc_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 110;
constexpr char kTitle[] = "Garden Plan";

std::string run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {};
  return p.readAllStandardOutput().toStdString();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// The words of a layout line, with where each starts.
struct TextRun {
  size_t at;
  std::string text;
};
std::vector<TextRun> runs_of(const std::string& line) {
  std::vector<TextRun> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\f')) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\f') ++j;
    out.push_back({i, line.substr(i, j - i)});
    i = j;
  }
  return out;
}

class Printing : public qtest::FrameTest {
 protected:
  void SetUp() override {
    // Never a real printer, also when the test runs outside CTest.
    ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    FrameTest::SetUp();
    ASSERT_TRUE(grid_test::LoadViewers());
    host = install_frames_host();
    docs_folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    fs::create_directories(docs_folder);
    out_folder = root + "/printed";
    fs::create_directories(out_folder);
    // Each test is a session of its own.
    SessionPrinter().setPageOrientation(QPageLayout::Portrait);
    prompter.handle([this](const PromptRequest& r, const std::function<int()>& show) {
      return answer ? answer(r, show) : (r.id == kCmdFilePrint ? show() : IDOK);
    });
  }

  // A list of typed columns with enough rows for three pages, saved and
  // opened in its window.
  CKDListFrame* open_list(const std::string& title) {
    EXPECT_TRUE(host->OpenDocumentFile(make_list_file(title)));
    if (CKDListFrame* lf = test_support::NewestListFrame()) frame = lf;
    return frame;
  }
  // The same list, saved and closed; its path.
  std::string make_list_file(const std::string& title) {
    auto doc = std::make_unique<CKDListDoc>(docs_app());
    EXPECT_TRUE(doc->OnNewDocument());
    KList& list = *doc->list();
    doc->SetListTitle(title);
    const int name = list.add_col(tc_string, nullptr, std::string("Name"), -1);
    const int count = list.add_col(tc_int, nullptr, std::string("Count"), -1);
    const int when = list.add_col(tc_date, std::string("datelong"), std::string("When"), -1);
    const int done = list.add_col(tc_int, std::string("checkbox"), std::string("Done"), -1);
    const int fun = list.add_col(tc_int, std::string("stars"), std::string("Fun"), -1);
    for (int r = 0; r < kRows; ++r)
      list.add_row_with_values({name, count, when, done, fun},
                               {"row " + std::to_string(r), std::to_string(r * 7),
                                "2024-06-" + std::to_string(10 + r % 20), std::to_string(r % 2),
                                std::to_string(r % 6)});
    EXPECT_TRUE(doc->OnSaveDocument());
    const std::string path = doc->GetPathName();
    doc->OnCloseDocument();
    return path;
  }
  CKDGrid& grid() { return test_support::GridWindowOf(*frame)->grid(); }

  // Ctrl+P in the window; after two seconds the print dialog, shown, gets
  // path typed as its file (after the default name was read) and its
  // Print button clicked.
  void print_with_dialog(const std::string& path) {
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    dialog_seen = false;
    QTimer::singleShot(2000, [this, path] {
      auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog_seen = true;
      auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
      if (file == nullptr) return dialog->reject();
      default_file = file->text().toStdString();
      file->setFocus();
      file->selectAll();
      QTest::keyClick(file, Qt::Key_Delete);
      QTest::keyClicks(file, QString::fromStdString(path));
      QPushButton* print = nullptr;
      for (auto* box : dialog->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
          if (b->text().remove('&') == QLatin1String("Print")) print = qobject_cast<QPushButton*>(b);
      if (print == nullptr) return dialog->reject();
      QTest::mouseClick(print, Qt::LeftButton);
    });
    QTest::keyClick(frame, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(dialog_seen);
  }

  bool asked(int id) const {
    for (const PromptRequest& r : prompter.asked())
      if (r.id == id) return true;
    return false;
  }

  ScriptedPrompter prompter;
  std::function<int(const PromptRequest&, const std::function<int()>&)> answer;
  KDFramesHost* host = nullptr;
  CKDListFrame* frame = nullptr;
  std::string docs_folder, out_folder, default_file;
  bool dialog_seen = false;
};

TEST_F(Printing, ThePrintDialogAtAPersonsPacePrintsPagesThatReadRight) {
  ASSERT_NE(open_list(kTitle), nullptr);
  const std::string pdf = out_folder + "/garden.pdf";
  print_with_dialog(pdf);
  // The default file is the list's title in the documents folder.
  EXPECT_EQ(default_file, docs_folder + "/" + kTitle + ".pdf");
  EXPECT_TRUE(asked(kCmdFilePrint));
  EXPECT_FALSE(asked(IDS_PRINT_CANCELLED));
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_FALSE(grid().print_job().printing());

  // The words: pdftotext keeps each on its place on the page.
  const std::string text = run("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  ASSERT_FALSE(text.empty());
  const int pages = static_cast<int>(std::count(text.begin(), text.end(), '\f'));
  EXPECT_EQ(pages, 3);
  std::vector<std::string> lines = lines_of(text);
  std::vector<size_t> caption_at;
  int header_lines = 0, rows_seen = 0, footers = 0, titles = 0;
  for (const std::string& line : lines) {
    const std::vector<TextRun> r = runs_of(line);
    if (r.empty()) continue;
    if (r.size() == 2 && line.find(kTitle) != std::string::npos) ++titles;
    for (size_t i = 0; i + 3 < r.size(); ++i)
      if (r[i].text == "Page" && r[i + 2].text == "of") {
        ++footers;
        EXPECT_EQ(r[i + 1].text, std::to_string(footers)) << line;
        EXPECT_EQ(r[i + 3].text, "3") << line;
      }
    if (r.size() == 6 && r[1].text == "Name") {
      // The captions, each a word of its own.
      EXPECT_EQ(r[0].text, "#") << line;
      EXPECT_EQ(r[2].text, "Count") << line;
      EXPECT_EQ(r[3].text, "When") << line;
      EXPECT_EQ(r[4].text, "Done") << line;
      EXPECT_EQ(r[5].text, "Fun") << line;
      caption_at = {r[1].at, r[2].at + r[2].text.size(), r[3].at};
      ++header_lines;
      continue;
    }
    // A row: its number, "row N", the count and the date, each apart.
    if (r.size() == 7 && r[1].text == "row") {
      const int row = std::atoi(r[2].text.c_str());
      EXPECT_EQ(r[0].text, std::to_string(row + 1)) << line;
      EXPECT_EQ(r[3].text, std::to_string(row * 7)) << line;
      EXPECT_EQ(r[4].text, "June") << line;
      EXPECT_EQ(r[5].text, std::to_string(10 + row % 20) + ",") << line;
      EXPECT_EQ(r[6].text, "2024") << line;
      ASSERT_EQ(caption_at.size(), 3u);
      // In its column: the name and the date start where their captions
      // do, the right-aligned count ends where its caption ends.
      auto near = [](size_t a, size_t b) { return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= 2; };
      EXPECT_TRUE(near(r[1].at, caption_at[0])) << line;
      EXPECT_TRUE(near(r[3].at + r[3].text.size(), caption_at[1])) << line;
      EXPECT_TRUE(near(r[4].at, caption_at[2])) << line;
      ++rows_seen;
    } else {
      EXPECT_EQ(line.find("row"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(header_lines, 3);
  EXPECT_EQ(titles, 3);
  EXPECT_EQ(footers, 3);
  EXPECT_EQ(rows_seen, kRows);

  // The rules: page 1 at 96 dpi, where a print unit is 1/15 pixel.
  const std::string png = root + "/page1";
  run("pdftoppm", {"-r", "96", "-f", "1", "-l", "1", "-png", "-singlefile",
                   QString::fromStdString(pdf), QString::fromStdString(png)});
  QImage page(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(page.isNull());
  fs::create_directories(QUARNEL_PRINT_SHOTS);
  page.save(QStringLiteral(QUARNEL_PRINT_SHOTS "/print-page1.png"));
  // The layout of the same job, for where the rules must be.
  QPrinter& session = SessionPrinter();
  QPrinter same(QPrinter::HighResolution);
  same.setOutputFormat(QPrinter::PdfFormat);
  same.setPageLayout(session.pageLayout());
  same.setOutputFileName(QString::fromStdString(root + "/layout.pdf"));
  CKDGridPrinter job(grid());
  ASSERT_TRUE(job.Begin(same));
  EXPECT_EQ(job.PageCount(), 3);
  const CKDGPrintLayout& layout = *grid().print_job().layout();
  const QPoint origin = same.pageLayout().paintRectPixels(96).topLeft();
  auto px = [](int units) { return units / 15.0; };
  auto gray = [&](int x, int y) { return qGray(page.pixel(origin.x() + x, origin.y() + y)); };
  const int left = static_cast<int>(px(layout.lines_rect.left)) + 2;
  const int right = static_cast<int>(px(layout.lines_rect.right)) - 2;
  const auto& rows = layout.Page(0)->strip.segments();
  const auto& cols = layout.columns.segments();
  ASSERT_EQ(cols.size(), 6u);  // #, Name, Count, When, Done, Fun
  const int text_right = static_cast<int>(px(cols[3].pos + cols[3].width));
  int missing_rows = 0, missing_cols = 0, touching = 0;
  for (const auto& s : rows) {
    const double bottom = px(s.pos + s.width);
    const int y = static_cast<int>(bottom);
    // A rule row: not white across the lines, but no text's dark.
    int ruled = 0;
    for (int x = left; x < right; ++x) ruled += std::min(gray(x, y), gray(x, y + 1)) < 250;
    if (ruled < (right - left) * 9 / 10) ++missing_rows;
    // No text on the rule or a pixel either side of it (the text columns:
    // the number, name, count and date; pictures fill their cells).
    for (int x = left; x < text_right; ++x)
      for (int dy = -1; dy <= 2; ++dy)
        if (gray(x, y + dy) < 150) ++touching;
    // Each column's rule crosses the row's middle.
    const int mid = static_cast<int>(px(s.pos + s.width / 2));
    for (size_t v = 0; v + 1 < cols.size(); ++v) {
      const int x = static_cast<int>(px(cols[v].pos + cols[v].width));
      const int g = std::min(gray(x, mid), gray(x + 1, mid));
      if (g >= 250) ++missing_cols;
      if (v > 3) continue;
      for (int dx = -1; dx <= 2; ++dx)
        for (int y2 = static_cast<int>(px(s.pos)) + 1; y2 < y; ++y2)
          if (gray(x + dx, y2) < 150) ++touching;
    }
  }
  // The column header has the columns' rules too: darker than its fill.
  const int header_mid = static_cast<int>(
      px((layout.column_header.top + layout.column_header.bottom) / 2));
  int missing_header_rules = 0;
  for (size_t v = 0; v + 1 < cols.size(); ++v) {
    const int x = static_cast<int>(px(cols[v].pos + cols[v].width));
    const int rule = std::min(gray(x, header_mid), gray(x + 1, header_mid));
    if (rule > std::min(gray(x - 3, header_mid), gray(x + 4, header_mid)) - 3) ++missing_header_rules;
  }
  EXPECT_EQ(missing_header_rules, 0);
  job.End();
  EXPECT_EQ(missing_rows, 0);
  EXPECT_EQ(missing_cols, 0);
  EXPECT_EQ(touching, 0);
}

TEST_F(Printing, OnlyThePagesAskedForArePrinted) {
  ASSERT_NE(open_list(kTitle), nullptr);
  QPrinter& printer = SessionPrinter();
  const std::string pdf = out_folder + "/second.pdf";
  printer.setOutputFileName(QString::fromStdString(pdf));
  printer.setFromTo(2, 2);
  EXPECT_EQ(PrintJob(grid(), printer, frame), PrintOutcome::kPrinted);
  printer.setFromTo(0, 0);
  // The printer keeps the person's file, not the one written beside it.
  EXPECT_EQ(printer.outputFileName().toStdString(), pdf);
  const std::string text = run("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 1);
  EXPECT_NE(text.find("Page 2 of 3"), std::string::npos) << text;
}

TEST_F(Printing, ACancelledProgressSaysSoAndLeavesNoFile) {
  ASSERT_NE(open_list(kTitle), nullptr);
  // The progress box's Cancel, clicked as soon as the box shows.
  struct CancelOnShow : QObject {
    bool seen = false;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show)
        if (auto* box = qobject_cast<QProgressDialog*>(o); box != nullptr && !seen) {
          seen = true;
          for (QPushButton* b : box->findChildren<QPushButton*>())
            QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
        }
      return false;
    }
  } cancel;
  qApp->installEventFilter(&cancel);
  const std::string pdf = out_folder + "/cancelled.pdf";
  print_with_dialog(pdf);
  qApp->removeEventFilter(&cancel);
  EXPECT_TRUE(cancel.seen);
  EXPECT_TRUE(asked(IDS_PRINT_CANCELLED));
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_TRUE(fs::is_empty(out_folder));
  EXPECT_FALSE(grid().print_job().printing());
}

TEST_F(Printing, AFileThatCannotBeWrittenSaysWhyInTheErrorBox) {
  ASSERT_NE(open_list(kTitle), nullptr);
  // The folder goes while the dialog closes (a stick pulled out).
  const std::string gone = out_folder + "/stick";
  fs::create_directories(gone);
  answer = [&](const PromptRequest& r, const std::function<int()>& show) {
    if (r.id != kCmdFilePrint) return IDOK;
    const int code = show();
    fs::remove_all(gone);
    return code;
  };
  print_with_dialog(gone + "/list.pdf");
  EXPECT_TRUE(asked(1121));
  std::string text;
  for (const PromptRequest& r : prompter.asked())
    if (r.id == 1121) text = r.text;
  EXPECT_NE(text.find("list.pdf"), std::string::npos) << text;
  EXPECT_FALSE(asked(IDS_PRINT_CANCELLED));
}

TEST_F(Printing, PrintSetupChoicesHoldForThePreviewAndThePrintItsButtonMakes) {
  ASSERT_NE(open_list(kTitle), nullptr);
  const std::string pdf = out_folder + "/wide.pdf";
  // Print Setup from the File menu's command, landscape chosen in it.
  answer = [&](const PromptRequest& r, const std::function<int()>& show) {
    if (r.id == 57606) {
      QTimer::singleShot(200, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) return;
        auto* orientation = dialog->findChild<QComboBox*>(QStringLiteral("orientation"));
        if (orientation == nullptr) return;
        orientation->setFocus();
        QTest::keyClick(orientation, Qt::Key_End);
        QTest::keyClick(dialog, Qt::Key_Return);
      });
      return show();
    }
    if (r.id == kCmdFilePrintPreview) {
      // The preview's own Print button.
      QTimer::singleShot(500, [] {
        if (auto* p = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()))
          for (QAction* a : p->findChildren<QAction*>())
            if (a->text() == QLatin1String("Print")) a->trigger();
      });
      return show();
    }
    if (r.id == kCmdFilePrint) {
      QTimer::singleShot(500, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        dialog->findChild<QLineEdit*>(QStringLiteral("filename"))
            ->setText(QString::fromStdString(pdf));
        QTest::keyClick(dialog, Qt::Key_Return);
      });
      return show();
    }
    return IDOK;
  };
  frame->OnCommand(57606);
  EXPECT_TRUE(asked(57606));
  EXPECT_EQ(SessionPrinter().pageLayout().orientation(), QPageLayout::Landscape);
  // The preview shows the pages the print makes: the same page count.
  int preview_pages = -1;
  QTimer::singleShot(300, [&] {
    if (auto* p = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()))
      if (auto* w = p->findChild<QPrintPreviewWidget*>()) preview_pages = w->pageCount();
  });
  frame->OnCommand(kCmdFilePrintPreview);
  // Its Print button asked with the print dialog and printed.
  EXPECT_TRUE(asked(kCmdFilePrint));
  ASSERT_TRUE(fs::exists(pdf));
  const std::string info = run("pdfinfo", {QString::fromStdString(pdf)});
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  const int printed = std::atoi(info.c_str() + at + 6);
  EXPECT_GT(printed, 3);  // landscape pages hold fewer rows
  EXPECT_EQ(preview_pages, printed);
  // Wider than tall.
  EXPECT_NE(info.find("Page size:"), std::string::npos);
  const size_t size_at = info.find("Page size:");
  double w = 0, h = 0;
  std::sscanf(info.c_str() + size_at, "Page size: %lf x %lf", &w, &h);
  EXPECT_GT(w, h) << info;
}

TEST_F(Printing, TheCommandLinesPrintOpensPrintsAndClosesTheList) {
  // As at a start with --print: no window before, so none whose closing
  // would end the program while the print is asked for.
  const std::string path = make_list_file(kTitle);
  // With no printer to print on, the print dialog asks where.
  const std::string pdf = out_folder + "/cli.pdf";
  bool seen = false;
  answer = [&](const PromptRequest& r, const std::function<int()>& show) {
    if (r.id != kCmdFilePrint) return IDOK;
    seen = true;
    QTimer::singleShot(1000, [&] {
      auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
      file->setText(QString::fromStdString(pdf));
      QTest::keyClick(dialog, Qt::Key_Return);
    });
    return show();
  };
  EXPECT_TRUE(host->PrintFile(path));
  EXPECT_TRUE(seen);
  ASSERT_TRUE(fs::exists(pdf));
  const std::string text = run("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
  EXPECT_NE(text.find(kTitle), std::string::npos);
  test_support::SettleClosedWindows();
  int list_frames = 0;
  for (CKDFrame* f : CKDFrame::LiveFrames())
    if (dynamic_cast<CKDListFrame*>(f) != nullptr && !f->closing()) ++list_frames;
  EXPECT_EQ(list_frames, 0);
}

}  // namespace
