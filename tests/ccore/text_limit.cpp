// One limit for a text, wherever it enters a list: what an edit, a paste or
// an arriving update takes, the list file keeps and the reader opens again;
// one byte more is refused where it enters, and the list stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "client/ccore/KListEngine.h"
#include "core/wire_limits.h"
#include "model_support.h"
#include "request_support.h"

namespace request_test {
namespace {

using model_test::face;
using engine_test::spit;

// The limit the test works at, so that sizes around it cost little.
constexpr size_t kLimit = 4096;

class LoweredTextLimit {
 public:
  explicit LoweredTextLimit(size_t bytes) : m_saved(wire_limits::text_limit()) {
    wire_limits::set_text_limit(bytes);
  }
  ~LoweredTextLimit() { wire_limits::set_text_limit(m_saved); }
  LoweredTextLimit(const LoweredTextLimit&) = delete;
  LoweredTextLimit& operator=(const LoweredTextLimit&) = delete;

 private:
  size_t m_saved;
};

// A text of exactly `bytes` bytes with what the file must escape and a
// character of two bytes at its end.
std::string text_of(size_t bytes) {
  const std::string tail = "&<>\"é";
  return std::string(bytes - tail.size(), 'x') + tail;
}

// The texts of every error on a stack (the thread's by default).
std::string all_error_texts(const ErrorStack& errors = thread_errors()) {
  std::string texts;
  for (int i = 0; i < errors.size(); ++i) texts += std::string(errors.get(i)->get_text()) + "\n";
  return texts;
}
std::string last_error_text() { return all_error_texts(); }

class TextLimit : public RequestTest {
 protected:
  LoweredTextLimit lowered{kLimit};
};

TEST_F(TextLimit, WhatAnEditOrAPasteTakesSavesAndReopensAndOneByteMoreOrNoUtf8IsRefused) {
  using Way = std::function<bool(KList&, const std::string&)>;
  struct Entry {
    const char* what;
    Way put;
    // Where the text is found in the list opened again.
    std::function<std::string(const KList&)> get;
  };
  auto cell = [](int row) {
    return [row](const KList& l) {
      const char* t = l.get_cell_text(row, 0);
      return std::string(t != nullptr ? t : "");
    };
  };
  const Entry entries[] = {
      {"an edit", [](KList& l, const std::string& t) { return l.set_cell_text(0, 0, t); },
       cell(0)},
      {"a paste of new rows",
       [](KList& l, const std::string& t) {
         return l.add_row_with_values({0, 1}, {"short", t}) >= 0;
       },
       [](const KList& l) {
         const char* t = l.get_cell_text(2, 1);
         return std::string(t != nullptr ? t : "");
       }},
      {"a paste over a row",
       [](KList& l, const std::string& t) { return l.set_row_values(1, {1, 0}, {"short", t}); },
       cell(1)},
      {"the title", [](KList& l, const std::string& t) { return l.set_title(t); },
       [](const KList& l) { return l.title().get_text(); }},
      {"the description", [](KList& l, const std::string& t) { return l.set_description(t); },
       [](const KList& l) { return l.description().get_text(); }},
      {"a column name",
       [](KList& l, const std::string& t) { return l.set_col_name(0, t.c_str()); },
       [](const KList& l) { return std::string(l.get_col_name(0)); }},
  };
  // Bytes that are not UTF-8 would be read back as Latin-1, each as two
  // bytes: refused as they enter, within the limit or at it.
  const std::string latin1 = text_of(kLimit - 1).substr(0, kLimit - 2) + "\xE9";
  const std::string cut = text_of(kLimit - 1) + "\xE2\x82";
  const struct Text {
    std::string text;
    int refused;  // the error, 0 when the text is taken
  } texts[] = {{text_of(kLimit - 1), 0},
               {text_of(kLimit), 0},
               {text_of(kLimit + 1), kErrTextTooLong},
               {latin1, kErrTextNotUtf8},
               {cut.substr(0, kLimit), kErrTextNotUtf8},
               {"\xC0\xAF overlong", kErrTextNotUtf8},
               {"\xED\xA0\x80 surrogate", kErrTextNotUtf8}};
  int n = 0;
  for (const Entry& e : entries) {
    for (const Text& t : texts) {
      const std::string& text = t.text;
      SCOPED_TRACE(std::string(e.what) + ", " + std::to_string(text.size()) + " bytes, case " +
                   std::to_string(&t - texts));
      clear_errors();
      KListClaim list = new_list("Limits " + std::to_string(++n), {{"a", "b"}, {"c", "d"}});
      ASSERT_TRUE(list->save());
      const std::string before = face(*list);
      const bool taken = e.put(*list, text);
      if (t.refused != 0) {
        EXPECT_FALSE(taken);
        EXPECT_EQ(last_error_code(), t.refused);
        ASSERT_FALSE(thread_errors().empty());
        const ErrorContext& error = *thread_errors().get(thread_errors().size() - 1);
        if (t.refused == kErrTextTooLong) {
          EXPECT_STREQ(error.arg(0), "4096");
          EXPECT_STREQ(error.arg(1), "4097");
        }
        EXPECT_EQ(face(*list), before);
        EXPECT_FALSE(list->needs_save());
        continue;
      }
      ASSERT_TRUE(taken);
      ASSERT_TRUE(list->save());
      const std::string path = list->get_filename();
      const std::string after = face(*list);
      list.reset();
      KListClaim back = open(path);
      ASSERT_NE(back, nullptr) << last_error_text();
      EXPECT_TRUE(e.get(*back) == text);
      EXPECT_EQ(face(*back), after);
    }
  }
  clear_errors();
}

TEST_F(TextLimit, AnArrivingUpdateAndAFileHoldTheSameLimit) {
  int list_number = 20;
  for (size_t size : {kLimit - 1, kLimit, kLimit + 1}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    clear_errors();
    const std::string number = std::to_string(++list_number);
    const std::string text = text_of(size);
    std::string escaped;
    for (char c : text) {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
      }
    }
    // An update that brings the text.
    KListClaim list = open_permanent(list_number, {"me@example.com"});
    ASSERT_NE(list, nullptr);
    const std::string before = face(*list);
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::make_unique<MOpGetlist>(list.get(), "", false));
    auto req = written(std::move(ops));
    req->handle_response(
        response(result("getlist", "OK",
                        "<list id=\"L" + number + "\" serverid=\"M1\" posted=\"2006-06-01T10:00:00\">\n"
                        "<history>\n<update seq=\"S2\" time=\"2006-06-27T12:00:02\" "
                        "user=\"x@example.com\">\n<val id=\"R2C1\">" +
                            escaped + "</val>\n</update>\n</history>\n</list>\n")),
        true);
    if (size > kLimit) {
      // The answer is not read: nothing of it reaches the list.
      EXPECT_NE(req->op_at(0)->state(), MOp::result_ok);
      const std::string why = all_error_texts(req->op_at(0)->errors()) + all_error_texts();
      EXPECT_NE(why.find("longer than 4096 bytes"), std::string::npos) << why;
      EXPECT_EQ(face(*list), before);
    } else {
      ASSERT_EQ(req->op_at(0)->state(), MOp::result_ok)
          << (req->op_at(0)->errors().empty() ? "" : req->op_at(0)->errors().get(0)->get_text());
      EXPECT_TRUE(list->get_cell_text(list->row_index(ID(2)), 0) == text);
      ASSERT_TRUE(list->save());
      const std::string path = list->get_filename();
      const std::string after = face(*list);
      req.reset();
      list.reset();
      KListClaim back = open(path);
      ASSERT_NE(back, nullptr) << last_error_text();
      EXPECT_EQ(face(*back), after);
    }
    req.reset();
    list.reset();

    // A file that holds the text.
    clear_errors();
    std::string xml = engine_test::permanent_list_xml(1, 10, "File", {"me@example.com"});
    const std::string row = "<val id=\"R1C1\">row 1</val>";
    ASSERT_NE(xml.find(row), std::string::npos);
    xml.replace(xml.find(row), row.size(), "<val id=\"R1C1\">" + escaped + "</val>");
    const std::string path = listdir + "file.qns";
    spit(path, xml);
    KListClaim opened = open(path);
    if (size > kLimit) {
      EXPECT_EQ(opened, nullptr);
      EXPECT_NE(last_error_text().find("longer than 4096 bytes"), std::string::npos)
          << last_error_text();
    } else {
      ASSERT_NE(opened, nullptr) << last_error_text();
      EXPECT_TRUE(opened->get_cell_text(0, 0) == text);
    }
    opened.reset();
    std::filesystem::remove(path);
  }
  clear_errors();
}

// At the real limit: the largest text an edit takes is saved and opened
// again; one byte more is refused. One text of each size, no copies kept.
using TextLimitAtFullSize = RequestTest;

TEST_F(TextLimitAtFullSize, TheLargestTextSavesAndReopens) {
  ASSERT_EQ(wire_limits::text_limit(), wire_limits::kMaxTextBytes);
  KListClaim list = new_list("Full", {{"a", "b"}});
  std::string text(wire_limits::kMaxTextBytes, 'x');
  text.back() = '&';
  text.push_back('y');
  EXPECT_FALSE(list->set_cell_text(0, 0, text));
  EXPECT_EQ(last_error_code(), kErrTextTooLong);
  text.pop_back();
  ASSERT_TRUE(list->set_cell_text(0, 0, text));
  ASSERT_TRUE(list->save());
  const std::string path = list->get_filename();
  list.reset();
  KListClaim back = open(path);
  ASSERT_NE(back, nullptr) << last_error_text();
  const char* cell = back->get_cell_text(0, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(std::string_view(cell).size(), text.size());
  EXPECT_TRUE(std::string_view(cell) == text);
  back.reset();
  clear_errors();
}

}  // namespace
}  // namespace request_test
