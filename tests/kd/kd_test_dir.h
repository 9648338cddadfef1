// A temporary folder for one test, removed with it (from tests/support/).
#ifndef QUARNEL_TESTS_KD_KD_TEST_DIR_H_
#define QUARNEL_TESTS_KD_KD_TEST_DIR_H_

#include "tests/support/temp_dir.h"
#include "tests/support/thread_record.h"

class TestDir : public test_support::TempDir {
 public:
  TestDir() : TempDir("qn-kd") {}
};

// Gives the test's thread its record (error stack, log stream).
using test_support::ensure_thread_record;

#endif  // QUARNEL_TESTS_KD_KD_TEST_DIR_H_
