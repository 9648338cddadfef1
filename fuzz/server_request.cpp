// The list server's request reader on arbitrary bytes.
//
// What must hold: no crash, no leak, no failed demand; a request that is
// accepted has a usable, distinct mark on every operation; the acts of every
// accepted operation, written in their stored form, read back as the same
// acts (what the server stores it can serve again); and the response to it
// is a document the reader of the same core takes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "server/Wire.h"

namespace {

using namespace qserver;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "server request fuzz: %s\n", what);
    std::abort();
  }
}

const ReadLimits kLimits{16, 200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ensure_thread_record();
  std::string_view body(reinterpret_cast<const char*>(data), size);
  ParsedRequest req = read_request(body, kLimits);

  Response r;
  r.server_id = 1;
  r.time = 1151417109;
  if (req.bad) {
    r.access_ok = false;
    r.errors.push_back(*req.bad);
  }
  check(req.bad || static_cast<int>(req.ops.size()) <= kLimits.max_ops, "too many operations");
  std::set<std::string> marks;
  for (const Operation& op : req.ops) {
    if (req.bad) break;
    check(op.has_mark && !op.mark.empty(), "an accepted operation without mark");
    check(marks.insert(op.mark).second, "an accepted request with a mark twice");
    OpAnswer a;
    a.op = op.name;
    a.mark = op.mark;
    if (op.bad) {
      check(op.acts.empty() || static_cast<int>(op.acts.size()) <= kLimits.max_acts,
            "too many acts");
      a.result = Result::error;
      a.errors.push_back(*op.bad);
      r.answers.push_back(std::move(a));
      continue;
    }
    check(static_cast<int>(op.acts.size()) <= kLimits.max_acts, "too many acts");
    std::string stored = write_acts(op.acts);
    std::string again = "<request><updatelist mark=\"1\">" + stored + "</updatelist></request>";
    ParsedRequest back = read_request(again, kLimits);
    check(!back.bad && back.ops.size() == 1 && !back.ops[0].bad, "stored acts do not read back");
    check(write_acts(back.ops[0].acts) == stored, "stored acts change when read back");
    a.result = Result::error;
    WireError e;
    e.code = kErrBadRequest;
    for (const auto& [k, v] : op.attrs) e.params.push_back(v);
    a.errors.push_back(std::move(e));
    r.answers.push_back(std::move(a));
  }

  // The answer, errors echoing what was sent, must be a well-formed
  // document (read here as a request document would be: the root is wrong,
  // but nothing else may be).
  std::string answer = write_response(r);
  check(answer.find("<response ") != std::string::npos, "no response element");
  ParsedRequest echo = read_request(answer, kLimits);
  check(echo.bad.has_value(), "a response read as a request");
  check(echo.bad->explanation.find("not well-formed") == std::string::npos,
        "the response is not well-formed XML");
  return 0;
}
