// KListEngine.h: calls on an open list that only the engine makes.
//
// They skip the checks that the edit calls of KList make (a raw act is
// applied as it is; an operation's bookkeeping assumes a request runs), so
// the documents and the grid never include this header: they edit through
// KList's edit calls and reach the server through MRequest. The engine's
// request code, its readers and its tests use it.
//
// Threads: the user-interface thread only, as KList.
#ifndef QUARNEL_CLIENT_CCORE_KLISTENGINE_H_
#define QUARNEL_CLIENT_CCORE_KLISTENGINE_H_

#include <memory>

#include "client/ccore/KList.h"

class KListEngine {
 public:
  // Appends the act to the working update (opening one, announcing 20) and
  // applies it; empties the redo stack unless a redo runs.
  static void add_act(KList& list, std::unique_ptr<MAct> act) {
    list.add_act(std::move(act));
  }
  // Called when an operation is made for the list.
  static void prepare_op(KList& list) { list.prepare_op(); }
  // An operation of `type` (ListOp::Type) on the list has `result`; errors
  // it raises go to op_errors. True when the result counts as success.
  static bool op_done(KList& list, int type, int result,
                      ErrorStack& op_errors) {
    return list.op_done(type, result, op_errors);
  }
};

#endif  // QUARNEL_CLIENT_CCORE_KLISTENGINE_H_
