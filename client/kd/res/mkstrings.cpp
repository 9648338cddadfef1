// mkstrings: turns the string table (strings*.txt) into C++ at build time.
//
//   mkstrings OUT.cpp FILE...
//
// Each FILE ending in ".txt" is a part of the table, each other FILE an ids
// header; areas of the program keep their own parts, so that they never
// edit the same lines. A table part holds one "id<TAB>text" line per string; the text may use the
// escapes \n, \t and \\. Empty lines and lines starting with "#" carry
// nothing. IDS.h names ids by lines of the form
//   inline constexpr int NAME = 123;
// and every id it names must have a text. Any fault (a duplicate id, also
// across parts, a
// missing tab, a bad id or escape, text that is not UTF-8, a named id
// without text) is reported as "FILE:LINE: what" and fails the build; OUT.cpp
// is then left as it was.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    for (size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) ||
        (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::string c_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int fail(const std::string& file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, what.c_str());
  return 1;
}

// A line "inline constexpr int NAME = NUMBER;" of the ids header: its name
// and number. Other lines are not ids.
bool parse_named_id(const std::string& line, std::string& name, std::string& number) {
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  auto word = [&](const char* w) {
    blanks();
    std::size_t n = std::strlen(w);
    if (line.compare(i, n, w) != 0) return false;
    i += n;
    return i < line.size() && std::isspace(static_cast<unsigned char>(line[i]));
  };
  auto run = [&](std::string& out, auto pred) {
    blanks();
    std::size_t from = i;
    while (i < line.size() && pred(static_cast<unsigned char>(line[i]))) ++i;
    out.assign(line, from, i - from);
    return !out.empty();
  };
  auto punct = [&](char c) {
    blanks();
    if (i >= line.size() || line[i] != c) return false;
    ++i;
    return true;
  };
  return word("inline") && word("constexpr") && word("int") &&
         run(name, [](unsigned char c) { return std::isalnum(c) || c == '_'; }) &&
         punct('=') && run(number, [](unsigned char c) { return std::isdigit(c) != 0; }) &&
         punct(';');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkstrings OUT.cpp STRINGS.txt... IDS.h...\n");
    return 2;
  }
  std::vector<std::string> strings_files, ids_files;
  for (int a = 2; a < argc; ++a) {
    std::string f = argv[a];
    bool table = f.size() > 4 && f.compare(f.size() - 4, 4, ".txt") == 0;
    (table ? strings_files : ids_files).push_back(f);
  }
  std::map<long, std::string> texts;
  std::map<long, std::string> where;  // id -> "file:line" of its text
  std::string line;
  int lineno = 0;
  for (const std::string& strings_file : strings_files) {
    std::ifstream in(strings_file, std::ios::binary);
    if (!in) return fail(strings_file, 0, "cannot read");
    lineno = 0;
    while (std::getline(in, line)) {
      ++lineno;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      if (tab == std::string::npos) return fail(strings_file, lineno, "missing tab");
      std::string id_text = line.substr(0, tab);
      if (id_text.empty() || id_text.size() > 9 ||
          id_text.find_first_not_of("0123456789") != std::string::npos)
        return fail(strings_file, lineno, "bad id \"" + id_text + "\"");
      long id = std::strtol(id_text.c_str(), nullptr, 10);
      if (texts.count(id) != 0)
        return fail(strings_file, lineno, "duplicate id " + id_text + " (first at " + where[id] + ")");
      std::string raw = line.substr(tab + 1), text;
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
          text += raw[i];
          continue;
        }
        char e = i + 1 < raw.size() ? raw[i + 1] : '\0';
        if (e == 'n') text += '\n';
        else if (e == 't') text += '\t';
        else if (e == '\\') text += '\\';
        else return fail(strings_file, lineno, "bad escape in id " + id_text);
        ++i;
      }
      if (!valid_utf8(text))
        return fail(strings_file, lineno, "text of id " + id_text + " is not UTF-8");
      texts[id] = text;
      where[id] = strings_file + ":" + std::to_string(lineno);
    }
  }

  std::vector<std::pair<std::string, long>> names;
  for (const std::string& ids_file : ids_files) {
    std::ifstream ids(ids_file, std::ios::binary);
    if (!ids) return fail(ids_file, 0, "cannot read");
    lineno = 0;
    while (std::getline(ids, line)) {
      ++lineno;
      std::string name, number;
      if (!parse_named_id(line, name, number)) continue;
      long id = std::strtol(number.c_str(), nullptr, 10);
      if (texts.count(id) == 0)
        return fail(ids_file, lineno, name + " (" + number + ") has no text in the string table");
      names.emplace_back(name, id);
    }
  }

  std::ostringstream out;
  out << "// Made by mkstrings from the string table; do not edit.\n"
         "#include \"client/kd/res/strings.h\"\n\n"
         "namespace kd_strings {\n"
         "const StringEntry kStrings[] = {\n";
  for (const auto& [id, text] : texts)
    out << "  {" << id << ", " << c_literal(text) << "},\n";
  out << "};\n"
         "const size_t kStringCount = " << texts.size() << ";\n"
         "const NamedId kNamedIds[] = {\n";
  for (const auto& [name, id] : names)
    out << "  {\"" << name << "\", " << id << "},\n";
  out << "  {nullptr, 0},\n};\n"
         "const size_t kNamedIdCount = " << names.size() << ";\n"
         "}  // namespace kd_strings\n";

  std::string target = argv[1], tmp = target + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << out.str();
    if (!o) return fail(target, 0, "cannot write");
  }
  if (std::rename(tmp.c_str(), target.c_str()) != 0)
    return fail(target, 0, "cannot write");
  return 0;
}
