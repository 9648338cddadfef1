// A list file large enough that its open replays while it parses, as its
// update elements, so that a test can break, reorder or repeat them.
#ifndef QUARNEL_TESTS_CCORE_LARGE_LIST_H_
#define QUARNEL_TESTS_CCORE_LARGE_LIST_H_

#include <cstdio>
#include <string>
#include <vector>

namespace large_list {

inline std::string update_tag(const std::string& seq, int n) {
  return "<update seq=\"" + seq + "\" time=\"2024-03-0" + std::to_string(1 + n % 9) +
         "T10:00:00\" user=\"u" + std::to_string(n % 3) + "@x.org\">\n";
}

// Every kind of act a replay meets: columns of several types, rows moved,
// struck and deleted, cells set again, a batch, unknown content, and local
// updates after the permanent ones. One update per 100 rows, as a list
// fetched from a server has them; over 4 MiB in all.
inline std::vector<std::string> updates(int rows = 32000) {
  std::vector<std::string> out;
  out.push_back(update_tag("S1", 0) +
                "<title>Large &amp; listed</title>\n<owner name=\"u0@x.org\"/>\n"
                "<user name=\"u1@x.org\" disp=\"U One\" role=\"Manager\"/>\n"
                "<col id=\"C1\" type=\"string\" pos=\"1\">Item</col>\n"
                "<col id=\"C2\" type=\"string\" pos=\"2\">Note</col>\n"
                "<col id=\"C3\" type=\"int\" pos=\"3\">Count</col>\n"
                "<col id=\"C4\" type=\"date\" pos=\"4\">Due</col>\n"
                "</update>\n");
  int seq = 1;
  for (int first = 1; first <= rows; first += 100) {
    ++seq;
    std::string u = update_tag("S" + std::to_string(seq), seq);
    for (int r = first; r < first + 100 && r <= rows; ++r) {
      const std::string id = "R" + std::to_string(r);
      u += "<val id=\"" + id + "C1\">Item " + std::to_string(r) + " &amp; more</val>\n";
      u += "<val id=\"" + id + "C2\">note \xC3\xA9 " + std::to_string(r * 7) + "</val>\n";
      u += "<val id=\"" + id + "C3\">" + std::to_string(r % 977) + "</val>\n";
      u += "<val id=\"" + id + "C4\">2024-0" + std::to_string(1 + r % 9) + "-1" +
           std::to_string(r % 10) + "</val>\n";
    }
    if (first > 1) {
      const std::string back = std::to_string(first - 50);
      u += "<val id=\"R" + back + "C2\">changed</val>\n<batch count=\"2\"/>\n";
      u += "<row id=\"R" + back + "\" pos=\"" + std::to_string(first / 200 + 1) + "\"/>\n";
      u += "<row id=\"R" + std::to_string(first - 30) + "\" state=\"" +
           std::to_string(seq % 3) + "\"/>\n";
    }
    if (seq % 97 == 0) u += "<zzz/>\n<col id=\"C2\" pos=\"4\"/>\n";
    out.push_back(u + "</update>\n");
  }
  out.push_back(update_tag("TS1", 1) +
                "<col id=\"TC1\" type=\"string\">Mine</col>\n"
                "<val id=\"TR1C1\">a row of mine</val>\n<val id=\"R3TC1\">x</val>\n"
                "</update>\n");
  out.push_back(update_tag("TS2", 2) + "<val id=\"R3C1\">edited</val>\n</update>\n");
  return out;
}

inline std::string document(const std::vector<std::string>& updates) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<list id=\"L7\" serverid=\"M2\" creator=\"u0@x.org\" "
      "posted=\"2024-03-01T09:00:00\">\n<history>\n";
  for (const std::string& u : updates) doc += u;
  return doc + "</history>\n</list>\n";
}

inline bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace large_list

#endif  // QUARNEL_TESTS_CCORE_LARGE_LIST_H_
