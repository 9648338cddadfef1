// The texts of list files as the tests write them before opening: a list
// of typed columns made in one update, and a posted list in which the
// test's user has a role.
#ifndef QUARNEL_TESTS_SUPPORT_LIST_FILES_H_
#define QUARNEL_TESTS_SUPPORT_LIST_FILES_H_

#include <string>
#include <vector>

#include "core/Tape.h"

namespace test_support {

// A column of a list file: its type, its viewer (nullptr: the type's
// default) and its caption.
struct FileColumn {
  const char* type;
  const char* viewer;
  const char* caption;
};

// List L<id> of server M1, made and acknowledged up to `ackseq` in one
// update S1 by me@example.com: the title, `head` (user elements) after it,
// the columns C1.., and for rows R1..R<rows> the texts cells(row, column)
// gives, escaped; an empty text is no cell.
template <class Cells>
std::string one_update_list_xml(int id, const std::string& title, int ackseq,
                                const std::string& head,
                                const std::vector<FileColumn>& cols, int rows,
                                Cells cells) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list id=\"L" + std::to_string(id) +
                  "\" accountid=\"1\" serverid=\"M1\" created=\"2006-06-01T10:00:00\" "
                  "posted=\"2006-06-01T10:00:00\" ackseq=\"" + std::to_string(ackseq) +
                  "\">\n<history>\n<update seq=\"S1\" "
                  "time=\"2006-06-01T12:00:00\" user=\"me@example.com\">\n<title>" + title +
                  "</title>\n" + head;
  for (size_t c = 0; c < cols.size(); ++c) {
    x += "<col id=\"C" + std::to_string(c + 1) + "\" type=\"" + cols[c].type + "\"";
    if (cols[c].viewer != nullptr) x += std::string(" viewer=\"") + cols[c].viewer + "\"";
    x += std::string(">") + cols[c].caption + "</col>\n";
  }
  for (int r = 1; r <= rows; ++r)
    for (size_t c = 0; c < cols.size(); ++c) {
      const std::string v = cells(r, static_cast<int>(c));
      if (!v.empty())
        x += "<val id=\"R" + std::to_string(r) + "C" + std::to_string(c + 1) + "\">" +
             html_escape(v) + "</val>\n";
    }
  return x + "</update>\n</history>\n</list>\n";
}

// A posted list M<server>L<list> whose first update (by me@example.com)
// gives its title, me@example.com the role, a Name column and `extra`;
// each update S<n> (the later ones by ann@example.com) adds row n.
inline std::string posted_list_xml(int server, int list, const std::string& title,
                                   const std::string& role, int updates = 1, int ackseq = 0,
                                   const std::string& extra = "") {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list id=\"L" +
                  std::to_string(list) + "\" accountid=\"1\" serverid=\"M" +
                  std::to_string(server) +
                  "\" serverurl=\"https://lists.example.com/q\" "
                  "posted=\"2006-06-01T10:00:00\" ackseq=\"" +
                  std::to_string(ackseq) + "\">\n<history>\n";
  for (int i = 1; i <= updates; ++i) {
    std::string n = std::to_string(i);
    x += "<update seq=\"S" + n + "\" time=\"2006-06-01T1" + n + ":00:00\" user=\"" +
         (i == 1 ? "me@example.com" : "ann@example.com") + "\">\n";
    if (i == 1)
      x += "<title>" + title + "</title>\n<user name=\"me@example.com\" role=\"" + role +
           "\"/>\n<col id=\"C1\" type=\"string\">Name</col>\n" + extra;
    x += "<val id=\"R" + n + "C1\">row " + n + "</val>\n</update>\n";
  }
  return x + "</history>\n</list>\n";
}

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_LIST_FILES_H_
