// MRequestParts.h: helpers that the two halves of the request code share
// (MRequest.cpp writes and reads the documents, MOp.cpp holds the
// operations). Not for use outside the engine's request code.
#ifndef QUARNEL_CLIENT_CCORE_MREQUESTPARTS_H_
#define QUARNEL_CLIENT_CCORE_MREQUESTPARTS_H_

#include <cstdint>

#include "core/ErrorContext.h"
#include "core/ids.h"

namespace mrequest_parts {

// A whole identifier text of the letter; local ones only when allowed.
bool parse_id(const char* text, char letter, bool permanent_only, ID& out);
// Plain decimal digits, nothing else.
bool parse_count(const char* text, uint32_t& out);
// Moves to target every error the thread's stack gained beyond `before`,
// oldest first. Returns how many moved.
int move_new_errors(ErrorStack& target, int before);

}  // namespace mrequest_parts

#endif  // QUARNEL_CLIENT_CCORE_MREQUESTPARTS_H_
