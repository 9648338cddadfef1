// Names.h: how the list server compares user names and list references.
//
// User names (e-mail addresses) match ignoring case: ASCII and Latin-1 letters
// fold by code point, every other character compares exactly. The server keys
// its tables by the folded form, so two spellings of one name are one account
// or one member. References are short identifier texts that also go into web
// addresses; they are unique ignoring case.
//
// Plain functions on values; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qserver {

// The folded form of a user name or reference (ASCII and Latin-1 letters
// lowered; UTF-8 sequences kept whole). Bytes that are not valid UTF-8 are
// kept as they are.
std::string name_key(std::string_view name);

// Whether a text may serve as a list reference: 1 to kMaxRefLength bytes of
// letters, digits, '-', '_' and '.', not starting with '.'.
constexpr std::size_t kMaxRefLength = 64;
bool is_valid_ref(std::string_view ref);

// A reference stem made from a title: its ASCII letters and digits, other runs
// turned into one '-', at most 32 bytes; "list" when nothing is left.
std::string ref_stem(std::string_view title);

// Whether a text is valid UTF-8 without NUL bytes or other C0 controls except
// tab, CR and LF.
bool is_clean_utf8(std::string_view text);

// Percent-encodes a text for use in a URL path.
std::string url_escape(std::string_view text);

}  // namespace qserver
