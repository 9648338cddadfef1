// Printing with no printer known (CUPS is pointed at nothing), so that the
// print dialog asks where, worked as a person works it: File > Print in a
// list's window, the dialog taken in at a person's pace; and the command
// line's "quarnel --print FILE", which prints into the PDF file chosen and
// ends with 0. The PDFs are read back with pdftotext.
#include <stdlib.h>

#include <string>

#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/e2e/driver.h"
#include "tests/e2e/journey_ids.h"

namespace e2e {
namespace {

constexpr int kCmdFilePrint = 57607;

std::string PdfText(const std::string& pdf) {
  QProcess text;
  text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  if (!text.waitForFinished(60000)) return {};
  return text.readAllStandardOutput().toStdString();
}

TEST(Printing, AListPrintsThroughTheDialogAndFromTheCommandLine) {
  ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  Profile a("a");
  a.SkipWizard();
  std::string path;
  {
    App app(a);
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(app.WaitIdle());
    app.Run(ids::kCmdNewBlankList, "app");
    ASSERT_TRUE(app.WaitFor([](const QJsonObject& s) { return s["docs"].toArray().size() == 1 &&
                                                              !FindFrameOf(s, "list").isEmpty(); },
                            "a new list window"));
    app.Page(ids::kPageSummary, "list");
    app.Type(ids::control(ids::kTitleEdit), "Seed Order");
    app.Run(ids::kFileSave, "list");
    ASSERT_TRUE(app.WaitIdle());
    path = FindDoc(app.State(), "Seed Order")["path"].toString().toStdString();
    ASSERT_TRUE(Exists(path));
    // File > Print; the dialog stays the person's while they read it.
    app.ScriptShow(kCmdFilePrint);
    app.Run(kCmdFilePrint, "list");
    ASSERT_TRUE(app.WaitModal(kCmdFilePrint));
    QThread::msleep(2000);
    const std::string first = a.home() + "/first.pdf";
    app.Type("filename", first);
    app.Click("text:Print");
    ASSERT_TRUE(app.WaitIdle());
    ASSERT_TRUE(Exists(first));
    EXPECT_NE(PdfText(first).find("Seed Order"), std::string::npos);
    EXPECT_EQ(app.Quit(), 0);
  }
  const std::string pdf = a.home() + "/seeds.pdf";
  App printing(a);
  printing.ScriptShow(kCmdFilePrint);
  ASSERT_TRUE(printing.Start({"--print", path}));
  ASSERT_TRUE(printing.WaitModal(kCmdFilePrint));
  printing.Type("filename", pdf);
  printing.Click("text:Print");
  EXPECT_EQ(printing.WaitExit(), 0);
  ASSERT_TRUE(Exists(pdf));
  const std::string out = PdfText(pdf);
  EXPECT_NE(out.find("Seed Order"), std::string::npos) << out;
  EXPECT_NE(out.find("Page 1 of 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace e2e
