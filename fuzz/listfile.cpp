// The list-file reader on arbitrary bytes: read and replay, write back, read
// that again, then undo every local act as the editing front would.
//
// What must hold: no crash, no leak, no failed demand; a document that was
// taken writes back to a document that reads again and writes the same
// bytes; undoing the local acts gives the face of the permanent history.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/ccore/MList.h"
#include "client/ccore/xmllist.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"

namespace {

bool read_bytes(MList& list, const char* bytes, size_t size) {
  OutTape in;
  in.putsome(bytes, size);
  TapeTransIO io(&in, nullptr);
  return read_list(list, io, ListSource::file, "fuzz.qns");
}

std::string written(const MList& list) {
  StrTape t;
  write_list(list, t);
  return t.text();
}

std::string face(const MList& list) {
  StrTape t;
  list.dump_face(t);
  return t.text();
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "listfile fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    begin_tls(std::make_unique<Tls>());
    return true;
  }();
  (void)registered;
  clear_errors();

  MList list;
  if (!read_bytes(list, reinterpret_cast<const char*>(data), size)) {
    clear_errors();
    return 0;
  }
  std::string first = written(list);
  MList again;
  check(read_bytes(again, first.data(), first.size()), "written list refused");
  check(written(again) == first, "second write differs");
  check(face(again) == face(list), "faces differ after a round trip");

  // Undo every local act, newest first.
  while (list.held_top('S', true) > 0) {
    MUpdate* u = list.get_update(ID(list.held_top('S', true) | ID::kLocalBit));
    if (u == nullptr || u->count_acts() == 0) {
      list.drop_last_local_update();
      continue;
    }
    std::unique_ptr<MAct> act = u->pop_act();
    list.unapply_act(act.get());
  }
  // Local acts may name permanent rows or columns that no permanent update
  // made; those cannot go away, so compare only when none did.
  again.drop_local_updates();
  again.refresh_updates();
  if (again.count_rows() == list.count_rows() &&
      again.count_cols() == list.count_cols())
    check(face(again) == face(list), "undo did not give the permanent face");
  clear_errors();
  return 0;
}
