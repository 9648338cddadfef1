// The text-catalog reader on arbitrary bytes (version-check answers come
// from the network in this format).
//
// What must hold: no crash, no leak; every entry has a trimmed, non-empty
// name and UTF-8 text made of whole lines; the catalog written out in its
// file format and read again gives the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/kd/text/TextCatalog.h"
#include "core/Tape.h"
#include "core/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CTextCatalog catalog;
  catalog.LoadText(text);

  std::string written;
  for (const auto& [name, body] : catalog.entries()) {
    if (name.empty() || trim_blanks(name) != name) std::abort();
    if (!is_valid_utf8(name) || !is_valid_utf8(body)) std::abort();
    if (!body.empty() && body.back() != '\n') std::abort();
    if (body.find('\r') != std::string::npos) std::abort();
    // A name line holds no line end, and no body line starts an entry.
    if (name.find_first_of("\r\n") != std::string::npos) std::abort();
    size_t pos = 0;
    while (pos < body.size()) {
      if (body[pos] == '.' || body[pos] == '#') std::abort();
      size_t nl = body.find('\n', pos);
      if (nl - pos > kMaxCatalogLine) std::abort();
      pos = nl + 1;
    }
    written += "." + name + "\n" + body;
  }
  CTextCatalog again;
  again.LoadText(written);
  if (again.entries() != catalog.entries()) std::abort();
  (void)catalog.LookupTrimmed("version");
  return 0;
}
