// Helpers shared by the core_os tests: a scratch folder, whole-file reads
// and writes, and the per-thread record that error reporting needs (all
// from tests/support/).

#ifndef QUARNEL_TESTS_CORE_OS_TEST_UTIL_H_
#define QUARNEL_TESTS_CORE_OS_TEST_UTIL_H_

#include "tests/support/temp_dir.h"
#include "tests/support/thread_record.h"

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir : public test_support::TempDir {
 public:
  ScratchDir() : TempDir("qn-os") {}
};

using test_support::slurp;
using test_support::spit;

// Registers a per-thread record for the test's thread and clears its
// errors around each test.
using WithTls = test_support::WithThreadRecord;

#endif  // QUARNEL_TESTS_CORE_OS_TEST_UTIL_H_
