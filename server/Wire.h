// Wire.h: reading request documents and writing response documents.
//
// The request is read in one XML reading session of the core; every act
// element is checked for form (identifiers, numbers, names) as it is read, so
// that the protocol logic sees only well-formed acts. Responses and the stored
// text of acts are written with the core's grammar-driven element writer.
//
// Plain functions; any thread may call them (each reading session uses the
// calling thread's error stack, so the thread must have a core Tls record:
// see ensure_thread_record()).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Protocol.h"

namespace qserver {

// Registers a core per-thread record for the calling thread when it has none.
void ensure_thread_record();

struct ReadLimits {
  int max_ops = 256;
  int max_acts = 100000;
  bool head_only = false;  // the document element's attributes, nothing further
};

// The attributes of the request element (user, password, ...), read without
// the rest of the document; nullopt when the document does not get that far.
std::optional<std::map<std::string, std::string>> read_request_head(std::string_view body);

// Reads a request document. Problems with the whole document are in
// result.bad; problems with one operation in that operation's bad.
ParsedRequest read_request(std::string_view body, const ReadLimits& limits);

// The response document, whole. REQUIRES: no answer leaves updates to be
// streamed (OpAnswer::stream).
std::string write_response(const Response& r);

// The response document in pieces: each piece's text is followed by the
// updates it names (written as write_updates writes them), the last piece
// names none.
struct ResponsePiece {
  std::string text;
  UpdateRange then;
};
std::vector<ResponsePiece> write_response_pieces(const Response& r);

// Update elements as a list's history holds them.
std::string write_updates(const std::vector<UpdateRecord>& updates);
// The size write_updates() gives one update, without writing its acts again.
std::size_t written_size(const UpdateRecord& update);

// The stored form of a list of acts: one element per act, in order.
std::string write_acts(const std::vector<Act>& acts);

// Identifier texts: a letter and a number, "T" first for a local one.
std::optional<uint32_t> parse_id(std::string_view text, char letter);
std::string id_text(uint32_t id, char letter);

// A sequence number given as "S<n>" or as a plain decimal number.
std::optional<uint32_t> parse_seq(std::string_view text);

// UTC time text ("%Y-%m-%dT%H:%M:%S", "never" for 0).
std::string time_text(int64_t t);

}  // namespace qserver
