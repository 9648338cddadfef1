// Printing with no printer known (CUPS is pointed at nothing), so that the
// print dialog asks where, worked as a person works it: a list made through
// File, New List, Blank list, its title and rows typed, saved with Ctrl+S,
// then File, Print... with the dialog taken in at a person's pace, and
// again with Ctrl+P; and the command line's "quarnel --print FILE", which
// prints into the PDF file chosen and ends with 0. The PDFs are read back
// with pdftotext -layout: the title, the rows in their order, the page's
// footer.
#include <stdlib.h>

#include <string>
#include <vector>

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

constexpr int kCmdFilePrint = 57607;
constexpr int kCmdPrintSetup = 57606;
const std::string kTitle = "Saatgut € “Frühjahr”";
const std::vector<std::string> kItems = {"Radieschen", "Möhren", "Zuckererbsen"};

std::string PdfText(const std::string& pdf) {
  QProcess text;
  text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  if (!text.waitForFinished(60000)) return {};
  return text.readAllStandardOutput().toStdString();
}

// The PDF's lines, each with its runs of blanks made one and trimmed,
// empty ones left out.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (const QString& l : QString::fromStdString(text).split('\n')) {
    const QString line = l.simplified();
    if (!line.isEmpty()) out.push_back(line.toStdString());
  }
  return out;
}

// The PDF's text: the title, the columns' header, each item on a line of
// its own after its number in the list's order, and the footer of its one
// page.
void ExpectPrinted(const std::string& pdf) {
  ASSERT_TRUE(Exists(pdf)) << pdf;
  const std::string out = PdfText(pdf);
  ASSERT_FALSE(out.empty()) << "pdftotext read nothing from " << pdf;
  const std::vector<std::string> lines = Lines(out);
  ASSERT_GE(lines.size(), 6u) << out;
  EXPECT_EQ(lines[0], kTitle) << out;
  EXPECT_EQ(lines[1], "# Item") << out;
  for (size_t i = 0; i < kItems.size(); ++i)
    EXPECT_EQ(lines[2 + i], std::to_string(i + 1) + " " + kItems[i]) << out;
  EXPECT_THAT(lines.back(), ::testing::EndsWith("Page 1 of 1")) << out;
}

// The print dialog is up: what it shows, then the PDF file named where its
// file name goes, and Print.
void PrintToFile(App& app, const std::string& pdf) {
  const Seen seen = app.Screen();
  EXPECT_EQ(seen.title, "Print");
  // No printer: the PDF file is the one choice, named after the list.
  EXPECT_TRUE(seen.Shows("Print to File (PDF)")) << seen.ToString();
  const std::string proposed = app.Widget("filename")["text"].toString().toStdString();
  EXPECT_NE(proposed.find(kTitle + ".pdf"), std::string::npos) << proposed;
  EXPECT_TRUE(seen.Shows("&Print") && seen.Shows("Cancel")) << seen.ToString();
  EXPECT_THAT(Clipped(app), ::testing::IsEmpty());
  app.Type("filename", pdf);
  app.Click("text:Print");
}

// The program started, a list made through File, New List, Blank list and
// saved with Ctrl+S; its file's path in path.
void StartWithSavedList(App& app, std::string& path) {
  ASSERT_TRUE(app.Start());
  ASSERT_TRUE(app.WaitIdle());
  // File, New List, Blank list: the list's Summary shows with its title
  // field taking the keys.
  MenuPath(app, "dir", {"File", "New List", "Blank list"});
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1 &&
                                                            !FindFrameOf(s, "list").isEmpty(); },
                          "a new list window"));
  ASSERT_TRUE(app.WaitIdle());
  app.Write(kTitle);
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return FindFrameOf(s, "list")["title"].toString().toStdString() == kTitle + " - Quarnel";
  }, "the window titled as typed"));
  // Ctrl+T: the grid; each item typed and ended with Enter.
  app.Press("Ctrl+T");
  ASSERT_TRUE(app.WaitIdle());
  for (const std::string& item : kItems) {
    app.Write(item);
    app.Press("Return");
    ASSERT_TRUE(app.WaitIdle()) << item;
  }
  app.Press("Escape");
  {
    const Seen seen = app.Screen("frame:list");
    EXPECT_EQ(seen.title, kTitle + " - Quarnel");
    EXPECT_THAT(seen.lines, ::testing::ElementsAre("\t" + kItems[0], "\t" + kItems[1],
                                                   "\t" + kItems[2]))
        << seen.ToString();
    EXPECT_THAT(Clipped(app, "frame:list"), ::testing::IsEmpty());
  }
  app.Press("Ctrl+S");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["idle"].toBool() && !FindDoc(s, kTitle)["modified"].toBool();
  }, "the list saved"));
  path = FindDoc(app.State(), kTitle)["path"].toString().toStdString();
  ASSERT_TRUE(Exists(path)) << path;
}

TEST(Printing, AListPrintsThroughTheDialogAndFromTheCommandLine) {
  ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  Profile a("a");
  a.SkipWizard();
  std::string path;
  {
    App app(a);
    StartWithSavedList(app, path);
    if (HasFatalFailure()) return;

    // File, Print...; the dialog stays the person's while they read it.
    app.ScriptShow(kCmdFilePrint);
    app.Menu("list", "File", "Print...");
    ASSERT_TRUE(app.WaitModal(kCmdFilePrint));
    QThread::msleep(2000);
    ASSERT_TRUE(app.WaitModal(kCmdFilePrint, 0, 1000)) << "the print dialog went by itself";
    const std::string first = a.home() + "/first.pdf";
    PrintToFile(app, first);
    ASSERT_TRUE(app.WaitIdle());
    ExpectPrinted(first);

    // Ctrl+P in the list's window (active again, as the window manager
    // makes it when the dialog above it closes) opens the dialog again.
    app.Activate("frame:list");
    app.ScriptShow(kCmdFilePrint);
    app.Press("Ctrl+P");
    ASSERT_TRUE(app.WaitModal(kCmdFilePrint));
    const std::string second = a.home() + "/second.pdf";
    PrintToFile(app, second);
    ASSERT_TRUE(app.WaitIdle());
    ExpectPrinted(second);
    EXPECT_EQ(ExitThroughMenu(app, "list"), 0);
  }
  // From the command line (outside the program): the dialog, then the end.
  const std::string pdf = a.home() + "/seeds.pdf";
  App printing(a);
  printing.ScriptShow(kCmdFilePrint);
  ASSERT_TRUE(printing.Start({"--print", path}));
  ASSERT_TRUE(printing.WaitModal(kCmdFilePrint));
  PrintToFile(printing, pdf);
  EXPECT_EQ(printing.WaitExit(), 0);
  ExpectPrinted(pdf);
}

// "quarnel --print FILE" while the program runs: the running program
// prints, with the page set up there (landscape), its dialog on top; the
// second start ends at once and no second program runs.
TEST(Printing, APrintFromTheCommandLineGoesToTheRunningProgramWithItsPageSetup) {
  ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  Profile a("a");
  a.SkipWizard();
  App app(a);
  std::string path;
  StartWithSavedList(app, path);
  if (HasFatalFailure()) return;
  app.ScriptShow(kCmdPrintSetup);
  app.Menu("list", "File", "Print Setup...");
  ASSERT_TRUE(app.WaitModal(kCmdPrintSetup));
  app.Type("orientation", "Landscape");
  app.Click("text:OK");
  ASSERT_TRUE(app.WaitIdle());
  app.Menu("list", "File", "Close");
  ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["idle"].toBool() && s["docs"].toArray().isEmpty(); },
                          "the list window closed"));

  app.ScriptShow(kCmdFilePrint);
  EXPECT_EQ(SecondStart(a, {"", "--print", path}, 30000), 0);
  ASSERT_TRUE(app.WaitModal(kCmdFilePrint));
  EXPECT_TRUE(app.WaitFor([](const QJsonObject& s) {
    return s["modal"]["title"].toString() == "Print" && s["focus"]["window"].toString() == "Print";
  }, "the print dialog on top, with the keys"));
  const std::string pdf = a.home() + "/handed-over.pdf";
  PrintToFile(app, pdf);
  ASSERT_TRUE(app.WaitIdle());
  ExpectPrinted(pdf);
  QProcess info;
  info.start("pdfinfo", {QString::fromStdString(pdf)});
  ASSERT_TRUE(info.waitForFinished(60000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  const QRegularExpressionMatch size =
      QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(text);
  ASSERT_TRUE(size.hasMatch()) << text.toStdString();
  EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << "not landscape: " << text.toStdString();
  EXPECT_EQ(ExitThroughMenu(app, "dir"), 0);
}

}  // namespace
}  // namespace e2e
